#include "shortcuts/LinkFile.h"

#include "framework/Error.h"
#include "framework/FolderEntries.h"
#include "framework/Handles.h"
#include "framework/Text.h"

#include <aclapi.h>
#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstring>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// Large enough for any text a shortcut file can hold (its strings carry a
// 16-bit length), so that a text filling the buffer can only be a cut one.
constexpr int TextBufferSize = 0x10000;

// A text read through a buffer of `size` characters is whole only when it
// leaves room to spare: a cut one fills the buffer.
bool IsWhole(const std::vector<wchar_t>& buffer)
{
    return wcsnlen(buffer.data(), buffer.size()) < buffer.size() - 1;
}

// Reads a text through `get(buffer, size)`: first through a buffer that holds
// any usual text, and only when that fills up again through one that holds
// any text a shortcut file can. A text filling even that is a cut one.
template <typename Get>
HRESULT ReadWholeText(Get get, std::wstring& text)
{
    HRESULT hr = E_FAIL;
    for (const int size : {1024, TextBufferSize}) {
        std::vector<wchar_t> buffer(static_cast<size_t>(size), L'\0');
        hr = get(buffer.data(), size);
        if (SUCCEEDED(hr) && IsWhole(buffer)) {
            text = buffer.data();
            return hr;
        }
    }
    return FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

// True for a full path, on a drive (C:\Program Files) or a share
// (\\server\share), with no character that no path may hold.
bool IsFullPath(const std::wstring& path)
{
    const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    const bool unc = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
    if (!drive && !unc)
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c < L' ' || wcschr(L"\"*?<>|", c) != nullptr || (c == L':' && i != 1))
            return false;
    }
    return true;
}

// The target path the shortcut object holds, whole. Anything but a full path
// fails: the shortcut object may take a path too long for it and answer S_OK
// all the same, then hand back no path or leftover characters instead (Wine's
// does for any path of MAX_PATH characters or more, and saves that too). A
// shortcut without a path (S_FALSE) has no target to work from either.
HRESULT GetWholePath(IShellLinkW& link, std::wstring& path)
{
    // No find data: the shell would look the target up on disk for it.
    std::wstring read;
    const HRESULT hr =
        ReadWholeText([&](wchar_t* buffer, int size) { return link.GetPath(buffer, size, nullptr, 0); }, read);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || !IsFullPath(read))
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    path = read;
    return S_OK;
}

// False for bytes that begin like a shortcut (the 76-byte header of the
// shell link format, with its class id) and announce an item list whose
// items run past the list or past the file: a damaged shortcut, which the
// shell's parser may read beyond its end (Wine's does, and crashes). Anything
// else is left for the shell's own load to accept or refuse.
bool ItemListFits(std::string_view bytes)
{
    constexpr size_t HeaderSize = 0x4C;
    constexpr DWORD HasItemList = 0x1;
    if (bytes.size() < HeaderSize)
        return true;
    DWORD size = 0;
    CLSID clsid;
    DWORD flags = 0;
    memcpy(&size, bytes.data(), sizeof(size));
    memcpy(&clsid, bytes.data() + 4, sizeof(clsid));
    memcpy(&flags, bytes.data() + 20, sizeof(flags));
    if (size != HeaderSize || clsid != CLSID_ShellLink || (flags & HasItemList) == 0)
        return true;
    if (bytes.size() < HeaderSize + 2)
        return false;
    const auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at])); };
    const size_t listSize = byte(HeaderSize) | (byte(HeaderSize + 1) << 8);
    if (HeaderSize + 2 + listSize > bytes.size())
        return false;
    // Items: a 16-bit size (its own two bytes included), the last one 0.
    const size_t list = HeaderSize + 2;
    size_t at = 0;
    while (at + 2 <= listSize) {
        const size_t item = byte(list + at) | (byte(list + at + 1) << 8);
        if (item == 0)
            return at + 2 == listSize;
        if (item < 2 || at + item > listSize)
            return false;
        at += item;
    }
    return false;
}

// Shortcut files are a few kilobytes; a file named like one that is larger
// than this is none.
constexpr DWORD LargestShortcut = 1 << 20;

