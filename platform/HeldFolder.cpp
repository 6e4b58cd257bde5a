#include "platform/HeldFolder.h"

#include "platform/Error.h"
#include "platform/FolderWalk.h"
#include "platform/Paths.h"

#include <winternl.h>

#include <cstring>

namespace platform {

namespace {

// The volume a handle's file lies on, as the platform's file system tells
// it (FILE_FS_DEVICE_INFORMATION), which the drive table cannot fake.
struct DeviceInformation {
    ULONG deviceType;
    ULONG characteristics;
};
constexpr ULONG FileFsDeviceInformationClass = 4;
constexpr ULONG DeviceTypeDisk = 0x07;           // FILE_DEVICE_DISK
constexpr ULONG DeviceTypeDiskFileSystem = 0x08; // FILE_DEVICE_DISK_FILE_SYSTEM
constexpr ULONG RemovableMedia = 0x01;           // FILE_REMOVABLE_MEDIA
constexpr ULONG RemoteDevice = 0x10;             // FILE_REMOTE_DEVICE

// True unless the volume of `file` says it is remote or removable. Where the
// platform cannot tell, the drive table's answer stands.
bool VolumeIsLocalFixed(HANDLE file)
{
    using QueryFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query =
        ntdll == nullptr
            ? nullptr
            : reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    if (query == nullptr)
        return true;
    DeviceInformation device{};
    IO_STATUS_BLOCK io{};
    if (query(file, &io, &device, sizeof(device), FileFsDeviceInformationClass) < 0)
        return true;
    if ((device.characteristics & (RemovableMedia | RemoteDevice)) != 0)
        return false;
    return device.deviceType == DeviceTypeDisk || device.deviceType == DeviceTypeDiskFileSystem;
}

} // namespace

HRESULT HeldFolder::Open(const std::wstring& path)
{
    m_folder.Reset();
    m_path = WithTrailingBackslash(path);
    // The drive table first: nothing is asked of a share or a drive that is
    // not fixed.
    if (!IsOnLocalFixedDrive(m_path))
        return NotOnLocalFixedDrive;
    std::vector<FileHandle> walked;
    // Listing is all the handle needs: what may be made, renamed or removed
    // in the folder its access list decides, each time.
    HRESULT hr = WalkFromRoot(m_path, FILE_LIST_DIRECTORY, walked);
    if (FAILED(hr))
        return hr;
    FileHandle folder = std::move(walked.back());
    if (!VolumeIsLocalFixed(folder.Get()))
        return NotOnLocalFixedDrive;
    hr = IdentityOf(folder.Get(), m_identity);
    if (FAILED(hr))
        return hr;
    m_folder = std::move(folder);
    return S_OK;
}

bool HeldFolder::StillAtItsPath() const
{
    std::vector<FileHandle> walked;
    FileIdentity now;
    return m_folder && SUCCEEDED(WalkFromRoot(m_path, 0, walked)) && SUCCEEDED(IdentityOf(walked.back().Get(), now)) &&
           now == m_identity;
}

HRESULT HeldFolder::List(std::vector<Item>& items) const
{
    items.clear();
    // Large enough for a few hundred entries a call; a folder's listing
    // takes as many calls as it needs.
    std::vector<LONGLONG> buffer(8192);
    FILE_INFO_BY_HANDLE_CLASS which = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(m_folder.Get(), which, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? S_OK : HRESULT_FROM_WIN32(error);
        }
        which = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const BYTE*>(buffer.data());
        for (size_t at = 0;;) {
            const auto* entry =
                reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at); // NOLINT: the platform's record
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                items.push_back({std::move(name),
                                 entry->FileAttributes,
                                 {static_cast<ULONGLONG>(entry->EndOfFile.QuadPart),
                                  static_cast<ULONGLONG>(entry->LastWriteTime.QuadPart)}});
            if (entry->NextEntryOffset == 0)
                break;
            at += entry->NextEntryOffset;
        }
    }
}

HRESULT HeldFolder::OpenFile(const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                             ULONG options, FileHandle& file, ULONG attributes) const
{
    // One component, never a path: a name with a backslash would leave the
    // folder.
    if (!m_folder || name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..")
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    return Opener().Open(m_folder.Get(), name, access, share, disposition, options, file, attributes);
}

HRESULT HeldFolder::Inspect(const std::wstring& name, ACCESS_MASK access, ULONG share, FileHandle& file,
                            FileRecord& record) const
{
    const HRESULT hr = OpenFile(name, access | FILE_READ_ATTRIBUTES, share, FILE_OPEN, 0, file);
    return FAILED(hr) ? hr : ReadRecord(file.Get(), record);
}

HRESULT HeldFolder::Rename(HANDLE file, const std::wstring& newName, bool replace) const
{
    if (!m_folder || newName.empty() || newName.find_first_of(L"\\/:") != std::wstring::npos)
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    return Opener().Rename(file, m_folder.Get(), newName, replace);
}

HRESULT RemoveFileAsRead(const HeldFolder& folder, const std::wstring& name, const FileRecord& read)
{
    FileHandle file;
    FileRecord now;
    const HRESULT hr = folder.Inspect(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file, now);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return FileChangedSinceListed;
    if (FAILED(hr))
        return hr;
    if (!now.IsSameFileUnchanged(read))
        return FileChangedSinceListed;
    if (!now.IsPlainFileWithOneName() || now.IsReadOnly())
        return E_ACCESSDENIED;
    return DeleteByHandle(file.Get());
}

} // namespace platform
