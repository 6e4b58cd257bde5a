#pragma once
// One entry of a folder, opened as itself (never what a link leads to) and
// judged, renamed or removed through that one handle, so that nothing put at
// its name meanwhile is acted on.

#include "platform/Handles.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace platform {

// True for the attributes of an ordinary file: not a folder, and not a link
// or other reparse point, whose rewriting would change a file somewhere else.
inline bool IsPlainFile(DWORD attributes)
{
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// True for a plain file with no other name (hard link): writing it changes
// what the other names show too, and removing it would leave them. What a
// caller asks beside this (not read-only, say) it asks itself.
inline bool IsPlainFileWithOneName(DWORD attributes, DWORD names) { return IsPlainFile(attributes) && names == 1; }

// A file as a listing or a reading saw it: an operation that comes later
// takes only the file that was judged.
struct FileStamp {
    ULONGLONG size = 0;
    ULONGLONG lastWrite = 0; // FILETIME units
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const WIN32_FIND_DATAW& found);

// Which file a handle is open on: its volume's serial number and its file
// ID there, as the platform gives them (FILE_ID_INFO). A file put in
// another's place, however like it in name, size and times, has another.
struct FileIdentity {
    ULONGLONG volume = 0;
    BYTE id[16] = {}; // FILE_ID_128
    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && memcmp(id, other.id, sizeof(id)) == 0;
    }
};

// The platform's FILE_ID_INFO and its class for GetFileInformationByHandleEx,
// which the headers name only for Windows 8 and later (Parlox builds for the
// Windows 7 headers; it runs on Windows 10 and 11).
struct FileIdInformation {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};
constexpr auto FileIdInfoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

// The identity of the file open as `file` (with FILE_READ_ATTRIBUTES).
HRESULT IdentityOf(HANDLE file, FileIdentity& identity);

// A file as it was read through a handle: which file it is, its size and
// last write, its attributes and how many names it has. A later removal,
// rename or replace goes only to the file of the same identity and stamp.
struct FileRecord {
    FileIdentity identity;
    FileStamp stamp;
    DWORD attributes = 0;
    DWORD names = 0;

    bool IsSameFileUnchanged(const FileRecord& other) const
    {
        return identity == other.identity && stamp == other.stamp;
    }
    bool IsPlainFileWithOneName() const;
    bool IsReadOnly() const { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
};

// Reads the record of the file open as `file` (with FILE_READ_ATTRIBUTES).
HRESULT ReadRecord(HANDLE file, FileRecord& record);

// What an operation answers for a file that changed since it was listed or
// read (the platform's E_CHANGED_STATE, which not every SDK names).
constexpr HRESULT FileChangedSinceListed = static_cast<HRESULT>(0x8000000CL);

// An entry opened by OpenEntry, with its attributes and times, its size and
// how many names it has, as read through that handle.
struct OpenedEntry {
    FileHandle file;
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    HRESULT result = E_FAIL; // S_OK once opened and read

    bool IsPlainFile() const { return platform::IsPlainFile(basic.FileAttributes); }
    bool IsReadOnly() const { return (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0; }
    bool IsPlainFileWithOneName() const
    {
        return platform::IsPlainFileWithOneName(basic.FileAttributes, standard.NumberOfLinks);
    }
    FileStamp Stamp() const
    {
        return {static_cast<ULONGLONG>(standard.EndOfFile.QuadPart),
                static_cast<ULONGLONG>(basic.LastWriteTime.QuadPart)};
    }
};

// Opens `path` itself, never a file a link leads to, for `access` beside
// reading its attributes, and reads what OpenedEntry holds; the other
// handles open on it keep working.
OpenedEntry OpenEntry(const std::wstring& path, DWORD access);

// True for a path that names a file (not a folder) that is there now.
bool IsExistingFile(const std::wstring& path);

// Deletes the file open as `file` (with DELETE access).
HRESULT DeleteByHandle(HANDLE file);

// Removes the file `path` when it is still the plain file of `stamp`, with
// one name and not read-only: checked and removed through one handle, so
// that nothing put in its place meanwhile is removed. S_OK once removed;
// FileChangedSinceListed for a file written since.
HRESULT RemoveFileAsListed(const std::wstring& path, const FileStamp& stamp);

} // namespace platform
