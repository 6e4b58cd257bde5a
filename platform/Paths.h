#pragma once
// The shapes of the paths the program handles: where a full path's root
// ends, a path's folder and name, and whether a path is on a local fixed
// drive. Only the text is looked at, except by IsOnLocalFixedDrive.

#include <string>
#include <string_view>

namespace platform {

// `folder` with exactly one backslash at its end, ready for a name. Inline:
// the header-only folder scan uses it too.
inline std::wstring WithTrailingBackslash(std::wstring folder)
{
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// The folder of `path` with its trailing backslash ("C:\Tools\" of
// "C:\Tools\a.lnk"), and its name after the last backslash ("a.lnk"). A
// path without a backslash is all name: its folder is the empty text.
std::wstring FolderOf(std::wstring_view path);
std::wstring NameOf(std::wstring_view path);

// How long the root of a full path is: "C:\", "\\server\share\", and the
// same after "\\?\" ("\\?\C:\", "\\?\UNC\server\share\"). A share's path
// that ends inside its root ("\\server", "\\server\", "\\server\share") is
// root all through. 0 for anything else: a relative path, "C:" alone or
// "C:file", a device ("\\.\NUL"), an empty server or share ("\\\x",
// "\\server\\x"), a drive letter other than A to Z.
size_t RootLength(std::wstring_view path);

// True for a full path (RootLength is not 0) with no character that no
// path may hold: none below U+0020, none of " * ? < > |, and no colon but a
// drive's. A "\\?\" path is none for that reason.
bool IsFullPath(std::wstring_view path);

// True for a full path on a local fixed drive ("C:\..." where C: is a fixed
// disk). A share, a mapped network drive, a removable or optical drive, or
// any other form is not: a run never touches what such a path names, since
// as SYSTEM even a look at a share logs the computer on to its host.
bool IsOnLocalFixedDrive(const std::wstring& path);

} // namespace platform
