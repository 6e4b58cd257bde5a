// Parlox.exe as the stop-at-every-write test starts it (parlox-stop.exe): the
// program's own sources, linked with the platform's write primitives wrapped
// (ld's --wrap, see tests/CMakeLists.txt), so that the process ends itself,
// as abruptly as a kill, right after its k-th write returns:
//
//   PARLOX_STOP_AFTER_WRITE=k   ends the process with status StoppedStatus
//                               once the k-th write has returned
//   PARLOX_WRITE_TRACE=FILE     appends "k kind" to FILE after each write
//                               (the test watches FILE's folder beside the
//                               managed folders: each line marks where one
//                               write's file events end)
//
// A write is each call that changes a managed folder or the registry, in the
// order the run makes them: a temporary file made in a held folder, bytes
// written to it, its attributes, times or access list set, a rename by
// handle, a removal by handle (counted as its handle closes, when the file
// goes), a close after writing (the file system tells it), and each registry
// store. The writes in folders are those through handles opened by
// HeldFolder::OpenFile from another source file: the managed folders' files,
// never the log or the machine's lock. ld wraps only references between
// object files, and a Win32 function through its import pointer (__imp_...):
// the seams are the held folder's open and rename, called from other source
// files and wrapped by their mangled names (a change of their arguments
// fails the link), and the Win32 functions the run writes and stores with,
// whose names never change.

#include "platform/HeldFolder.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdio>
#include <string>

namespace {

// The status of a process that ended itself after its k-th write: none of
// Parlox's own, also in the 8 bits a Unix parent sees of it.
constexpr UINT StoppedStatus = 250;

// The handles opened in held folders, or marked for deletion, and not closed
// yet; whether the program wrote through each (its close is then a write of
// its own). A run holds a few at a time.
struct Tracked {
    HANDLE handle = nullptr;
    bool written = false;
    bool removing = false; // marked for deletion: it goes at the close
};
Tracked tracked[64];

Tracked* Find(HANDLE handle)
{
    for (Tracked& entry : tracked) {
        if (entry.handle == handle && handle != nullptr)
            return &entry;
    }
    return nullptr;
}

Tracked& Track(HANDLE handle)
{
    if (Tracked* known = Find(handle))
        return *known;
    for (Tracked& entry : tracked) {
        if (entry.handle == nullptr) {
            entry = {handle, false, false};
            return entry;
        }
    }
    // More than the run ever holds: the stop would miss writes.
    TerminateProcess(GetCurrentProcess(), StoppedStatus + 1);
    return tracked[0];
}

unsigned long EnvironmentNumber(const wchar_t* name)
{
    wchar_t value[32] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 32);
    return length > 0 && length < 32 ? wcstoul(value, nullptr, 10) : 0;
}

} // namespace

// The seams' names as the compiler gives them (x86_64-w64-mingw32-nm), the
// same that tests/CMakeLists.txt wraps; ld calls the real function
// "__real_" and the wrapper "__wrap_" before that name.
#define OPEN_FILE                                                                                                      \
    "_ZNK8platform10HeldFolder8OpenFileERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEmmmm"                    \
    "RNS_12UniqueHandleINS_10FileTraitsEEEm"
#define RENAME "_ZNK8platform10HeldFolder6RenameEPvRKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEb"

// The real functions. A member function takes its object as its first
// argument; a Win32 function is called through its import pointer.
extern decltype(&WriteFile) RealWriteFile __asm__("__real___imp_WriteFile");
using SetFileInformationFunction = decltype(&SetFileInformationByHandle);
extern SetFileInformationFunction RealSetFileInformation __asm__("__real___imp_SetFileInformationByHandle");
extern decltype(&SetSecurityInfo) RealSetSecurityInfo __asm__("__real___imp_SetSecurityInfo");
extern decltype(&CloseHandle) RealCloseHandle __asm__("__real___imp_CloseHandle");
HRESULT RealOpenFile(const platform::HeldFolder* folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                     ULONG disposition, ULONG options, platform::FileHandle& file,
                     ULONG attributes) __asm__("__real_" OPEN_FILE);
HRESULT RealRename(const platform::HeldFolder* folder, HANDLE file, const std::wstring& newName,
                   bool replace) __asm__("__real_" RENAME);
extern decltype(&RegSetValueExW) RealRegSetValue __asm__("__real___imp_RegSetValueExW");

