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
// The initialisers of the "compiler" segment run before every other one of
// the program's (the documented place for the runtime's own); MSVC seeds the
// stack protector's canary before any initialiser. An object with a
// constructor is kept by the linker wherever it stands, where a bare pointer
// in a section of its own may be dropped as unreferenced. Objects defined
// after it in this file are constructed in the same segment, in order.
#pragma warning(disable : 4074) // initialisers put in the compiler's area: on purpose
#pragma init_seg(compiler)
struct LibrarySearchLimit {
    LibrarySearchLimit() { LimitLibrarySearch(); }
};
const LibrarySearchLimit limitLibrarySearch;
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

// The whole command line, the program's name first, as the log's first line
// gives it back (wWinMain's own argument leaves the name out).
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return framework::RunApplication(GetCommandLineW()); }
