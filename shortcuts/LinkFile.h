#pragma once
// Operations on one shortcut file (.lnk), through the shell's shortcut object
// and a plain file rename. COM must be initialised on the calling thread.

#include <windows.h>

#include <string>

// What a shortcut starts: its target path and its argument string.
struct LinkTargetParts {
    std::wstring path;
    std::wstring arguments;
};

// The text form of a target: the path alone, or the path, one blank and the
// arguments. Nothing is quoted or trimmed.
std::wstring LinkTargetText(const LinkTargetParts& parts);

// Reads the target of `linkPath` into `parts`, each text whole. S_OK on
// success; on any other answer `parts` is left as it was. A text longer than
// the shell can hand over whole fails with ERROR_INSUFFICIENT_BUFFER, so that
// no caller ever works from a cut target. A shortcut whose target path is not
// a full path (none at all, or what the shell keeps of a path too long for
// it: nothing or leftover characters) fails with ERROR_BAD_PATHNAME.
HRESULT ReadLinkParts(const std::wstring& linkPath, LinkTargetParts& parts);

// The same, as the text form of the target.
HRESULT ReadLinkTarget(const std::wstring& linkPath, std::wstring& linkTarget);

// Points the shortcut at `newTargetPath` and saves it in place; its arguments
// and every other property stay as they were. Nothing is written when the
// shortcut cannot be loaded, the shell does not hold the new path whole (a
// path too long for it) or the file is no longer there when it is saved (it
// is never created anew); the answer then is a failure, and S_OK only once
// the shortcut is saved.
HRESULT RetargetLink(const std::wstring& linkPath, const std::wstring& newTargetPath);

// The name of a shortcut with `caption`: caption + " (64).lnk" (is64) or
// caption + ".lnk".
std::wstring LinkName(const std::wstring& caption, bool is64);

// Renames the shortcut, in its folder, to `newName`. A file that already has
// the new name is never replaced (ERROR_ALREADY_EXISTS). ERROR_SUCCESS once
// renamed, or the error that stopped the rename.
DWORD RenameLinkTo(const std::wstring& linkPath, const std::wstring& newName);

// The same, to LinkName(caption, is64).
DWORD RenameLink(const std::wstring& linkPath, bool is64, const std::wstring& caption);
