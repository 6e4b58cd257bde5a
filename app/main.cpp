// Parlox.exe: switches the user-interface language of TessaroCAD.
//   Parlox.exe        shows the language selection window
//   Parlox.exe de     applies "de" silently (any of the 13 codes)

#include "app/ParloxApp.h"

#include <windows.h>

#include <cstdlib>

namespace {

// Libraries loaded by name from here on, also those that system libraries
// load for the program, come from the system folder only: never a planted
// copy beside the program. The satellites are loaded by their full path.
// Runs before every other initialiser, the runtime's own among them: the
// stack protector seeds its canary from the system's cryptographic
// provider, which is a library load.
void LimitLibrarySearch() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

#if defined(_MSC_VER)
// The C++ initialisers run from .CRT$XCU; .CRT$XCB comes before them.
#pragma section(".CRT$XCB", read)
__declspec(allocate(".CRT$XCB")) void (*const limitLibrarySearch)() = LimitLibrarySearch;
#else
// Priority 101, the first one a program may take.
__attribute__((constructor(101))) void LimitLibrarySearchFirst() { LimitLibrarySearch(); }
#endif

CParloxApp theApp;

} // namespace

#if defined(__GNUC__) && !defined(__clang__)
// The program throws nothing (errors are values); an exception that escapes
// all the same ends the process as std::terminate does. GCC's own handler
// would also print the exception's demangled type to a console the program
// does not have, and brings the demangler into the program with it (a
// sixth of its size).
namespace __gnu_cxx { // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the runtime's name
void __verbose_terminate_handler() // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    abort();
}
} // namespace __gnu_cxx
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return framework::RunApplication(); }
