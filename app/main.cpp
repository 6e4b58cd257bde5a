// Parlox.exe: switches the user-interface language of TessaroCAD.
//   Parlox.exe        shows the language selection window
//   Parlox.exe de     applies "de" silently (any of the 13 codes)

#include "app/ParloxApp.h"

#include <windows.h>

namespace {
CParloxApp theApp;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return fx::RunApplication(); }
