// Parlox.exe: switches the user-interface language of TessaroCAD.
//   Parlox.exe        shows the language selection window
//   Parlox.exe de     applies "de" silently (any of the 13 codes)

#include "app/ParloxApp.h"

#include <windows.h>

namespace {
CParloxApp theApp;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Libraries loaded by name from here on, also those that system
    // libraries load for the program, come from the system folder only:
    // never a planted copy beside the program. The satellites are loaded
    // by their full path.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    return fx::RunApplication();
}
