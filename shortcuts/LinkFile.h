#pragma once
// Operations on one shortcut file (.lnk), through the shell's shortcut object
// and plain file calls. COM must be initialised on the calling thread.

#include <windows.h>

#include <string>
#include <string_view>

// What a shortcut starts: its target path and its argument string.
struct LinkTargetParts {
    std::wstring path;
    std::wstring arguments;
};

// The text form of a target: the path alone, or the path, one blank and the
// arguments. Nothing is quoted or trimmed.
std::wstring LinkTargetText(const LinkTargetParts& parts);

// What reading a shortcut file gave.
struct LinkReading {
    // S_OK, or why the target could not be read whole: a text longer than the
    // shell hands over whole fails with ERROR_INSUFFICIENT_BUFFER, a target
    // path that is no full path (none at all, or what the shell keeps of a
    // path too long for it) with ERROR_BAD_PATHNAME, so that no caller ever
    // works from a cut target.
    HRESULT result = E_FAIL;
    LinkTargetParts target; // only with S_OK
    DWORD names = 1;        // how many names (hard links) the file has
};

LinkReading ReadLink(const std::wstring& linkPath);

// Points the shortcut at `newTargetPath`; its arguments and every other
// property stay as they were. The new bytes are the shortcut object's own
// save, written to a temporary file beside the shortcut and renamed over it
// in one step, so that a stop at any instant leaves the old shortcut or the
// new one. The file keeps its attributes, creation time and access list.
// Nothing is written when the shortcut cannot be loaded, starts no file, is
// read-only, or the shell does not hold the new path whole (a path too long
// for it); a shortcut that is gone is never made anew. S_OK once the new
// shortcut is in place.
HRESULT RetargetLink(const std::wstring& linkPath, const std::wstring& newTargetPath);

// True for the name of a temporary file that RetargetLink makes:
// "~parlox-<process id>-<n>.tmp". One that a run finds was left by a run that
// was stopped before it could swap it in.
bool IsLeftoverName(std::wstring_view name);

// The name of a shortcut with `caption`: caption + " (64).lnk" (is64) or
// caption + ".lnk".
std::wstring LinkName(const std::wstring& caption, bool is64);

// Renames the shortcut, in its folder, to `newName`. A file that already has
// the new name is never replaced (ERROR_ALREADY_EXISTS). S_OK once renamed.
HRESULT RenameLinkTo(const std::wstring& linkPath, const std::wstring& newName);
