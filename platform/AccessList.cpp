/*
 * Reads a file or folder handle's owner and access list, and names every owner or allowed entry
 * outside a fixed set of accounts, joined with "; ". Trusted decides that set: Administrators,
 * SYSTEM, TrustedInstaller and, through AdministratorRunning, the process's own account when it is
 * an administrator. StandsForOwner drops entries that stand for the owner. SecurityFromText
 * separately turns an SDDL text into security attributes and frees their descriptor.
 */
#include "platform/AccessList.h"

#include "platform/Handles.h"
#include "platform/Text.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace platform {

namespace {

// The rights that change a folder's contents or whom it lets in.
constexpr ACCESS_MASK ChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | FILE_WRITE_EA |
                                       FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                       GENERIC_ALL | MAXIMUM_ALLOWED;

// The service that owns the system's own files.
constexpr wchar_t TrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1850769575-2695304254";

// Converts the text to a SID on each call and compares the two; a text that does not convert makes
// the answer false.
bool IsSid(PSID sid, const wchar_t* text)
{
    LocalMemory<PSID> other;
    return ConvertStringSidToSidW(text, other.Receive()) && EqualSid(sid, other.Get());
}

// The account this process runs as, where it is an administrator: what it
// owns or is let into adds nobody who could not take it anyway. Under Wine
// every file reads as owned by it.
std::vector<BYTE> AdministratorRunning()
{
    // CheckTokenMembership with a null token checks the calling thread's token. Any failure, or
    // not being an administrator, gives an empty vector, which Trusted reads as no own account to
    // add.
    BOOL admin = FALSE;
    BYTE group[SECURITY_MAX_SID_SIZE];
    DWORD groupSize = sizeof(group);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, group, &groupSize) ||
        !CheckTokenMembership(nullptr, group, &admin) || !admin)
        return {};
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
        return {};
    DWORD size = 0;
    // This first call only learns the size that the TokenUser record needs.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    // Copies the SID out of the token record so that it outlives the buffer.
    return std::vector<BYTE>(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
}

bool Trusted(PSID sid, const std::vector<BYTE>& running)
{
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsSid(sid, TrustedInstaller) || (!running.empty() && EqualSid(sid, const_cast<BYTE*>(running.data())));
}

// Entries for the object's creator or its owner, which name nobody of their
// own: the owner is judged by itself.
bool StandsForOwner(PSID sid)
{
    return IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorGroupSid) || IsSid(sid, L"S-1-3-4");
}

} // namespace

SecurityFromText::SecurityFromText(const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The conversion allocates the descriptor with LocalAlloc, and the destructor frees it. On
    // failure the field stays null, and Attributes gives null.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        m_attributes.lpSecurityDescriptor = descriptor;
}

SecurityFromText::~SecurityFromText()
{
    if (m_attributes.lpSecurityDescriptor != nullptr)
        LocalFree(m_attributes.lpSecurityDescriptor);
}

std::wstring AccountText(PSID sid)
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
    // Uses fixed 256-character buffers. A lookup that fails for any reason keeps the SID text with
    // the note instead, and an empty domain gives the account alone.
    if (LookupAccountSidW(nullptr, sid, account, &accountSize, domain, &domainSize, &use))
        text += L" (" + (domainSize != 0 ? std::wstring(domain) + L'\\' : std::wstring()) + account + L')';
    else
        text += L" (no account of that SID known here)";
    return text;
}

std::wstring OwnerOf(HANDLE object)
{
    PSID owner = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> security;
    // The owner points into the descriptor that security holds, so AccountText reads it before
    // that descriptor is freed at the end of the function.
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        security.Receive()) != ERROR_SUCCESS)
        return L"cannot be read";
    return AccountText(owner);
}

std::wstring OthersLetIn(HANDLE object, Letting letting)
{
    PSID owner = nullptr;
    PACL list = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> security;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &list, nullptr, security.Receive()) != ERROR_SUCCESS)
        return L"its owner and access list cannot be read";
    const std::vector<BYTE> running = AdministratorRunning();
    std::wstring others;
    const auto add = [&](const std::wstring& text) { others += (others.empty() ? L"" : L"; ") + text; };
    // A missing owner is listed too, as "cannot be read" through AccountText.
    if (owner == nullptr || !Trusted(owner, running))
        add(L"owner " + AccountText(owner));
    // A null access list grants every access to everybody, so there are no entries to read.
    if (list == nullptr) {
        add(L"no access list: everybody let in");
        return others;
    }
    for (DWORD i = 0; i < list->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(list, i, reinterpret_cast<void**>(&header)))
            continue;
        // An entry only passed on to what is made inside applies to nothing here.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 || header->AceType == ACCESS_DENIED_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE)
            continue;
        // An entry of any other type is not read further but is listed by its type number, so no
        // grant of an unread kind passes unreported.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            add(L"an access-list entry of type " + Decimal(header->AceType));
            continue;
        }
        const auto* entry = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        // The SID starts at SidStart inside the entry, which is the same place for the callback
        // type.
        const PSID sid = const_cast<DWORD*>(&entry->SidStart);
        // Under AnyAccess, a mask of FILE_READ_DATA | SYNCHRONIZE counts and SYNCHRONIZE alone
        // does not. Under Changing, the first does not count either, while FILE_APPEND_DATA alone
        // would.
        const bool counts = letting == Letting::AnyAccess ? (entry->Mask & ~SYNCHRONIZE) != 0
                                                          : (entry->Mask & ChangingRights) != 0;
        if (counts && !Trusted(sid, running) && !StandsForOwner(sid))
            add(AccountText(sid) + (letting == Letting::AnyAccess ? L" let in" : L" may change it"));
    }
    return others;
}

} // namespace platform