// The whole of the file `path`, and how many names it has.
HRESULT ReadWholeFile(const std::wstring& path, std::string& bytes, DWORD& names)
{
    const fx::FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return fx::LastError();
    // The standard information holds the size and the count of names; the
    // full file information would also ask for the volume's serial number,
    // which Wine fetches from another process on every call.
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &standard, sizeof(standard)))
        return fx::LastError();
    if (standard.EndOfFile.QuadPart > LargestShortcut)
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    names = standard.NumberOfLinks;
    bytes.resize(static_cast<size_t>(standard.EndOfFile.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return fx::LastError();
    bytes.resize(read);
    return S_OK;
}

// Makes a shortcut object and loads the file `linkPath` into it, read whole
// once, so that the look for damage and the shell's parser see the same
// bytes; `names` (when asked for) counts the file's names.
HRESULT LoadLink(const std::wstring& linkPath, ComPtr<IShellLinkW>& link, DWORD* names = nullptr)
{
    std::string bytes;
    DWORD count = 1;
    HRESULT hr = ReadWholeFile(linkPath, bytes, count);
    if (FAILED(hr))
        return hr;
    if (names != nullptr)
        *names = count;
    if (!ItemListFits(bytes))
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);

    ComPtr<IStream> stream;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr))
        return hr;
    ULONG written = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr))
        return hr;
    const LARGE_INTEGER start{};
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
    if (FAILED(hr))
        return hr;
    ComPtr<IPersistStream> persist;
    hr = link.As(&persist);
    if (FAILED(hr))
        return hr;
    return persist->Load(stream.Get());
}

// The shortcut object's own save, as bytes.
HRESULT SaveToMemory(IShellLinkW& link, std::string& bytes)
{
    ComPtr<IPersistStream> persist;
    HRESULT hr = link.QueryInterface(IID_PPV_ARGS(&persist));
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> stream;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr))
        return hr;
    hr = persist->Save(stream.Get(), TRUE);
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    HGLOBAL memory = nullptr;
    hr = GetHGlobalFromStream(stream.Get(), &memory);
    if (FAILED(hr))
        return hr;
    const void* data = GlobalLock(memory);
    if (data == nullptr)
        return fx::LastError();
    bytes.assign(static_cast<const char*>(data), static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return S_OK;
}

// The shortcut's properties beside its target, each read whole.
HRESULT ReadDetails(IShellLinkW& link, LinkDetails& details)
{
    HRESULT hr = ReadWholeText(
        [&](wchar_t* buffer, int size) { return link.GetWorkingDirectory(buffer, size); }, details.workingFolder);
    if (SUCCEEDED(hr))
        hr = ReadWholeText([&](wchar_t* buffer, int size) { return link.GetDescription(buffer, size); },
                           details.description);
    if (SUCCEEDED(hr))
        hr = ReadWholeText(
            [&](wchar_t* buffer, int size) { return link.GetIconLocation(buffer, size, &details.iconIndex); },
            details.iconPath);
    if (SUCCEEDED(hr))
        hr = link.GetShowCmd(&details.showCommand);
    if (SUCCEEDED(hr))
        hr = link.GetHotkey(&details.hotkey);
    return hr;
}

constexpr std::wstring_view LeftoverPrefix = L"~parlox-";
constexpr std::wstring_view LeftoverExtension = L".tmp";

// A new temporary file beside `path`, hidden, that no other process may open
// while it is written and renamed. The handle may rename and delete it.
fx::FileHandle CreateTemporaryFile(const std::wstring& path, std::wstring& temporary)
{
    static unsigned long counter = 0;
    const std::wstring folder = path.substr(0, path.rfind(L'\\') + 1);
    for (;;) {
        temporary = folder + std::wstring(LeftoverPrefix) + fx::Decimal(GetCurrentProcessId()) + L'-' +
                    fx::Decimal(++counter) + std::wstring(LeftoverExtension);
        fx::FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (file || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
}

// Renames the file open as `file` to the full path `newPath`. The rename
// acts on that file, whatever has been put at its old name meanwhile.
HRESULT RenameByHandle(HANDLE file, const std::wstring& newPath, bool replace)
{
    const size_t nameBytes = newPath.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data()); // NOLINT: a variable-length record
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    memcpy(info->FileName, newPath.c_str(), nameBytes);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) ? S_OK
                                                                                                      : fx::LastError();
}

// Deletes the file open as `file` (opened with DELETE access).
HRESULT DeleteByHandle(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition))
               ? S_OK
               : fx::LastError();
}

