// Parlox.exe: switches the user-interface language of TessaroCAD.
//   Parlox.exe        shows the language selection window
//   Parlox.exe de     applies "de" silently (any of the 13 codes)

#include "app/ParloxApp.h"

#include <windows.h>

namespace {

// Libraries loaded by name from here on, also those that system libraries
// load for the program, come from the system folder only: never a planted
// copy beside the program. The satellites are loaded by their full path.
// Runs before every other initialiser, the runtime's own among them: the
// stack protector seeds its canary from the system's cryptographic
// provider, which is a library load.
void LimitLibrarySearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

#if defined(_MSC_VER)
// The C++ initialisers run from .CRT$XCU; .CRT$XCB comes before them.
#pragma section(".CRT$XCB", read)
__declspec(allocate(".CRT$XCB")) void (*const limitLibrarySearch)() = LimitLibrarySearch;
#else
// Priority 101, the first one a program may take.
__attribute__((constructor(101))) void LimitLibrarySearchFirst()
{
    LimitLibrarySearch();
}
#endif

CParloxApp theApp;

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return fx::RunApplication();
}