namespace {

// Counts one write that returned: traced, and the process ended when it is
// the k-th.
void Wrote(const char* kind)
{
    static unsigned long count = 0;
    ++count;
    wchar_t trace[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"PARLOX_WRITE_TRACE", trace, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        HANDLE file =
            CreateFileW(trace, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char line[64];
            const int size = snprintf(line, sizeof(line), "%lu %s\n", count, kind);
            DWORD written = 0;
            RealWriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
            RealCloseHandle(file);
        }
    }
    if (count == EnvironmentNumber(L"PARLOX_STOP_AFTER_WRITE"))
        TerminateProcess(GetCurrentProcess(), StoppedStatus);
}

// A write through a handle counts when it went to a file of a held folder.
void WroteThrough(HANDLE handle, BOOL ok, const char* kind)
{
    Tracked* entry = Find(handle);
    if (entry == nullptr || !ok)
        return;
    entry->written = true;
    Wrote(kind);
}

BOOL WINAPI CountedWriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    const BOOL ok = RealWriteFile(file, bytes, size, written, overlapped);
    WroteThrough(file, ok, "write");
    return ok;
}

BOOL WINAPI CountedSetFileInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS type, LPVOID information, DWORD size)
{
    const BOOL ok = RealSetFileInformation(file, type, information, size);
    if (type == FileDispositionInfo) {
        // The file goes when its last handle closes: the removal is
        // counted there. Only the run's shortcuts and leftovers are removed
        // by handle.
        if (ok && static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile)
            Track(file).removing = true;
        return ok;
    }
    WroteThrough(file, ok, type == FileBasicInfo ? "attributes" : "information");
    return ok;
}

DWORD WINAPI CountedSetSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID owner,
                                    PSID group, PACL dacl, PACL sacl)
{
    const DWORD error = RealSetSecurityInfo(object, type, which, owner, group, dacl, sacl);
    WroteThrough(object, error == ERROR_SUCCESS, "access-list");
    return error;
}

LSTATUS WINAPI CountedRegSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    // The program stores nothing in the registry but the language code.
    const LSTATUS status = RealRegSetValue(key, name, reserved, type, data, size);
    if (status == ERROR_SUCCESS)
        Wrote("store");
    return status;
}

BOOL WINAPI CountedCloseHandle(HANDLE handle)
{
    Tracked* entry = Find(handle);
    const Tracked was = entry != nullptr ? *entry : Tracked{};
    if (entry != nullptr)
        *entry = {};
    const BOOL ok = RealCloseHandle(handle);
    if (ok && was.removing)
        Wrote("remove");
    else if (ok && was.written)
        Wrote("close");
    return ok;
}

} // namespace

// The wrappers, under the names ld takes in the place of the real ones: an
// import pointer is a pointer.
extern decltype(&WriteFile) const WrapWriteFile __asm__("__wrap___imp_WriteFile");
const decltype(&WriteFile) WrapWriteFile = CountedWriteFile;
extern const SetFileInformationFunction WrapSetFileInformation __asm__("__wrap___imp_SetFileInformationByHandle");
const SetFileInformationFunction WrapSetFileInformation = CountedSetFileInformation;
extern decltype(&SetSecurityInfo) const WrapSetSecurityInfo __asm__("__wrap___imp_SetSecurityInfo");
const decltype(&SetSecurityInfo) WrapSetSecurityInfo = CountedSetSecurityInfo;
extern decltype(&CloseHandle) const WrapCloseHandle __asm__("__wrap___imp_CloseHandle");
const decltype(&CloseHandle) WrapCloseHandle = CountedCloseHandle;
extern decltype(&RegSetValueExW) const WrapRegSetValue __asm__("__wrap___imp_RegSetValueExW");
const decltype(&RegSetValueExW) WrapRegSetValue = CountedRegSetValue;

HRESULT WrapOpenFile(const platform::HeldFolder* folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                     ULONG disposition, ULONG options, platform::FileHandle& file,
                     ULONG attributes) __asm__("__wrap_" OPEN_FILE);
HRESULT WrapOpenFile(const platform::HeldFolder* folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                     ULONG disposition, ULONG options, platform::FileHandle& file, ULONG attributes)
{
    const HRESULT hr = RealOpenFile(folder, name, access, share, disposition, options, file, attributes);
    if (SUCCEEDED(hr)) {
        Track(file.Get());
        if (disposition == FILE_CREATE)
            Wrote("create");
    }
    return hr;
}

HRESULT WrapRename(const platform::HeldFolder* folder, HANDLE file, const std::wstring& newName,
                   bool replace) __asm__("__wrap_" RENAME);
HRESULT WrapRename(const platform::HeldFolder* folder, HANDLE file, const std::wstring& newName, bool replace)
{
    const HRESULT hr = RealRename(folder, file, newName, replace);
    if (SUCCEEDED(hr))
        Wrote("rename");
    return hr;
}
