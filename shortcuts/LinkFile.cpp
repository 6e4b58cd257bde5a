#include "shortcuts/LinkFile.h"

#include "platform/Paths.h"
#include "platform/WholeFile.h"

#include "platform/Error.h"
#include "platform/Text.h"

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
bool IsWhole(const std::vector<wchar_t>& buffer) { return wcsnlen(buffer.data(), buffer.size()) < buffer.size() - 1; }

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
    if (hr != S_OK || !platform::IsFullPath(read))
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

// Makes a shortcut object and loads `bytes`, a shortcut file, into it.
HRESULT LoadLinkBytes(std::string_view bytes, ComPtr<IShellLinkW>& link)
{
    if (!ItemListFits(bytes))
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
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

// Makes a shortcut object and loads the entry `name` of `folder` into it,
// read whole once into `file`, so that the look for damage and the shell's
// parser see the same bytes. With `expected`, only that file as it was read
// is loaded: any other at the name is FileChangedSinceListed.
HRESULT LoadLink(const platform::HeldFolder& folder, const std::wstring& name, ComPtr<IShellLinkW>& link,
                 platform::WholeFile& file, const platform::FileRecord* expected = nullptr)
{
    const HRESULT hr = platform::ReadWholeFile(folder, name, LargestShortcut, file);
    if (expected != nullptr && (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
                                (SUCCEEDED(hr) && !file.record.IsSameFileUnchanged(*expected))))
        return platform::FileChangedSinceListed;
    if (FAILED(hr))
        return hr;
    return LoadLinkBytes(file.bytes, link);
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
        return platform::LastError();
    bytes.assign(static_cast<const char*>(data), static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return S_OK;
}

// The shortcut's properties beside its target, each read whole.
HRESULT ReadDetails(IShellLinkW& link, LinkDetails& details)
{
    HRESULT hr = ReadWholeText([&](wchar_t* buffer, int size) { return link.GetWorkingDirectory(buffer, size); },
                               details.workingFolder);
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

// The bytes the shell's object saves of the shortcut file `bytes` once it is
// pointed at `path`.
HRESULT SavedStarting(std::string_view bytes, const std::wstring& path, std::string& saved)
{
    ComPtr<IShellLinkW> link;
    HRESULT hr = LoadLinkBytes(bytes, link);
    if (FAILED(hr))
        return hr;
    hr = link->SetPath(path.c_str());
    if (FAILED(hr))
        return hr;
    return SaveToMemory(*link.Get(), saved);
}

// Link flags that follow from the target: an item list, link information and
// a relative path are made anew whenever the target changes.
constexpr DWORD HasItemListFlag = 0x1;
constexpr DWORD HasLinkInfoFlag = 0x2;
constexpr DWORD HasNameFlag = 0x4;
constexpr DWORD HasRelativePathFlag = 0x8;
constexpr DWORD HasWorkingFolderFlag = 0x10;
constexpr DWORD HasArgumentsFlag = 0x20;
constexpr DWORD HasIconLocationFlag = 0x40;
constexpr DWORD IsUnicodeFlag = 0x80;
constexpr DWORD TargetFlags = HasItemListFlag | HasLinkInfoFlag | HasRelativePathFlag;

// Extra data blocks that track or name the target: tracker, special folder,
// known folder and the item list of newer systems.
bool IsTargetBlock(DWORD signature)
{
    return signature == 0xA0000003 || signature == 0xA0000005 || signature == 0xA000000B || signature == 0xA000000C;
}

} // namespace

LinkLayout ReadLayout(std::string_view bytes)
{
    LinkLayout layout;
    constexpr size_t HeaderSize = 0x4C;
    const size_t size = bytes.size();
    const auto byte = [&](size_t at) { return static_cast<DWORD>(static_cast<unsigned char>(bytes[at])); };
    const auto word = [&](size_t at) { return byte(at) | (byte(at + 1) << 8); };
    const auto dword = [&](size_t at) { return word(at) | (word(at + 2) << 16); };
    if (size < HeaderSize || dword(0) != HeaderSize)
        return layout;
    const DWORD flags = dword(20);
    layout.flags = flags & ~TargetFlags;
    layout.iconIndex = static_cast<int>(dword(56));
    layout.showCommand = static_cast<int>(dword(60));
    layout.hotkey = static_cast<WORD>(word(64));

    size_t at = HeaderSize;
    if ((flags & HasItemListFlag) != 0) {
        if (at + 2 > size)
            return layout;
        at += 2 + word(at);
    }
    if ((flags & HasLinkInfoFlag) != 0) {
        if (at + 4 > size || dword(at) < 4)
            return layout;
        at += dword(at);
    }
    const size_t unit = (flags & IsUnicodeFlag) != 0 ? 2 : 1;
    for (const DWORD string :
         {HasNameFlag, HasRelativePathFlag, HasWorkingFolderFlag, HasArgumentsFlag, HasIconLocationFlag}) {
        std::string text;
        if ((flags & string) != 0) {
            if (at + 2 > size)
                return layout;
            const size_t length = word(at) * unit;
            at += 2;
            if (at + length > size)
                return layout;
            text = bytes.substr(at, length);
            at += length;
        }
        if (string != HasRelativePathFlag)
            layout.strings.push_back(std::move(text));
    }
    // Blocks, each with its size and signature, up to one of a size below 4.
    while (at < size) {
        if (at + 4 > size)
            return layout;
        const DWORD blockSize = dword(at);
        if (blockSize < 4) {
            at += 4;
            break;
        }
        if (blockSize < 8 || at + blockSize > size)
            return layout;
        const DWORD signature = dword(at + 4);
        if (!IsTargetBlock(signature))
            layout.blocks.emplace_back(signature, bytes.substr(at, blockSize));
        at += blockSize;
    }
    if (at < size)
        layout.blocks.emplace_back(0, bytes.substr(at));
    layout.whole = true;
    return layout;
}

std::wstring LinkTargetText(const LinkTargetParts& parts)
{
    if (parts.arguments.empty())
        return parts.path;
    return parts.path + L' ' + parts.arguments;
}

LinkReading ReadLink(const platform::HeldFolder& folder, const std::wstring& name)
{
    LinkReading reading;
    ComPtr<IShellLinkW> link;
    platform::WholeFile file;
    reading.result = LoadLink(folder, name, link, file);
    if (FAILED(reading.result))
        return reading;
    reading.names = file.names;
    reading.file = file.record;
    reading.layout = ReadLayout(file.bytes);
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
        reading.bytes = std::move(file.bytes);
    } else {
        reading.layout = {};
    }
    return reading;
}

LinkReading ReadLink(const std::wstring& linkPath)
{
    platform::HeldFolder folder;
    LinkReading reading;
    reading.result = folder.Open(platform::FolderOf(linkPath));
    return FAILED(reading.result) ? reading : ReadLink(folder, platform::NameOf(linkPath));
}

bool SameOnceBothStart(const LinkReading& a, const LinkReading& b, const std::wstring& path)
{
    if (a.result != S_OK || b.result != S_OK || !a.layout.whole || !(a.layout == b.layout))
        return false;
    // The saves are compared in their layouts too: the item list the shell
    // makes of the path carries the access times of its folders, which the
    // shell's own look at them may change between two saves.
    std::string savedA;
    std::string savedB;
    if (FAILED(SavedStarting(a.bytes, path, savedA)) || FAILED(SavedStarting(b.bytes, path, savedB)))
        return false;
    const LinkLayout layoutA = ReadLayout(savedA);
    return layoutA.whole && layoutA == ReadLayout(savedB);
}

HRESULT RetargetLink(const platform::HeldFolder& folder, const std::wstring& name, const std::wstring& newTargetPath,
                     const platform::FileRecord& read, platform::FileRecord* after)
{
    ComPtr<IShellLinkW> link;
    platform::WholeFile file;
    // Only the file that was read, as it was read: anything put at its name
    // since is left as it is.
    HRESULT hr = LoadLink(folder, name, link, file, &read);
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
    if (!platform::EqualsNoCase(held, newTargetPath))
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    std::string bytes;
    hr = SaveToMemory(*link.Get(), bytes);
    if (FAILED(hr))
        return hr;
    return platform::ReplaceWholeFile(folder, name, bytes, file.record, after);
}

namespace {

// The path forms of a change: the folder of `linkPath` held, and the record
// of the file at its name now, which the change then goes to alone.
HRESULT HoldAndRecord(const std::wstring& linkPath, platform::HeldFolder& folder, platform::FileRecord& read)
{
    if (platform::FolderOf(linkPath).empty())
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    const HRESULT hr = folder.Open(platform::FolderOf(linkPath));
    if (FAILED(hr))
        return hr;
    platform::FileHandle file;
    return folder.Inspect(platform::NameOf(linkPath), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file,
                          read);
}

} // namespace

HRESULT RetargetLink(const std::wstring& linkPath, const std::wstring& newTargetPath)
{
    platform::HeldFolder folder;
    platform::FileRecord read;
    const HRESULT hr = HoldAndRecord(linkPath, folder, read);
    return FAILED(hr) ? hr : RetargetLink(folder, platform::NameOf(linkPath), newTargetPath, read, nullptr);
}

std::wstring LinkName(const std::wstring& caption, bool is64) { return caption + (is64 ? L" (64).lnk" : L".lnk"); }

HRESULT RenameLinkTo(const platform::HeldFolder& folder, const std::wstring& name, const std::wstring& newName,
                     const platform::FileRecord& read)
{
    platform::FileHandle file;
    platform::FileRecord now;
    const HRESULT hr = folder.Inspect(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file, now);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return platform::FileChangedSinceListed;
    if (FAILED(hr))
        return hr;
    if (!platform::IsPlainFile(now.attributes))
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    if (!now.IsSameFileUnchanged(read))
        return platform::FileChangedSinceListed;
    // Never replaces: on a name clash both stay.
    return folder.Rename(file.Get(), newName, false);
}

HRESULT RenameLinkTo(const std::wstring& linkPath, const std::wstring& newName)
{
    platform::HeldFolder folder;
    platform::FileRecord read;
    const HRESULT hr = HoldAndRecord(linkPath, folder, read);
    return FAILED(hr) ? hr : RenameLinkTo(folder, platform::NameOf(linkPath), newName, read);
}
