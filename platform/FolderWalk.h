#pragma once
// Opening a path's folders from its root down, each one relative to the one
// above it and without following a link: what a name means can then not
// change between the check of a folder and the open of what is in it. The
// log's path and the managed folders are opened this way.

#include "platform/Handles.h"

#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

namespace platform {

// The platform's open of a name relative to an open folder
// (NtCreateFile with a RootDirectory), which Win32 does not offer, and its
// rename of an open file to a name in an open folder (NtSetInformationFile:
// the Win32 call with FILE_RENAME_INFO.RootDirectory is not honoured by every
// platform the program is tested on). Both come from ntdll.dll, a known DLL.
class RelativeOpener {
public:
    RelativeOpener();

    bool Usable() const { return m_create != nullptr && m_setInformation != nullptr && m_toWin32 != nullptr; }

    // Opens `name`, one component, in `folder` without following a link;
    // `disposition`, `options` and `attributes` as the platform's call takes
    // them; `security`, where given, is a new file's owner and access list.
    // `folder` null: `name` is a whole NT path.
    HRESULT Open(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                 ULONG options, FileHandle& opened, ULONG attributes = FILE_ATTRIBUTE_NORMAL,
                 PSECURITY_DESCRIPTOR security = nullptr) const;

    // Renames the file open as `file` (with DELETE access) to `name`, one
    // component, in the open folder `folder`; a file of that name is
    // replaced only when `replace` says so.
    HRESULT Rename(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) const;

private:
    using CreateFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                  ULONG, ULONG, ULONG, PVOID, ULONG);
    using SetInformationFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    using ToWin32Fn = ULONG(NTAPI*)(LONG);
    CreateFn m_create = nullptr;
    SetInformationFn m_setInformation = nullptr;
    ToWin32Fn m_toWin32 = nullptr;
};

// The one opener of the process.
const RelativeOpener& Opener();

// S_OK for a folder that is no link, junction or mount point (no reparse
// point of any kind), read from its open handle.
HRESULT CheckPlainFolder(HANDLE folder);

// Opens every folder of the full path `folder` (with or without its trailing
// backslash) from its root down, each one relative to the one above it and
// without following a link, and checks that none is a link, junction or
// mount point. The folders are held without delete sharing while the walk
// goes on (so that none can be removed meanwhile, nor renamed where the
// platform keeps to sharing); `held` ends with the folder itself, opened with
// `access` beside traversal and its attributes.
HRESULT WalkFromRoot(const std::wstring& folder, ACCESS_MASK access, std::vector<FileHandle>& held);

} // namespace platform
