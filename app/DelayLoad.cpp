// Parlox.exe imports ole32.dll and shell32.dll delay-loaded (CMakeLists.txt):
// each is loaded at the first call into it, after the program has limited
// loads by name to the system folder (main.cpp). shell32's first is the
// command line's split; ole32's is in a silent run, a check or the window's
// OK (platform::StartShellObjects loads both first and says when it cannot),
// so that the window comes up without it. These are the delay-load helper's
// hooks for the program.

#include "run/ExitStatus.h"

#include <windows.h>

#include <delayimp.h>

namespace {

// A library named by a delay-loaded import comes from the system folder
// alone, as the program's other loads by name do once it has limited them
// (main.cpp); said here again so that no helper's own way of loading can
// widen it.
FARPROC WINAPI LoadFromSystemFolder(unsigned notice, PDelayLoadInfo info)
{
    if (notice != dliNotePreLoadLibrary)
        return nullptr;
    return reinterpret_cast<FARPROC>(LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// A library or function that cannot be had at its first call (shell32 at the
// command line's split, before the log is open; a system library without
// the function) ends the process at once with 1603, the status of a failed
// run, rather than in the helper's exception, which nothing catches.
FARPROC WINAPI EndAtFailure(unsigned, PDelayLoadInfo) { ExitProcess(StatusFailed); }

} // namespace

// The helper reads its hooks by these names. MSVC declares them const unless
// told otherwise; MinGW-w64 declares them writable.
#if defined(_MSC_VER) && !defined(DELAYIMP_INSECURE_WRITABLE_HOOKS)
#define PARLOX_DELAY_HOOK const
#else
#define PARLOX_DELAY_HOOK
#endif
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the helper's names
PARLOX_DELAY_HOOK PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;
PARLOX_DELAY_HOOK PfnDliHook __pfnDliFailureHook2 = EndAtFailure;
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}
