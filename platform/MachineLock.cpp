#include "platform/MachineLock.h"

#include "platform/AccessList.h"
#include "platform/Error.h"
#include "platform/FileEntry.h"

#include <shlobj.h>

namespace platform {

namespace {

constexpr wchar_t LockFolderName[] = L"Parlox";
constexpr wchar_t LockFileName[] = L"relabel.lock";

// FOLDERID_ProgramFiles, defined here: the MinGW-w64 import library defines
// it in one object with every other known GUID, which would add some 130 KB
// to the program.
constexpr GUID ProgramFilesFolder = {0x905e63b6, 0xc1bf, 0x494e, {0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a}};

// The folder of the 64-bit programs, as the system keeps it.
std::wstring ProgramFiles()
{
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(ProgramFilesFolder, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

// Opens `path`, a folder, without following a link, able to read its access
// list.
FileHandle OpenFolder(const std::wstring& path)
{
    return FileHandle(CreateFileW(path.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

} // namespace

std::wstring MachineLock::FilePath()
{
    const std::wstring programs = ProgramFiles();
    return programs.empty() ? std::wstring() : programs + L'\\' + LockFolderName + L'\\' + LockFileName;
}

void MachineLock::Refuse(const std::wstring& what)
{
    m_foreign = what;
    m_file.Reset();
    m_state = State::Foreign;
}

MachineLock::MachineLock(Hold hold) : m_hold(hold)
{
    const std::wstring path = FilePath();
    if (path.empty()) {
        Refuse(L"the Program Files folder cannot be found, so the lock cannot be made");
        return;
    }
    const std::wstring folderPath = path.substr(0, path.rfind(L'\\'));

    // The folder is made, by whichever run comes first, for Administrators
    // and SYSTEM alone; one that is there already may be let to read by
    // others (as Program Files is) but changed by nobody else, so that no
    // one else can put a lock file of theirs in it or take it away.
    SecurityFromText folderSecurity(AdminsOnlyFolder);
    SecurityFromText fileSecurity(AdminsOnlyFile);
    SecurityFromText folderNoOwner(AdminsOnlyFolderNoOwner);
    SecurityFromText fileNoOwner(AdminsOnlyFileNoOwner);
    if (folderSecurity.Attributes() == nullptr || fileSecurity.Attributes() == nullptr ||
        folderNoOwner.Attributes() == nullptr || fileNoOwner.Attributes() == nullptr) {
        Refuse(L"the lock's access list cannot be made: " + ErrorText(LastError()));
        return;
    }
    // A token that may not name Administrators as the owner makes them its
    // own account's, an administrator's.
    BOOL made = CreateDirectoryW(folderPath.c_str(), folderSecurity.Attributes());
    if (!made && GetLastError() == ERROR_INVALID_OWNER)
        made = CreateDirectoryW(folderPath.c_str(), folderNoOwner.Attributes());
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        Refuse(folderPath + L" cannot be made: " + ErrorText(LastError()));
        return;
    }
    // Held while the file is opened in it, without delete sharing, so that
    // it cannot be swapped meanwhile.
    const FileHandle folder = OpenFolder(folderPath);
    BY_HANDLE_FILE_INFORMATION folderInfo{};
    if (!folder || !GetFileInformationByHandle(folder.Get(), &folderInfo)) {
        Refuse(folderPath + L" cannot be opened: " + ErrorText(LastError()));
        return;
    }
    if ((folderInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (folderInfo.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Refuse(folderPath + L" is no plain folder (a file, link, junction or mount point), owner " +
               OwnerOf(folder.Get()));
        return;
    }
    if (const std::wstring others = OthersLetIn(folder.Get(), Letting::Changing); !others.empty()) {
        Refuse(folderPath + L" may be changed by others than Administrators and SYSTEM (owner " +
               OwnerOf(folder.Get()) + L"): " + others);
        return;
    }

    // Reading is all a byte-range lock needs.
    const auto open = [&](SecurityFromText& security) {
        return FileHandle(CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      security.Attributes(), OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    m_file = open(fileSecurity);
    if (!m_file && GetLastError() == ERROR_INVALID_OWNER)
        m_file = open(fileNoOwner);
    if (!m_file) {
        const HRESULT error = LastError();
        // Its owner may still be readable where its list lets anybody read it.
        const FileHandle readable(CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        Refuse(path + L" cannot be opened (" + ErrorText(error) + L"), owner " +
               (readable ? OwnerOf(readable.Get()) : std::wstring(L"cannot be read")));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(m_file.Get(), &info) ||
        !IsPlainFileWithOneName(info.dwFileAttributes, info.nNumberOfLinks)) {
        Refuse(path + L" is no plain file with one name, owner " + OwnerOf(m_file.Get()));
        return;
    }
    // A lock file anybody else could open could be held by anybody.
    if (const std::wstring others = OthersLetIn(m_file.Get(), Letting::AnyAccess); !others.empty()) {
        Refuse(path + L" is not Administrators' and SYSTEM's alone (owner " + OwnerOf(m_file.Get()) + L"): " + others);
        return;
    }
    m_state = State::Busy;
    Try();
}

MachineLock::State MachineLock::Try()
{
    if (m_state != State::Busy)
        return m_state;
    // Polled: under Wine a waiting LockFileEx on an overlapped handle is
    // never granted once the range comes free.
    OVERLAPPED range{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (m_hold == Hold::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(m_file.Get(), flags, 0, 1, 0, &range)) {
        m_state = State::Held;
    } else if (GetLastError() != ERROR_LOCK_VIOLATION) {
        Refuse(FilePath() + L" cannot be locked: " + ErrorText(LastError()));
    }
    return m_state;
}

MachineLock::~MachineLock()
{
    if (m_state == State::Held) {
        OVERLAPPED range{};
        UnlockFileEx(m_file.Get(), 0, 1, 0, &range);
    }
}

} // namespace platform
