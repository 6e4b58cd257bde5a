#include "shortcuts/LinkFile.h"

#include "framework/Handles.h"
#include "framework/Text.h"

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

// False for a file that begins like a shortcut (the 76-byte header of the
// shell link format, with its class id) and announces an item list whose
// items run past the list or past the file: a damaged shortcut, which the
// shell's parser may read beyond its end (Wine's does, and crashes). Anything
// else is left for the shell's own load to accept or refuse.
bool ItemListFits(const std::wstring& linkPath)
{
    constexpr DWORD HeaderSize = 0x4C;
    constexpr DWORD HasItemList = 0x1;
    const fx::FileHandle file(CreateFileW(linkPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                          FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return true;
    BYTE header[HeaderSize + 2];
    DWORD read = 0;
    if (!ReadFile(file.Get(), header, sizeof(header), &read, nullptr) || read < HeaderSize)
        return true;
    DWORD size = 0;
    CLSID clsid;
    memcpy(&size, header, sizeof(size));
    memcpy(&clsid, header + 4, sizeof(clsid));
    DWORD flags = 0;
    memcpy(&flags, header + 20, sizeof(flags));
    if (size != HeaderSize || clsid != CLSID_ShellLink || (flags & HasItemList) == 0)
        return true;
    if (read < sizeof(header))
        return false;
    const size_t listSize = header[HeaderSize] | (header[HeaderSize + 1] << 8);
    std::vector<BYTE> list(listSize);
    if (listSize != 0 && (!ReadFile(file.Get(), list.data(), static_cast<DWORD>(listSize), &read, nullptr) ||
                          read != listSize))
        return false;
    // Items: a 16-bit size (its own two bytes included), the last one 0.
    size_t at = 0;
    while (at + 2 <= listSize) {
        const size_t item = list[at] | (list[at + 1] << 8);
        if (item == 0)
            return at + 2 == listSize;
        if (item < 2 || at + item > listSize)
            return false;
        at += item;
    }
    return false;
}

// Makes a shortcut object and loads `linkPath` into it. The caller declares
// `link` before `file`, so the persistence interface is released first.
HRESULT LoadLink(const std::wstring& linkPath, ComPtr<IShellLinkW>& link, ComPtr<IPersistFile>& file)
{
    if (!ItemListFits(linkPath))
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
    if (FAILED(hr))
        return hr;
    hr = link.As(&file);
    if (FAILED(hr))
        return hr;
    return file->Load(linkPath.c_str(), STGM_READ);
}

// Writes the shortcut object over the file `linkPath`, which must still be
// there: a shortcut that another run renamed or removed since it was loaded
// is never made anew under its old name. The bytes are the ones the shell's
// own save writes.
HRESULT SaveOverExistingFile(IShellLinkW& link, const std::wstring& linkPath)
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
    const DWORD size = static_cast<DWORD>(stat.cbSize.QuadPart);

    const fx::FileHandle file(
        CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return HRESULT_FROM_WIN32(GetLastError());
    const void* bytes = GlobalLock(memory);
    if (bytes == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    const bool whole = WriteFile(file.Get(), bytes, size, &written, nullptr) && written == size;
    const DWORD error = whole ? ERROR_SUCCESS : GetLastError();
    GlobalUnlock(memory);
    if (!whole)
        return HRESULT_FROM_WIN32(error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error);
    return SetEndOfFile(file.Get()) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

} // namespace

std::wstring LinkTargetText(const LinkTargetParts& parts)
{
    if (parts.arguments.empty())
        return parts.path;
    return parts.path + L' ' + parts.arguments;
}

HRESULT ReadLinkParts(const std::wstring& linkPath, LinkTargetParts& parts)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    HRESULT hr = LoadLink(linkPath, link, file);
    if (FAILED(hr))
        return hr;

    LinkTargetParts read;
    hr = GetWholePath(*link.Get(), read.path);
    if (hr != S_OK)
        return hr;

    hr = ReadWholeText([&](wchar_t* buffer, int size) { return link->GetArguments(buffer, size); }, read.arguments);
    if (FAILED(hr))
        return hr;

    parts = std::move(read);
    return S_OK;
}

HRESULT ReadLinkTarget(const std::wstring& linkPath, std::wstring& linkTarget)
{
    LinkTargetParts parts;
    const HRESULT hr = ReadLinkParts(linkPath, parts);
    if (hr == S_OK)
        linkTarget = LinkTargetText(parts);
    return hr;
}

HRESULT RetargetLink(const std::wstring& linkPath, const std::wstring& newTargetPath)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    HRESULT hr = LoadLink(linkPath, link, file);
    if (FAILED(hr))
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
    return SaveOverExistingFile(*link.Get(), linkPath);
}

std::wstring LinkName(const std::wstring& caption, bool is64) { return caption + (is64 ? L" (64).lnk" : L".lnk"); }

DWORD RenameLinkTo(const std::wstring& linkPath, const std::wstring& newName)
{
    const size_t slash = linkPath.rfind(L'\\');
    if (slash == std::wstring::npos)
        return ERROR_BAD_PATHNAME;
    const std::wstring newPath = linkPath.substr(0, slash + 1) + newName;
    // MoveFileW never replaces an existing file: on a name clash both stay.
    return MoveFileW(linkPath.c_str(), newPath.c_str()) ? ERROR_SUCCESS : GetLastError();
}

DWORD RenameLink(const std::wstring& linkPath, bool is64, const std::wstring& caption)
{
    return RenameLinkTo(linkPath, LinkName(caption, is64));
}
