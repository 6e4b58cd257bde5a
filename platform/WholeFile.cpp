#include "platform/WholeFile.h"

#include "platform/Error.h"
#include "platform/Handles.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <aclapi.h>

namespace platform {

namespace {

constexpr std::wstring_view LeftoverPrefix = L"~parlox-";
constexpr std::wstring_view LeftoverExtension = L".tmp";

// A new temporary file in `folder`, hidden, that no other process may open
// while it is written and renamed. The handle may rename and delete it.
HRESULT CreateTemporaryFile(const HeldFolder& folder, FileHandle& file, std::wstring& temporary)
{
    static unsigned long counter = 0;
    for (;;) {
        temporary = std::wstring(LeftoverPrefix) + Decimal(GetCurrentProcessId()) + L'-' + Decimal(++counter) +
                    std::wstring(LeftoverExtension);
        const HRESULT hr = folder.OpenFile(temporary, GENERIC_WRITE | WRITE_DAC | DELETE | FILE_READ_ATTRIBUTES, 0,
                                           FILE_CREATE, FILE_NON_DIRECTORY_FILE, file, FILE_ATTRIBUTE_HIDDEN);
        if (hr != HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) && hr != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
            return hr;
    }
}

// What of a file another file must take over to stand in its place: its
// attributes, creation time and access list.
struct Identity {
    DWORD attributes = 0;
    LARGE_INTEGER created{};
    PACL dacl = nullptr;
    bool protectedDacl = false;
    LocalMemory<PSECURITY_DESCRIPTOR> security; // owns `dacl`
};

// The identity of the entry `name` of `folder`, which must still be the
// plain file of `read` that may be replaced.
HRESULT ReadIdentity(const HeldFolder& folder, const std::wstring& name, const FileRecord& read, Identity& identity)
{
    FileHandle file;
    FileRecord now;
    HRESULT hr = folder.Inspect(name, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file, now);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return FileChangedSinceListed;
    if (FAILED(hr))
        return hr;
    // Windows refuses to replace a read-only file; Wine would not, so the
    // rule is kept here for both. A link is never written through.
    if (!IsPlainFile(now.attributes) || now.IsReadOnly())
        return E_ACCESSDENIED;
    if (!now.IsSameFileUnchanged(read))
        return FileChangedSinceListed;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof(basic)))
        return LastError();
    identity.attributes = basic.FileAttributes;
    identity.created = basic.CreationTime;
    // A file system without access lists has none to carry over.
    if (GetSecurityInfo(file.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &identity.dacl,
                        nullptr, identity.security.Receive()) == ERROR_SUCCESS &&
        identity.dacl != nullptr) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (GetSecurityDescriptorControl(identity.security.Get(), &control, &revision))
            identity.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    }
    return S_OK;
}

// Writes `bytes` to the new temporary file `file` and gives it the identity
// of the file it is to replace; it stays hidden until its rename.
HRESULT FillTemporaryFile(HANDLE file, const std::string& bytes, const Identity& identity)
{
    DWORD written = 0;
    FILE_BASIC_INFO basic{};
    basic.CreationTime = identity.created;
    basic.FileAttributes = (identity.attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file) ||
        !SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic)))
        return LastError();
    if (identity.dacl != nullptr) {
        const SECURITY_INFORMATION which =
            DACL_SECURITY_INFORMATION |
            (identity.protectedDacl ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        const DWORD error = SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, identity.dacl, nullptr);
        if (error != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

} // namespace

HRESULT ReadWholeFile(const HeldFolder& folder, const std::wstring& name, ULONGLONG largest, WholeFile& whole)
{
    FileHandle file;
    HRESULT hr = folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE, file);
    if (FAILED(hr))
        return hr;
    hr = ReadRecord(file.Get(), whole.record);
    if (FAILED(hr))
        return hr;
    if (!IsPlainFile(whole.record.attributes))
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    if (whole.record.stamp.size > largest)
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    whole.names = whole.record.names;
    whole.stamp = whole.record.stamp;
    whole.bytes.resize(static_cast<size_t>(whole.record.stamp.size));
    DWORD read = 0;
    if (!whole.bytes.empty() &&
        !ReadFile(file.Get(), whole.bytes.data(), static_cast<DWORD>(whole.bytes.size()), &read, nullptr))
        return LastError();
    whole.bytes.resize(read);
    return S_OK;
}

