/* parlox-lockholder: runs a command line while an object that Parlox must
 * not trust sits under the name of its machine-wide lock, as a program of an
 * ordinary user could make it: owned by Everyone. Parlox answers 1603 at
 * once to such a lock, without waiting, and names its owner in the log,
 * which lets the tests see that the deployment scripts report the machine
 * instead of retrying it.
 *
 *   parlox-lockholder.exe COMMAND LINE...   exits with the command's status
 */
#include <windows.h>
#include <sddl.h>

#include <stdio.h>
#include <wchar.h>

int wmain(void)
{
    /* The command line after this program's own name. */
    const wchar_t *rest = GetCommandLineW();
    if (*rest == L'"') {
        rest = wcschr(rest + 1, L'"');
        rest = rest ? rest + 1 : L"";
    } else {
        while (*rest && *rest != L' ' && *rest != L'\t')
            ++rest;
    }
    while (*rest == L' ' || *rest == L'\t')
        ++rest;
    if (!*rest) {
        fputs("usage: parlox-lockholder COMMAND LINE...\n", stderr);
        return 2;
    }

    PSECURITY_DESCRIPTOR security = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:WDD:(A;;GA;;;WD)", SDDL_REVISION_1, &security,
                                                              NULL)) {
        fprintf(stderr, "security descriptor: error %lu\n", GetLastError());
        return 2;
    }
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = security;
    attributes.bInheritHandle = FALSE;
    HANDLE mutex = CreateMutexW(&attributes, TRUE, L"Global\\Veltrano.Parlox.Relabel");
    if (mutex == NULL || GetLastError() == ERROR_ALREADY_EXISTS) {
        fprintf(stderr, "the lock's name is taken or cannot be made: error %lu\n", GetLastError());
        return 2;
    }

    wchar_t *command = _wcsdup(rest);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "cannot start the command: error %lu\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(mutex);
    LocalFree(security);
    return (int)status;
}
