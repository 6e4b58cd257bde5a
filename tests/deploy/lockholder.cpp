/* parlox-lockholder: runs a command line while an object that any user
 * could make sits under the name Parlox's machine-wide lock once had, a
 * mutex owned by Everyone. Such a squatter used to stop every run; the lock
 * is now a file only administrators can make or open, so Parlox runs as if
 * the object were not there, which lets the tests see that the deployment
 * scripts switch such a machine.
 *
 *   parlox-lockholder.exe COMMAND LINE...   exits with the command's status
 *
 * With --as-parlox it holds the lock as another Parlox run does (Parlox's
 * own lock, held exclusively, so Parlox waits for it), says "held" on its
 * standard output and releases the lock when its standard input ends.
 *
 *   parlox-lockholder.exe --as-parlox
 */
#include "platform/MachineLock.h"

#include <windows.h>
#include <sddl.h>

#include <stdio.h>
#include <wchar.h>

/* Creates (or opens) a mutex of the lock's old name with the security
   descriptor `sddl`, owned at once when `own`; null on failure. */
static HANDLE make_lock(const wchar_t* sddl, BOOL own)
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
    platform::MachineLock lock(platform::MachineLock::Hold::Exclusive);
    if (lock.GetState() != platform::MachineLock::State::Held) {
        fprintf(stderr, "the lock cannot be made or is held: %ls\n", lock.ForeignObject().c_str());
        return 2;
    }
    fputs("held\n", stdout);
    fflush(stdout);
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, NULL) && read != 0)
        ;
    return 0;
}

int wmain(void)
{
    /* The command line after this program's own name. */
    const wchar_t* rest = GetCommandLineW();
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

    wchar_t* command = _wcsdup(rest);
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
