/*
 * Opens a folder by walking its path one component at a time. Each component is opened by name
 * relative to the handle of the folder above, through the native NtCreateFile, never following a
 * link, and each is checked to be a plain directory. A link put anywhere on the path therefore
 * ends the walk instead of redirecting it. RelativeOpener looks up the native calls once, in
 * Opener's single static instance, and also renames a file relative to an open folder.
 * WalkFromRoot leaves every handle of the walk in held, root first.
 */
#include "platform/FolderWalk.h"

#include "platform/Error.h"
#include "platform/Paths.h"

#include <cstring>

#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif

namespace platform {

namespace {

// The platform's record of a rename (FILE_RENAME_INFORMATION), which
// FILE_RENAME_INFO mirrors.
constexpr ULONG FileRenameInformationClass = 10;

} // namespace

RelativeOpener::RelativeOpener()
{
    // Each export is looked up by name in ntdll, which is already loaded in every process and so
    // needs no LoadLibrary.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return;
    m_create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
    m_setInformation =
        reinterpret_cast<SetInformationFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
    m_toWin32 = reinterpret_cast<ToWin32Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
}

HRESULT RelativeOpener::Open(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                             ULONG disposition, ULONG options, FileHandle& opened, ULONG attributes,
                             PSECURITY_DESCRIPTOR security) const
{
    if (!Usable())
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    UNICODE_STRING text{};
    text.Buffer = const_cast<PWSTR>(name.c_str());
    // Lengths are in bytes and count no terminator, so "a" is 2 bytes.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES objectAttributes{};
    objectAttributes.Length = sizeof(objectAttributes);
    // With RootDirectory set, the name is looked up inside that open folder rather than from a
    // full path.
    objectAttributes.RootDirectory = folder;
    objectAttributes.ObjectName = &text;
    objectAttributes.Attributes = OBJ_CASE_INSENSITIVE;
    objectAttributes.SecurityDescriptor = security;
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // SYNCHRONIZE with FILE_SYNCHRONOUS_IO_NONALERT makes a handle that ordinary synchronous calls
    // can use. FILE_OPEN_REPARSE_POINT is added to every open, so a link is opened as itself.
    const LONG status = m_create(&handle, access | SYNCHRONIZE, &objectAttributes, &io, nullptr, attributes, share,
                                 disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                                 0);
    // A negative NTSTATUS is a failure; it is mapped to its Win32 error and then to an HRESULT.
    if (status < 0)
        return HRESULT_FROM_WIN32(m_toWin32(status));
    opened = FileHandle(handle);
    return S_OK;
}

namespace {

// The record a rename takes (FILE_RENAME_INFO): `name`, one name in the
// open folder `rootDirectory`. Of variable length: the name follows.
std::vector<BYTE> RenameRecord(HANDLE rootDirectory, const std::wstring& name, bool replace)
{
    const size_t nameBytes = name.size() * sizeof(wchar_t);
    // FILE_RENAME_INFO already holds one character of FileName, so the zeroed buffer has room
    // beyond the name.
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data()); // NOLINT: a variable-length record
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = rootDirectory;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    memcpy(info->FileName, name.c_str(), nameBytes);
    return buffer;
}

} // namespace

HRESULT RelativeOpener::Rename(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) const
{
    if (!Usable())
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    std::vector<BYTE> record = RenameRecord(folder, name, replace);
    IO_STATUS_BLOCK io{};
    // The record goes to the native call under the class of FILE_RENAME_INFORMATION, whose layout
    // FILE_RENAME_INFO mirrors.
    const LONG status =
        m_setInformation(file, &io, record.data(), static_cast<ULONG>(record.size()), FileRenameInformationClass);
    return status < 0 ? HRESULT_FROM_WIN32(m_toWin32(status)) : S_OK;
}

const RelativeOpener& Opener()
{
    // Built once, on the first call, and thread-safely, as for any function-local static.
    static const RelativeOpener opener;
    return opener;
}

HRESULT CheckPlainFolder(HANDLE folder)
{
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(folder, FileBasicInfo, &info, sizeof(info)))
        return LastError();
    // The directory test comes first, so a link to a file reads as ERROR_DIRECTORY.
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME);
    return S_OK;
}

HRESULT WalkFromRoot(const std::wstring& folder, ACCESS_MASK access, std::vector<FileHandle>& held)
{
    const RelativeOpener& opener = Opener();
    // A path with no root, such as a relative one, gives 0 and is refused.
    const size_t root = RootLength(folder);
    if (root == 0 || !opener.Usable())
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    std::vector<std::wstring> parts;
    // "C:\a\b" with a root length of 3 gives "a" and "b"; "C:\a\" gives only "a".
    for (size_t at = root; at < folder.size();) {
        size_t end = folder.find(L'\\', at);
        if (end == std::wstring::npos)
            end = folder.size();
        // An empty component ("C:\a\\b") names nothing; a trailing
        // backslash ends the path.
        if (end == at)
            return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
        parts.emplace_back(folder.substr(at, end - at));
        at = end + 1;
    }

    // There is no FILE_SHARE_DELETE, so while these handles are held nobody can open the folders
    // with the DELETE access that removing or renaming them needs.
    constexpr ULONG Share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr ACCESS_MASK Walk = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. The caller's access goes
    // on the root only when the root is the whole path.
    FileHandle current(CreateFileW(folder.substr(0, root).c_str(), Walk | (parts.empty() ? access : 0), Share, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!current)
        return LastError();
    for (size_t i = 0; i < parts.size(); ++i) {
        // Each folder is checked before anything inside it is opened.
        HRESULT hr = CheckPlainFolder(current.Get());
        if (FAILED(hr))
            return hr;
        FileHandle next;
        // Only the last component gets the caller's access; the folders above it get just enough
        // to pass through and be checked.
        hr = opener.Open(current.Get(), parts[i], Walk | (i + 1 == parts.size() ? access : 0), Share, FILE_OPEN,
                         FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, next);
        if (FAILED(hr))
            return hr;
        // On a failure the handle being opened is dropped, while held keeps the handles already
        // pushed.
        held.push_back(std::move(current));
        current = std::move(next);
    }
    const HRESULT hr = CheckPlainFolder(current.Get());
    // The target is pushed even when its check fails, so on success held.back() is the target.
    held.push_back(std::move(current));
    return hr;
}

} // namespace platform
