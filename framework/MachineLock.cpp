#include "framework/MachineLock.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace fx {

namespace {

// Owned by Administrators; Administrators and SYSTEM may use it, nobody else.
constexpr wchar_t LockSecurity[] = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";

// True when the object's owner is Administrators or SYSTEM: an object an
// ordinary user made has that user as its owner.
bool OwnedByAdministrators(HANDLE object)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &security) != ERROR_SUCCESS)
        return false;
    const bool trusted = owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                              IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(security);
    return trusted;
}

} // namespace

MachineLock::MachineLock(const wchar_t* name, DWORD timeoutMs)
{
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(LockSecurity, SDDL_REVISION_1, &security, nullptr))
        return;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), security, FALSE};
    m_mutex = KernelHandle(CreateMutexW(&attributes, FALSE, (std::wstring(L"Global\\") + name).c_str()));
    const DWORD created = GetLastError();
    LocalFree(security);
    // An object that denies this process access, or that somebody other than
    // an administrator made, is no lock of Parlox's.
    if (!m_mutex || (created == ERROR_ALREADY_EXISTS && !OwnedByAdministrators(m_mutex.Get())))
        return;

    DWORD wait = WaitForSingleObject(m_mutex.Get(), 0);
    if (wait == WAIT_TIMEOUT && timeoutMs != 0) {
        m_waited = true;
        wait = WaitForSingleObject(m_mutex.Get(), timeoutMs);
    }
    // An owner that ended without releasing the lock left its work unfinished;
    // this run takes over and does the whole job again.
    m_state = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? State::Held : State::Busy;
}

MachineLock::~MachineLock()
{
    if (m_state == State::Held)
        ReleaseMutex(m_mutex.Get());
}

} // namespace fx
