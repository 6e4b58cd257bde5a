#include "platform/ShellObjects.h"

#include "platform/Error.h"

#include <objbase.h>

namespace platform {

HRESULT StartShellObjects()
{
    // Loaded here, and checked, so that a library that cannot be loaded ends
    // the run with a status of its own rather than in the delay-load helper
    // at the first call (app/DelayLoad.cpp). From the system folder alone,
    // whatever the program's search rules.
    for (const wchar_t* library : {L"ole32.dll", L"shell32.dll"}) {
        if (GetModuleHandleW(library) == nullptr &&
            LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr)
            return LastError();
    }
    // S_FALSE where the apartment is there already: the same apartment.
    const HRESULT entered = CoInitialize(nullptr);
    return FAILED(entered) ? entered : S_OK;
}

} // namespace platform
