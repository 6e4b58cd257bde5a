#pragma once
// A file's bytes as one piece: read at once, and replaced in one step, so
// that a stop at any instant leaves the old bytes or the new ones. The
// replace leaves a hidden temporary file only when a stop comes between its
// creation and its rename; these leftovers are named here for whoever
// tidies a folder up.

#include "platform/FileEntry.h"
#include "platform/HeldFolder.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// What reading a file whole gave.
struct WholeFile {
    std::string bytes;
    DWORD names = 1;   // how many names (hard links) the file has
    FileStamp stamp;   // the file as it was read, for ReplaceWholeFile
    FileRecord record; // which file it was, with the same stamp and names
};

// Reads the entry `name` of `folder` whole into `file`, through one handle
// opened on the entry itself: a link or other reparse point, which would
// lead elsewhere, is not read (ERROR_BAD_FILE_TYPE), nor a folder. A file
// larger than `largest` bytes is not read (ERROR_BAD_FORMAT): it is none of
// what the caller reads.
HRESULT ReadWholeFile(const HeldFolder& folder, const std::wstring& name, ULONGLONG largest, WholeFile& file);
// The same for the file `path`, its folder opened as a HeldFolder.
HRESULT ReadWholeFile(const std::wstring& path, ULONGLONG largest, WholeFile& file);

// Puts `bytes` in the place of the file `path`, whole or not at all. They
// are written and flushed to a hidden temporary file beside it
// ("~parlox-<process id>-<n>.tmp"), which takes over the file's attributes,
// creation time and access list and is then renamed over it in one step,
// through its own handle, so that nothing put at the temporary file's name
// meanwhile can take the file's place.
//
// Only the file that was read is replaced: `path` must be, before the write
// and again just before the rename, the plain file of `read` (what
// ReadWholeFile gave), not read-only. A file written or replaced since is
// left as it is (FileChangedSinceListed); one that is read-only, or has
// become a folder or a link, too (E_ACCESSDENIED); a file that is gone is
// never made anew. The temporary file goes again on every failure. S_OK once
// the new bytes are in place.
HRESULT ReplaceWholeFile(const std::wstring& path, const std::string& bytes, const FileStamp& read);

// The same for the entry `name` of `folder`, all of it relative to the held
// folder: the temporary file is made in it and renamed there over `name`.
// Only the file of `read` (the same file ID on the same volume, its size and
// last write unchanged) is replaced. `after`, where given, receives the
// record of the new file once it stands at `name`.
HRESULT ReplaceWholeFile(const HeldFolder& folder, const std::wstring& name, const std::string& bytes,
                         const FileRecord& read, FileRecord* after = nullptr);

// True for the name of a temporary file that ReplaceWholeFile makes:
// "~parlox-<process id>-<n>.tmp". One that a run finds was left by a run that
// was stopped before it could swap it in, or belongs to a run under way on
// another machine that shares the folder.
bool IsLeftoverName(std::wstring_view name);

// How long a temporary file lives at most in a run that is not stopped: the
// moments between its creation and its rename. One older than this is a
// leftover whatever machine made it.
constexpr ULONGLONG LeftoverAgeMs = 15ULL * 60 * 1000;

// True for a temporary file of `stamp` written less than LeftoverAgeMs ago,
// or later than now (a clock set back): it may be a run's under way, on this
// machine or another that shares the folder, and stays.
bool IsYoungLeftover(const FileStamp& stamp);

} // namespace platform
