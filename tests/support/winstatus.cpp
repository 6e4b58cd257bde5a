// winstatus: runs a program and prints its whole exit status, for tests on
// the host side: the Unix exit status of "wine PROGRAM" keeps only its low 8
// bits (1602 arrives as 66).
//   winstatus PROGRAM [ARGUMENTS...]   prints "user locale N" (the LCID the
//                                      environment it shares with PROGRAM
//                                      gives), then "exit status N" when
//                                      PROGRAM ends

#include <windows.h>

#include <cstdio>
#include <string>

int wmain()
{
    // The rest of the command line after this program's own name, as it was given.
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
        if (*line == L'"')
            quoted = !quoted;
        ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    std::wstring command = line;
    if (command.empty()) {
        fputs("usage: winstatus PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }

    // Under Wine the user locale follows LC_ALL of each process: the
    // program's, started with this environment, is this one.
    printf("user locale %lu\n", static_cast<unsigned long>(GetUserDefaultLCID()));
    fflush(stdout);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        fprintf(stderr, "winstatus: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    printf("exit status %lu\n", status);
    fflush(stdout);
    return 0;
}
