/*
 * Reads a file's identity, size, last write and attributes through its own handle. It removes a
 * file only after checking, through that same handle, that it is still the plain, single-named
 * file a listing stamped. OpenEntry opens an entry without following links, and RemoveFileAsListed
 * builds on it and on DeleteByHandle.
 */
#include "platform/FileEntry.h"

#include "platform/Error.h"

#include <cstring>

namespace platform {

FileStamp StampOf(const WIN32_FIND_DATAW& found)
{
    // Joins the listing's two 32-bit halves: a high part of 1 and a low part of 16 give a size of
    // 4294967312.
    return {(static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
            (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime};
}

bool FileRecord::IsPlainFileWithOneName() const { return platform::IsPlainFileWithOneName(attributes, names); }

HRESULT IdentityOf(HANDLE file, FileIdentity& identity)
{
    FileIdInformation id{};
    if (!GetFileInformationByHandleEx(file, FileIdInfoClass, &id, sizeof(id)))
        return LastError();
    identity.volume = id.volumeSerialNumber;
    memcpy(identity.id, id.fileId, sizeof(identity.id));
    return S_OK;
}

HRESULT ReadRecord(HANDLE file, FileRecord& record)
{
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic)) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
        return LastError();
    // The identity comes from a query of its own. A failure there leaves the stamp, attributes and
    // names unset.
    const HRESULT hr = IdentityOf(file, record.identity);
    if (FAILED(hr))
        return hr;
    record.stamp = {static_cast<ULONGLONG>(standard.EndOfFile.QuadPart),
                    static_cast<ULONGLONG>(basic.LastWriteTime.QuadPart)};
    record.attributes = basic.FileAttributes;
    record.names = standard.NumberOfLinks;
    return S_OK;
}

OpenedEntry OpenEntry(const std::wstring& path, DWORD access)
{
    OpenedEntry entry;
    // FILE_READ_ATTRIBUTES is always added because the two queries below need it. Sharing read,
    // write and delete lets the other handles open on the file keep working.
    entry.file = FileHandle(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // Any failing step sets result from the last error. The handle may still be held in that case,
    // so callers test result, not the handle.
    if (!entry.file ||
        !GetFileInformationByHandleEx(entry.file.Get(), FileBasicInfo, &entry.basic, sizeof(entry.basic)) ||
        !GetFileInformationByHandleEx(entry.file.Get(), FileStandardInfo, &entry.standard, sizeof(entry.standard)))
        entry.result = LastError();
    else
        entry.result = S_OK;
    return entry;
}

bool IsExistingFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HRESULT DeleteByHandle(HANDLE file)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    // Marks the file for deletion; it goes once the last handle on it closes.
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) ? S_OK
                                                                                                    : LastError();
}

HRESULT RemoveFileAsListed(const std::wstring& path, const FileStamp& stamp)
{
    const OpenedEntry entry = OpenEntry(path, DELETE);
    if (FAILED(entry.result))
        return entry.result;
    // This is checked before the stamp, so a link or a read-only file gives access denied even
    // when it is unchanged.
    if (!entry.IsPlainFileWithOneName() || entry.IsReadOnly())
        return E_ACCESSDENIED;
    if (entry.Stamp() != stamp)
        return FileChangedSinceListed;
    return DeleteByHandle(entry.file.Get());
}

} // namespace platform
