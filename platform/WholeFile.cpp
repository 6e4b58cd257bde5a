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

// A new temporary file beside `path`, hidden, that no other process may open
// while it is written and renamed. The handle may rename and delete it.
FileHandle CreateTemporaryFile(const std::wstring& path, std::wstring& temporary)
{
    static unsigned long counter = 0;
    const std::wstring folder = FolderOf(path);
    for (;;) {
        temporary = folder + std::wstring(LeftoverPrefix) + Decimal(GetCurrentProcessId()) + L'-' + Decimal(++counter) +
                    std::wstring(LeftoverExtension);
        FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (file || GetLastError() != ERROR_FILE_EXISTS)
            return file;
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

// The identity of the file `path`, which must still be the plain file of
// `read` that may be replaced.
HRESULT ReadIdentity(const std::wstring& path, const FileStamp& read, Identity& identity)
{
    const OpenedEntry entry = OpenEntry(path, READ_CONTROL);
    if (FAILED(entry.result))
        return entry.result;
    // Windows refuses to replace a read-only file; Wine would not, so the
    // rule is kept here for both. A link is never written through.
    if (!entry.IsPlainFile() || entry.IsReadOnly())
        return E_ACCESSDENIED;
    if (entry.Stamp() != read)
        return FileChangedSinceListed;
    identity.attributes = entry.basic.FileAttributes;
    identity.created = entry.basic.CreationTime;
    // A file system without access lists has none to carry over.
    if (GetSecurityInfo(entry.file.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &identity.dacl,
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

HRESULT ReadWholeFile(const std::wstring& path, ULONGLONG largest, WholeFile& whole)
{
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return LastError();
    // The basic and standard information hold the last write, the size and
    // the count of names; the full file information would also ask for the
    // volume's serial number, which Wine fetches from another process on
    // every call.
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof(basic)) ||
        !GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &standard, sizeof(standard)))
        return LastError();
    if (standard.EndOfFile.QuadPart < 0 || static_cast<ULONGLONG>(standard.EndOfFile.QuadPart) > largest)
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    whole.names = standard.NumberOfLinks;
    whole.stamp = {static_cast<ULONGLONG>(standard.EndOfFile.QuadPart),
                   static_cast<ULONGLONG>(basic.LastWriteTime.QuadPart)};
    whole.bytes.resize(static_cast<size_t>(standard.EndOfFile.QuadPart));
    DWORD read = 0;
    if (!whole.bytes.empty() &&
        !ReadFile(file.Get(), whole.bytes.data(), static_cast<DWORD>(whole.bytes.size()), &read, nullptr))
        return LastError();
    whole.bytes.resize(read);
    return S_OK;
}

// ReplaceFileW would keep the old file's identity by itself, but Wine's moves
// the old file aside, deletes it and only then moves the new one in: a stop
// between the two leaves no file at all. The rename is one step on Windows
// and on Wine alike.
HRESULT ReplaceWholeFile(const std::wstring& path, const std::string& bytes, const FileStamp& read)
{
    Identity identity;
    HRESULT hr = ReadIdentity(path, read, identity);
    if (FAILED(hr))
        return hr;

    std::wstring temporary;
    const FileHandle file = CreateTemporaryFile(path, temporary);
    if (!file)
        return LastError();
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
        hr = ReadIdentity(path, read, now);
    }
    if (SUCCEEDED(hr))
        hr = RenameByHandle(file.Get(), path, true);
    if (FAILED(hr))
        DeleteByHandle(file.Get());
    return hr;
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
