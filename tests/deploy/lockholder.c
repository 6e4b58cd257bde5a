/* parlox-lockholder: runs a command line while an object that Parlox must
 * not trust sits under the name of its machine-wide lock, as a program of an
 * ordinary user could make it: owned by Everyone. Parlox answers 1603 at
 * once to such a lock, without waiting, and names its owner in the log,
 * which lets the tests see that the deployment scripts report the machine
 * instead of retrying it.
 *
 *   parlox-lockholder.exe COMMAND LINE...   exits with the command's status
 *
 * With --as-parlox it holds the lock as another Parlox run does (owned by
 * Administrators, so Parlox waits for it), says "held" on its standard output
 * and releases the lock when its standard input ends.
 *
 *   parlox-lockholder.exe --as-parlox
 */
#include <windows.h>
#include <sddl.h>

#include <stdio.h>
#include <wchar.h>

/* Creates (or opens) the mutex of Parlox's lock with the security
   descriptor `sddl`, owned at once when `own`; null on failure. */
static HANDLE make_lock(const wchar_t *sddl, BOOL own)
{
    PSECURITY_DESCRIPTOR security = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &security, NULL)) {
        fprintf(stderr, "security descriptor: error %lu\n", GetLastError());
        return NULL;
    }
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = security;
    attributes.bInheritHandle = FALSE;
    HANDLE mutex = CreateMutexW(&attributes, own, L"Global\\Veltrano.Parlox.Relabel");
    const DWORD error = GetLastError();
    LocalFree(security);
    SetLastError(error); /* the caller reads ERROR_ALREADY_EXISTS */
    return mutex;
}

/* Holds the lock as a Parlox run would until standard input ends. */
static int hold_as_parlox(void)
{
    HANDLE mutex = make_lock(L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", FALSE);
    if (mutex == NULL || WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) {
        fprintf(stderr, "the lock cannot be made or is held: error %lu\n", GetLastError());
        return 2;
    }
    fputs("held\n", stdout);
    fflush(stdout);
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, NULL) && read != 0)
        ;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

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
    if (wcscmp(rest, L"--as-parlox") == 0)
        return hold_as_parlox();
    if (!*rest) {
        fputs("usage: parlox-lockholder COMMAND LINE...\n", stderr);
        return 2;
    }

    HANDLE mutex = make_lock(L"O:WDD:(A;;GA;;;WD)", TRUE);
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
    return (int)status;
}
