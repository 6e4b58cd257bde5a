/*
 * Reads the flags of the process's window station and answers true only when they mark it visible.
 */
#include "platform/WindowStation.h"

#include <windows.h>

namespace platform {

bool CanShowWindows()
{
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    // A missing station or unreadable flags count as invisible.
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace platform
