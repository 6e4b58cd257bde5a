#pragma once
// Operations on one shortcut file (.lnk), through the shell's shortcut object
// and plain file calls. COM must be initialised on the calling thread.

#include "platform/HeldFolder.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// What a shortcut file holds beside its target, read from its bytes as the
// shell link format lays them out, so that nothing the shell's object drops
// on loading or saving goes unseen (Wine's drops the show state, the link
// flags it does not know and every extra data block). Left out: what follows
// from the target alone (the item list, the link information, the relative
// path, the target's attributes, times and size, and the blocks that track
// or name the target: tracker, special and known folder, item list), which
// a re-target makes anew.
struct LinkLayout {
    bool whole = false; // the bytes parse as a shortcut, to their end
    DWORD flags = 0;    // the link flags (run as administrator among them), the target's own left out
    int iconIndex = 0;
    int showCommand = 0;
    WORD hotkey = 0;
    // The description, working folder, arguments and icon location, each
    // as its bytes (empty where the flags say there is none).
    std::vector<std::string> strings;
    // Every other extra data block, whole: its signature and its bytes
    // (environment-variable target and icon, property store with the
    // AppUserModelID, console, shim, installer data, and any unknown one).
    // Bytes after the last block count as a block of signature 0.
    std::vector<std::pair<DWORD, std::string>> blocks;
    bool operator==(const LinkLayout&) const = default;
};

// The layout of the shortcut file `bytes`.
LinkLayout ReadLayout(std::string_view bytes);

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
    std::string bytes;         // the file as read, only with S_OK
    LinkLayout layout;         // of those bytes
};

// Reads the entry `name` of the held `folder`, never following a link (a
// link or other reparse point is not read).
LinkReading ReadLink(const platform::HeldFolder& folder, const std::wstring& name);
// The same for the shortcut `linkPath`, its folder opened as a HeldFolder.
LinkReading ReadLink(const std::wstring& linkPath);

// True when the shortcuts `a` and `b` are the same in everything their files
// hold once both start `path`: their layouts are equal, and so are the
// layouts of the bytes the shell's object saves of each after it is pointed
// at `path` (what the shell itself makes of the target is left out there
// too: its item list carries the access times of the target's folders).
// Only then is one a plain copy of the other: the run would leave the one it
// keeps as the other is, under another name.
bool SameOnceBothStart(const LinkReading& a, const LinkReading& b, const std::wstring& path);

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