HRESULT ReadWholeFile(const std::wstring& path, ULONGLONG largest, WholeFile& whole)
{
    HeldFolder folder;
    const HRESULT hr = folder.Open(FolderOf(path));
    return FAILED(hr) ? hr : ReadWholeFile(folder, NameOf(path), largest, whole);
}

// ReplaceFileW would keep the old file's identity by itself, but Wine's moves
// the old file aside, deletes it and only then moves the new one in: a stop
// between the two leaves no file at all. The rename is one step on Windows
// and on Wine alike.
HRESULT ReplaceWholeFile(const HeldFolder& folder, const std::wstring& name, const std::string& bytes,
                         const FileRecord& read, FileRecord* after)
{
    Identity identity;
    HRESULT hr = ReadIdentity(folder, name, read, identity);
    if (FAILED(hr))
        return hr;

    std::wstring temporary;
    FileHandle file;
    hr = CreateTemporaryFile(folder, file, temporary);
    if (FAILED(hr))
        return hr;
    hr = FillTemporaryFile(file.Get(), bytes, identity);
    // Hidden until the last moment: a stop before the rename leaves a
    // temporary file, which a later run removes.
    FILE_BASIC_INFO shown{};
    shown.FileAttributes = identity.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : identity.attributes;
    if (SUCCEEDED(hr) && !SetFileInformationByHandle(file.Get(), FileBasicInfo, &shown, sizeof(shown)))
        hr = LastError();
    // The file must still be there as the plain file that was read.
    if (SUCCEEDED(hr)) {
        Identity now;
        hr = ReadIdentity(folder, name, read, now);
    }
    if (SUCCEEDED(hr))
        hr = folder.Rename(file.Get(), name, true);
    if (FAILED(hr)) {
        DeleteByHandle(file.Get());
        return hr;
    }
    if (after != nullptr && FAILED(ReadRecord(file.Get(), *after)))
        *after = {};
    return S_OK;
}

HRESULT ReplaceWholeFile(const std::wstring& path, const std::string& bytes, const FileStamp& read)
{
    HeldFolder folder;
    HRESULT hr = folder.Open(FolderOf(path));
    if (FAILED(hr))
        return hr;
    FileHandle file;
    FileRecord now;
    hr = folder.Inspect(NameOf(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file, now);
    if (FAILED(hr))
        return hr;
    if (now.stamp != read)
        return FileChangedSinceListed;
    file.Reset();
    return ReplaceWholeFile(folder, NameOf(path), bytes, now);
}

bool IsLeftoverName(std::wstring_view name)
{
    if (name.size() <= LeftoverPrefix.size() + LeftoverExtension.size() ||
        !EqualsNoCase(name.substr(0, LeftoverPrefix.size()), LeftoverPrefix) ||
        !EndsWithNoCase(name, LeftoverExtension))
        return false;
    // <process id>-<n>: digits, one dash, digits.
    const std::wstring_view numbers =
        name.substr(LeftoverPrefix.size(), name.size() - LeftoverPrefix.size() - LeftoverExtension.size());
    const size_t dash = numbers.find(L'-');
    if (dash == 0 || dash == std::wstring_view::npos || dash + 1 == numbers.size())
        return false;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i != dash && (numbers[i] < L'0' || numbers[i] > L'9'))
            return false;
    }
    return true;
}

bool IsYoungLeftover(const FileStamp& stamp)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG nowTicks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr ULONGLONG TicksPerMs = 10000;
    return stamp.lastWrite > nowTicks || nowTicks - stamp.lastWrite < LeftoverAgeMs * TicksPerMs;
}

} // namespace platform
