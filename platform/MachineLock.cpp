#include "platform/MachineLock.h"

#include "platform/Error.h"
#include "platform/Handles.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace platform {

namespace {

// Owned by Administrators; Administrators and SYSTEM may use it, nobody else.
constexpr wchar_t LockSecurity[] = L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)";

// The owner of `object`, with its security descriptor to free.
struct ObjectOwner {
    PSID sid = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> security; // owns `sid`
    ObjectOwner() = default;
    explicit ObjectOwner(HANDLE object)
    {
        if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                            security.Receive()) != ERROR_SUCCESS)
            sid = nullptr;
    }

    // True for Administrators or SYSTEM: an object an ordinary user made has
    // that user as its owner.
    bool Trusted() const
    {
        return sid != nullptr &&
               (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
    }

    // "S-1-5-21-...-1001 (PC\someone)", the account where the SID names one.
    std::wstring Text() const
    {
        if (sid == nullptr)
            return L"cannot be read";
        LocalMemory<wchar_t*> sidText;
        if (!ConvertSidToStringSidW(sid, sidText.Receive()))
            return L"cannot be read";
        std::wstring text = sidText.Get();
        wchar_t account[256];
        wchar_t domain[256];
        DWORD accountSize = 256;
        DWORD domainSize = 256;
        SID_NAME_USE use{};
        if (LookupAccountSidW(nullptr, sid, account, &accountSize, domain, &domainSize, &use))
            text += L" (" + (domainSize != 0 ? std::wstring(domain) + L'\\' : std::wstring()) + account + L')';
        else
            text += L" (no account of that SID known here)";
        return text;
    }
};

// What else holds the lock's name, as the log tells an administrator:
// "an event, owner S-1-1-0 (\Everyone)". Each kind of named object that can
// take the name is tried, for reading its owner only.
std::wstring DescribeOtherObject(const std::wstring& name)
{
    const struct {
        const wchar_t* kind;
        HANDLE (*open)(const wchar_t*);
    } kinds[] = {
        {L"an event", [](const wchar_t* n) { return OpenEventW(READ_CONTROL, FALSE, n); }},
        {L"a semaphore", [](const wchar_t* n) { return OpenSemaphoreW(READ_CONTROL, FALSE, n); }},
        {L"a waitable timer", [](const wchar_t* n) { return OpenWaitableTimerW(READ_CONTROL, FALSE, n); }},
        {L"a file mapping", [](const wchar_t* n) { return OpenFileMappingW(READ_CONTROL, FALSE, n); }},
        {L"a job", [](const wchar_t* n) { return OpenJobObjectW(READ_CONTROL, FALSE, n); }},
    };
    for (const auto& kind : kinds) {
        const KernelHandle object(kind.open(name.c_str()));
        if (object)
            return std::wstring(kind.kind) + L", owner " + ObjectOwner(object.Get()).Text();
    }
    return L"an object of another kind, owner cannot be read";
}

} // namespace

MachineLock::MachineLock(const wchar_t* name, DWORD timeoutMs)
{
    const std::wstring global = std::wstring(L"Global\\") + name;
    LocalMemory<PSECURITY_DESCRIPTOR> security;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(LockSecurity, SDDL_REVISION_1, security.Receive(),
                                                              nullptr)) {
        m_foreign = L"the lock's access list cannot be made: " + ErrorText(LastError());
        return;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), security.Get(), FALSE};
    m_mutex = KernelHandle(CreateMutexW(&attributes, FALSE, global.c_str()));
    const DWORD created = GetLastError();
    // An object that denies this process access, or that somebody other than
    // an administrator made, is no lock of Parlox's.
    if (!m_mutex) {
        if (created == ERROR_INVALID_HANDLE) {
            m_foreign = global + L" is " + DescribeOtherObject(global);
        } else {
            // Its owner may still be readable where the object lets anybody
            // read its security.
            const KernelHandle readable(OpenMutexW(READ_CONTROL, FALSE, global.c_str()));
            m_foreign = global + L" is a mutex that cannot be opened (" + ErrorText(HRESULT_FROM_WIN32(created)) +
                        L"), owner " + (readable ? ObjectOwner(readable.Get()).Text() : L"cannot be read");
        }
        return;
    }
    if (created == ERROR_ALREADY_EXISTS) {
        const ObjectOwner owner(m_mutex.Get());
        if (!owner.Trusted()) {
            m_foreign = global + L" is a mutex, owner " + owner.Text();
            m_mutex.Reset();
            return;
        }
    }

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

} // namespace platform
