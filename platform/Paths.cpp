#include "platform/Paths.h"

#include <windows.h>

#include <cwchar>

namespace platform {

namespace {

// Drive letters are A to Z in either case, whatever the locale says a
// letter is.
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

} // namespace

std::wstring FolderOf(std::wstring_view path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, slash + 1));
}

std::wstring NameOf(std::wstring_view path)
{
    const size_t slash = path.rfind(L'\\');
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

size_t RootLength(std::wstring_view path)
{
    size_t at = 0;
    bool unc = false;
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        at = 8;
        unc = true;
    } else if (path.starts_with(L"\\\\?\\")) {
        at = 4;
    } else if (path.starts_with(L"\\\\.\\")) {
        return 0;
    } else if (path.starts_with(L"\\\\")) {
        at = 2;
        unc = true;
    }
    if (!unc) {
        const bool drive = path.size() >= at + 3 && IsDriveLetter(path[at]) && path[at + 1] == L':' &&
                           path[at + 2] == L'\\';
        return drive ? at + 3 : 0;
    }
    // The server, then the share; a path that stops before either ends is
    // root all through.
    const size_t server = path.find(L'\\', at);
    if (server == at || at == path.size())
        return 0;
    if (server == std::wstring_view::npos || server + 1 == path.size())
        return path.size();
    const size_t share = path.find(L'\\', server + 1);
    if (share == server + 1)
        return 0;
    return share == std::wstring_view::npos ? path.size() : share + 1;
}

bool IsFullPath(std::wstring_view path)
{
    if (RootLength(path) == 0)
        return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c < L' ' || wcschr(L"\"*?<>|", c) != nullptr || (c == L':' && i != 1))
            return false;
    }
    return true;
}

bool IsOnLocalFixedDrive(const std::wstring& path)
{
    // A drive's root: "\\?\C:\" is another form and never taken as one.
    const bool drive = RootLength(path) == 3 && path[1] == L':';
    // The drive's type comes from the machine's own table of drives; nothing
    // is asked of the drive itself.
    return drive && GetDriveTypeW(path.substr(0, 3).c_str()) == DRIVE_FIXED;
}

} // namespace platform
