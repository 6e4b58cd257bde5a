#pragma once
// A folder the run works in, opened once from its drive's root without
// following a link anywhere on its path, checked to be on a local fixed
// drive, and held: listing it, opening, creating, renaming and removing its
// files all go relative to that one handle, so that nothing put at its path
// meanwhile (another folder, a junction, a link) is ever touched.

#include "platform/FileEntry.h"
#include "platform/Handles.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// What HeldFolder::Open answers for a folder that is not on a local fixed
// drive (a share, a mapped network drive, a removable or optical drive).
constexpr HRESULT NotOnLocalFixedDrive = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

class HeldFolder {
public:
    HeldFolder() = default;

    // Opens the folder `path` (a full path, with or without its trailing
    // backslash). A folder whose path is not on a local fixed drive is not
    // opened at all (NotOnLocalFixedDrive: as SYSTEM even a look at a share
    // logs the computer on to its host); one whose volume says it is remote
    // or removable is let go again (NotOnLocalFixedDrive too). A link,
    // junction or mount point anywhere on the path refuses it. The folder is
    // held without delete sharing until this object goes. S_OK once held.
    HRESULT Open(const std::wstring& path);

    bool IsOpen() const { return static_cast<bool>(m_folder); }
    HANDLE Handle() const { return m_folder.Get(); }
    // The path it was opened by, ending in "\".
    const std::wstring& Path() const { return m_path; }
    const FileIdentity& Identity() const { return m_identity; }

    // True while the folder's path, walked again from its root, still leads
    // to this folder: false once it was renamed, removed or put elsewhere and
    // another folder (or a link) is at its path.
    bool StillAtItsPath() const;

    // One entry as the listing gives it.
    struct Item {
        std::wstring name;
        DWORD attributes = 0;
        FileStamp stamp;
    };
    // Every entry but "." and "..", in the order the platform gives them.
    HRESULT List(std::vector<Item>& items) const;

    // Opens `name`, one component, in the folder, never following a link;
    // `disposition`, `options` and `attributes` as NtCreateFile takes them.
    HRESULT OpenFile(const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options,
                     FileHandle& file, ULONG attributes = FILE_ATTRIBUTE_NORMAL) const;

    // Opens the entry `name` itself for `access` beside reading its
    // attributes, sharing `share`, and reads its record.
    HRESULT Inspect(const std::wstring& name, ACCESS_MASK access, ULONG share, FileHandle& file,
                    FileRecord& record) const;

    // Renames the file open as `file` (with DELETE access) to `newName` in
    // this folder; a file of that name is replaced only when `replace` says
    // so. The rename acts on that file, whatever is at its old name now.
    HRESULT Rename(HANDLE file, const std::wstring& newName, bool replace) const;

private:
    FileHandle m_folder;
    std::wstring m_path;
    FileIdentity m_identity;
};

// Removes the entry `name` of `folder` only when it is still the file of
// `read` (the same file, its size and last write unchanged), a plain file
// with one name and not read-only: checked and removed through one handle.
// S_OK once removed; FileChangedSinceListed for any other file at the name;
// a sharing violation where another program holds it open without delete
// sharing.
HRESULT RemoveFileAsRead(const HeldFolder& folder, const std::wstring& name, const FileRecord& read);

} // namespace platform
