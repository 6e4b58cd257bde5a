#pragma once
// Operations on one shortcut file (.lnk), through the shell's shortcut object
// and plain file calls. COM must be initialised on the calling thread.

#include "platform/HeldFolder.h"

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

// Everything of a shortcut beside its target and its name: two shortcuts of
// a tool that agree in these and in their arguments are copies of one
// another, whichever language's build each starts.
struct LinkDetails {
    std::wstring workingFolder;
    std::wstring iconPath;
    int iconIndex = 0;
    int showCommand = 0;
    WORD hotkey = 0;
    std::wstring description;
    bool operator==(const LinkDetails&) const = default;
};

// What reading a shortcut file gave.
struct LinkReading {
    // S_OK, or why the target could not be read whole: a text longer than the
    // shell hands over whole fails with ERROR_INSUFFICIENT_BUFFER, a target
    // path that is no full path (none at all, or what the shell keeps of a
    // path too long for it) with ERROR_BAD_PATHNAME, so that no caller ever
    // works from a cut target.
    HRESULT result = E_FAIL;
    LinkTargetParts target;    // only with S_OK
    LinkDetails details;       // only with S_OK
    DWORD names = 1;           // how many names (hard links) the file has
    platform::FileRecord file; // the file as it was read: which one, its stamp
};

// Reads the entry `name` of the held `folder`, never following a link (a
// link or other reparse point is not read).
LinkReading ReadLink(const platform::HeldFolder& folder, const std::wstring& name);
// The same for the shortcut `linkPath`, its folder opened as a HeldFolder.
LinkReading ReadLink(const std::wstring& linkPath);

// Points the shortcut at `newTargetPath`; its arguments and every other
// property stay as they were. The new bytes are the shortcut object's own
// save of the bytes read, put in the file's place by platform::ReplaceWholeFile:
// a stop at any instant leaves the old shortcut or the new one, and the file
// keeps its attributes, creation time and access list. Nothing is written
// when the shortcut cannot be loaded, starts no file, is read-only, was
// written or replaced since it was read, or the shell does not hold the new
// path whole (a path too long for it); a shortcut that is gone is never made
// anew. S_OK once the new shortcut is in place.
HRESULT RetargetLink(const std::wstring& linkPath, const std::wstring& newTargetPath);

// The same for the entry `name` of the held `folder`, and only while it is
// the file of `read` (its file ID on its volume, its size and last write):
// any other file at the name is left as it is (FileChangedSinceListed).
// `after`, where given, receives the record of the new shortcut file.
HRESULT RetargetLink(const platform::HeldFolder& folder, const std::wstring& name, const std::wstring& newTargetPath,
                     const platform::FileRecord& read, platform::FileRecord* after);

// The name of a shortcut with `caption`: caption + " (64).lnk" (is64) or
// caption + ".lnk".
std::wstring LinkName(const std::wstring& caption, bool is64);

// Renames the shortcut, in its folder, to `newName`, through a handle on the
// shortcut itself: a folder or link put in its place is never renamed
// (ERROR_BAD_FILE_TYPE). A file that already has the new name is never
// replaced (ERROR_ALREADY_EXISTS). S_OK once renamed.
HRESULT RenameLinkTo(const std::wstring& linkPath, const std::wstring& newName);

// The same for the entry `name` of the held `folder`, renamed there, and only
// while it is the file of `read` (FileChangedSinceListed otherwise).
HRESULT RenameLinkTo(const platform::HeldFolder& folder, const std::wstring& name, const std::wstring& newName,
                     const platform::FileRecord& read);