// Opens `path` itself, never a file a link leads to, for `access` beside
// reading its attributes; the other handles open on it keep working.
fx::FileHandle OpenEntry(const std::wstring& path, DWORD access)
{
    return fx::FileHandle(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// An entry opened by OpenEntry, with its attributes and times and how many
// names it has, as read through that handle.
struct OpenedEntry {
    fx::FileHandle file;
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    HRESULT result = E_FAIL; // S_OK once opened and read

    bool IsPlainFile() const { return fx::IsPlainFile(basic.FileAttributes); }
    bool IsReadOnly() const { return (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0; }
};

OpenedEntry OpenAndRead(const std::wstring& path, DWORD access)
{
    OpenedEntry entry;
    entry.file = OpenEntry(path, access);
    if (!entry.file ||
        !GetFileInformationByHandleEx(entry.file.Get(), FileBasicInfo, &entry.basic, sizeof(entry.basic)) ||
        !GetFileInformationByHandleEx(entry.file.Get(), FileStandardInfo, &entry.standard, sizeof(entry.standard)))
        entry.result = fx::LastError();
    else
        entry.result = S_OK;
    return entry;
}

// What of a file another file must take over to stand in its place: its
// attributes, creation time and access list.
struct Identity {
    DWORD attributes = 0;
    LARGE_INTEGER created{};
    PACL dacl = nullptr;
    bool protectedDacl = false;
    PSECURITY_DESCRIPTOR security = nullptr; // owns `dacl`

    Identity() = default;
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;
    ~Identity() { LocalFree(security); }
};

// The identity of the file `path`, which must be a plain file that may be
// replaced.
HRESULT ReadIdentity(const std::wstring& path, Identity& identity)
{
    const OpenedEntry entry = OpenAndRead(path, READ_CONTROL);
    if (FAILED(entry.result))
        return entry.result;
    // Windows refuses to replace a read-only file; Wine would not, so the
    // rule is kept here for both. A link is never written through.
    if (!entry.IsPlainFile() || entry.IsReadOnly())
        return E_ACCESSDENIED;
    const fx::FileHandle& file = entry.file;
    identity.attributes = entry.basic.FileAttributes;
    identity.created = entry.basic.CreationTime;
    // A file system without access lists has none to carry over.
    if (GetSecurityInfo(file.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &identity.dacl,
                        nullptr, &identity.security) == ERROR_SUCCESS &&
        identity.dacl != nullptr) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (GetSecurityDescriptorControl(identity.security, &control, &revision))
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
        return fx::LastError();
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

// Puts `bytes` in the place of the file `path`, whole or not at all: they are
// written and flushed to a hidden temporary file beside it, which takes over
// the file's attributes, creation time and access list and is then renamed
// over it in one step, through its own handle, so that nothing put at the
// temporary file's name meanwhile can take the shortcut's place. At any
// instant the name holds the old bytes or the new ones. A file that is gone,
// or has become a folder or a link, is never replaced or made anew.
//
// ReplaceFileW would keep the old file's identity by itself, but Wine's moves
// the old file aside, deletes it and only then moves the new one in: a stop
// between the two leaves no shortcut at all. The rename is one step on
// Windows and on Wine alike.
HRESULT ReplaceWhole(const std::wstring& path, const std::string& bytes)
{
    Identity identity;
    HRESULT hr = ReadIdentity(path, identity);
    if (FAILED(hr))
        return hr;

    std::wstring temporary;
    const fx::FileHandle file = CreateTemporaryFile(path, temporary);
    if (!file)
        return fx::LastError();
    hr = FillTemporaryFile(file.Get(), bytes, identity);
    // Hidden until the last moment: a stop before the rename leaves a
    // temporary file, which a later run removes.
    FILE_BASIC_INFO shown{};
    shown.FileAttributes = identity.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : identity.attributes;
    if (SUCCEEDED(hr) && !SetFileInformationByHandle(file.Get(), FileBasicInfo, &shown, sizeof(shown)))
        hr = fx::LastError();
    // The shortcut must still be there as the plain file it was.
    if (SUCCEEDED(hr)) {
        Identity now;
        hr = ReadIdentity(path, now);
    }
    if (SUCCEEDED(hr))
        hr = RenameByHandle(file.Get(), path, true);
    if (FAILED(hr))
        DeleteByHandle(file.Get());
    return hr;
}

} // namespace

std::wstring LinkTargetText(const LinkTargetParts& parts)
{
    if (parts.arguments.empty())
        return parts.path;
    return parts.path + L' ' + parts.arguments;
}

LinkReading ReadLink(const std::wstring& linkPath)
{
    LinkReading reading;
    ComPtr<IShellLinkW> link;
    reading.result = LoadLink(linkPath, link, &reading.names);
    if (FAILED(reading.result))
        return reading;
    LinkTargetParts target;
    reading.result = GetWholePath(*link.Get(), target.path);
    if (reading.result != S_OK)
        return reading;
    reading.result =
        ReadWholeText([&](wchar_t* buffer, int size) { return link->GetArguments(buffer, size); }, target.arguments);
    if (FAILED(reading.result))
        return reading;
    LinkDetails details;
    reading.result = ReadDetails(*link.Get(), details);
    if (SUCCEEDED(reading.result)) {
        reading.result = S_OK;
        reading.target = std::move(target);
        reading.details = std::move(details);
    }
    return reading;
}

HRESULT RetargetLink(const std::wstring& linkPath, const std::wstring& newTargetPath)
{
    ComPtr<IShellLinkW> link;
    HRESULT hr = LoadLink(linkPath, link);
    if (FAILED(hr))
        return hr;
    // Only a shortcut that starts a file is pointed elsewhere: one without a
    // path, or one to a shell folder, is no shortcut of a tool.
    std::wstring current;
    hr = GetWholePath(*link.Get(), current);
    if (hr != S_OK)
        return hr;
    // S_FALSE only says that no such file exists yet.
    hr = link->SetPath(newTargetPath.c_str());
    if (FAILED(hr))
        return hr;
    // The shortcut object may accept a path it cannot keep (one too long for
    // it comes back empty or as leftover characters); saving then would leave
    // a shortcut that starts nothing, so the path is read back first.
    std::wstring held;
    hr = GetWholePath(*link.Get(), held);
    if (hr != S_OK)
        return hr;
    if (!fx::EqualsNoCase(held, newTargetPath))
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    std::string bytes;
    hr = SaveToMemory(*link.Get(), bytes);
    if (FAILED(hr))
        return hr;
    return ReplaceWhole(linkPath, bytes);
}

bool IsLeftoverName(std::wstring_view name)
{
    if (name.size() <= LeftoverPrefix.size() + LeftoverExtension.size() ||
        !fx::EqualsNoCase(name.substr(0, LeftoverPrefix.size()), LeftoverPrefix) ||
        !fx::EndsWithNoCase(name, LeftoverExtension))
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

std::wstring LinkName(const std::wstring& caption, bool is64) { return caption + (is64 ? L" (64).lnk" : L".lnk"); }

HRESULT RenameLinkTo(const std::wstring& linkPath, const std::wstring& newName)
{
    const size_t slash = linkPath.rfind(L'\\');
    if (slash == std::wstring::npos)
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    const OpenedEntry entry = OpenAndRead(linkPath, DELETE);
    if (FAILED(entry.result))
        return entry.result;
    if (!entry.IsPlainFile())
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    // Never replaces: on a name clash both stay.
    return RenameByHandle(entry.file.Get(), linkPath.substr(0, slash + 1) + newName, false);
}

FileStamp StampOf(const WIN32_FIND_DATAW& found)
{
    return {(static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
            (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime};
}

HRESULT RemoveFileAsListed(const std::wstring& path, const FileStamp& stamp)
{
    const OpenedEntry entry = OpenAndRead(path, DELETE);
    if (FAILED(entry.result))
        return entry.result;
    if (!entry.IsPlainFile() || entry.IsReadOnly() || entry.standard.NumberOfLinks != 1)
        return E_ACCESSDENIED;
    const FileStamp now{static_cast<ULONGLONG>(entry.standard.EndOfFile.QuadPart),
                        static_cast<ULONGLONG>(entry.basic.LastWriteTime.QuadPart)};
    if (now != stamp)
        return FileChangedSinceListed;
    return DeleteByHandle(entry.file.Get());
}

DWORD NameCount(const std::wstring& path)
{
    const OpenedEntry entry = OpenAndRead(path, 0);
    return SUCCEEDED(entry.result) ? entry.standard.NumberOfLinks : 0;
}

bool IsOnLocalFixedDrive(const std::wstring& path)
{
    const bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    // The drive's type comes from the machine's own table of drives; nothing
    // is asked of the drive itself.
    return drive && GetDriveTypeW(path.substr(0, 3).c_str()) == DRIVE_FIXED;
}
