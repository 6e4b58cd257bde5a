#pragma once
// Files only administrators may hold: the access list Parlox gives the files
// it makes for itself (its lock and its log), and the reading of an existing
// file's or folder's owner and list for anybody else they let in.

#include <windows.h>

#include <string>

namespace platform {

// Owned by Administrators; Administrators and SYSTEM may do anything, nobody
// else anything; no entry inherited from the folder above.
constexpr wchar_t AdminsOnlyFile[] = L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)";
// The same for a folder, passed on to what is made in it.
constexpr wchar_t AdminsOnlyFolder[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
// Both without the owner, for a process whose token may not name
// Administrators as an object's owner (ERROR_INVALID_OWNER): the object is
// then its own account's, an administrator's.
constexpr wchar_t AdminsOnlyFileNoOwner[] = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)";
constexpr wchar_t AdminsOnlyFolderNoOwner[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// Which rights of others count: any access at all (a lock, a log), or only
// those that change a folder's contents or its access list.
enum class Letting { AnyAccess, Changing };

// Who else owns `object` (a file or folder handle opened with READ_CONTROL)
// or is let in by its access list with a right that counts, beside
// Administrators, SYSTEM, TrustedInstaller and the administrator this process
// runs as: "owner S-1-5-21-...-1001 (PC\someone); S-1-1-0 (\Everyone) let
// in". Empty when nobody else; a list that cannot be read says so.
std::wstring OthersLetIn(HANDLE object, Letting letting);

// The owner of `object`, a file or folder: "S-1-5-21-...-1001 (PC\someone)",
// or "cannot be read".
std::wstring OwnerOf(HANDLE object);

// "S-1-5-21-...-1001 (PC\someone)", the account where the SID names one.
std::wstring AccountText(PSID sid);

// Security attributes of the descriptor `sddl`, valid while the object lives.
class SecurityFromText {
public:
    explicit SecurityFromText(const wchar_t* sddl);
    ~SecurityFromText();
    SecurityFromText(const SecurityFromText&) = delete;
    SecurityFromText& operator=(const SecurityFromText&) = delete;
    // Null when the descriptor could not be made.
    SECURITY_ATTRIBUTES* Attributes() { return m_attributes.lpSecurityDescriptor ? &m_attributes : nullptr; }
    PSECURITY_DESCRIPTOR Descriptor() const { return m_attributes.lpSecurityDescriptor; }

private:
    SECURITY_ATTRIBUTES m_attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

} // namespace platform
