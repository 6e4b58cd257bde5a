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
    LinkTargetParts target; // only with S_OK
    LinkDetails details;    // only with S_OK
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
// was stopped before it could swap it in, or belongs to a run under way on
// another machine that shares the folder.
bool IsLeftoverName(std::wstring_view name);

// How long a temporary file lives at most in a run that is not stopped: the
// moments between its creation and its rename. One older than this is a
// leftover whatever machine made it.
constexpr ULONGLONG LeftoverAgeMs = 15ULL * 60 * 1000;

// A file as a listing saw it: a removal takes only the file that was judged.
struct FileStamp {
    ULONGLONG size = 0;
    ULONGLONG lastWrite = 0; // FILETIME units
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const WIN32_FIND_DATAW& found);

// What RemoveFileAsListed answers for a file that changed since it was
// listed (the platform's E_CHANGED_STATE, which not every SDK names).
constexpr HRESULT FileChangedSinceListed = static_cast<HRESULT>(0x8000000CL);

// Removes the file `path` when it is still the plain file of `stamp`, with
// one name and not read-only: checked and removed through one handle, so
// that nothing put in its place meanwhile is removed. S_OK once removed.
HRESULT RemoveFileAsListed(const std::wstring& path, const FileStamp& stamp);

// True for a full path on a local fixed drive ("C:\\..." where C: is a fixed
// disk). A share, a mapped network drive, a removable or optical drive, or
// any other form is not: a run never touches what such a path names, since
// as SYSTEM even a look at a share logs the computer on to its host.
bool IsOnLocalFixedDrive(const std::wstring& path);

// How many names (hard links) the file `path` has, read without following a
// link; 0 when it cannot be opened.
DWORD NameCount(const std::wstring& path);

// The name of a shortcut with `caption`: caption + " (64).lnk" (is64) or
// caption + ".lnk".
std::wstring LinkName(const std::wstring& caption, bool is64);

// Renames the shortcut, in its folder, to `newName`, through a handle on the
// shortcut itself: a folder or link put in its place is never renamed
// (ERROR_BAD_FILE_TYPE). A file that already has the new name is never
// replaced (ERROR_ALREADY_EXISTS). S_OK once renamed.
HRESULT RenameLinkTo(const std::wstring& linkPath, const std::wstring& newName);
