/*
 * Builds and inspects the test environment for the program under test: registry keys and values
 * under HKEY_LOCAL_MACHINE in a chosen view, files, folders and shell shortcuts, child processes,
 * and a sample installation with its expected localized captions. Setup failures throw
 * std::runtime_error through Check and CheckHr, so a test stops at the first broken step.
 * InstallSample writes the registry code, empty program files and every shortcut from
 * SampleShortcuts through RepairSample, and RemoveSample undoes it. ChangeShortcut edits a
 * shortcut through the shell's link object and falls back to patching the file's bytes when the
 * object does not keep the change. COM must be initialized on the calling thread before any
 * shortcut helper runs, since each one creates a shell link through CoCreateInstance.
 */
#include "Fixtures.h"

#include "platform/FolderEntries.h"

#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using Microsoft::WRL::ComPtr;

namespace fixture {

namespace {

// Throws a runtime_error whose message starts with "fixture: " when ok is false; every setup step
// reports failure this way rather than returning a status.
void Check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("fixture: " + what);
}

// Like Check, but for COM and shell calls: the HRESULT is appended as eight hex digits, so E_FAIL
// shows as 0x80004005.
void CheckHr(HRESULT hr, const std::string& what)
{
    if (FAILED(hr)) {
        // Sixteen chars hold the eight digits and the terminator.
        char code[16];
        wsprintfA(code, "%08lx", static_cast<unsigned long>(hr));
        throw std::runtime_error("fixture: " + what + " failed with 0x" + code);
    }
}

// Path or name in UTF-8 for the exception messages built with Check.
std::string Name(const std::wstring& path) { return ToUtf8(path); }

} // namespace

// Converts with the usual two calls: the first, with no buffer, returns the needed byte count, and
// the second fills a string of exactly that size, so the result has no trailing null.
std::string ToUtf8(std::wstring_view text)
{
    // Empty input returns before the size query, which would fail on a zero length.
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Reads a log file as UTF-8 and splits it into lines; a missing file gives no lines rather than an
// error.
std::vector<std::wstring> LogLines(const std::wstring& path)
{
    if (!Exists(path))
        return {};
    std::string bytes = ReadFile(path);
    // A leading UTF-8 byte order mark is dropped so it does not become the first character of the
    // first line.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    std::vector<std::wstring> lines;
    // Only text ending in CRLF forms a line: for "a\r\nb" one line "a" is returned and the
    // unterminated "b" is left out.
    for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Turns each <U+XXXX> escape (four to six uppercase hex digits closed by '>') into its UTF-16 form
// and copies all other characters as they are; any malformed escape makes the whole result
// nullopt.
std::optional<std::wstring> Unescaped(std::wstring_view text)
{
    std::wstring plain;
    for (size_t at = 0; at < text.size();) {
        // An escape opens at '<' followed by 'U' or 'u' and '+'. The lowercase 'u' is matched here
        // only so that the check below rejects it instead of passing it through as plain text.
        const bool opens = text.size() - at >= 3 && text[at] == L'<' &&
                           (text[at + 1] == L'U' || text[at + 1] == L'u') && text[at + 2] == L'+';
        if (!opens) {
            plain += text[at++];
            continue;
        }
        size_t digits = 0;
        unsigned long point = 0;
        // Reads at most six hex digits and stops at the first other character. Because break skips
        // the increment, digits counts only the digits read. Lowercase a to f are not digits here.
        for (size_t i = at + 3; i < text.size() && digits < 6; ++i, ++digits) {
            const wchar_t c = text[i];
            if (c >= L'0' && c <= L'9')
                point = point * 16 + static_cast<unsigned long>(c - L'0');
            else if (c >= L'A' && c <= L'F')
                point = point * 16 + static_cast<unsigned long>(c - L'A' + 10);
            else
                break;
        }
        const size_t close = at + 3 + digits;
        // Rejects a lowercase 'u', fewer than four digits, a seventh digit or a missing '>' (close
        // then points at a non-'>' or past the end), and points above U+10FFFF. close is
        // bounds-checked before text[close] is read.
        if (text[at + 1] != L'U' || digits < 4 || close >= text.size() || text[close] != L'>' || point > 0x10FFFF)
            return std::nullopt;
        // Points above 0xFFFF become a surrogate pair: <U+1F600> gives 0x1F600 - 0x10000 = 0xF600,
        // a high unit of 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 = 0xDE00.
        if (point > 0xFFFF) {
            plain += static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
            plain += static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            plain += static_cast<wchar_t>(point);
        }
        // Continues after the '>'.
        at = close + 1;
    }
    return plain;
}

// Returns each log line's text with the timestamp, computer and process fields removed, and throws
// on a line without them.
std::vector<std::wstring> LogTexts(const std::wstring& path)
{
    std::vector<std::wstring> texts;
    for (const std::wstring& line : LogLines(path)) {
        // "2026-12-16T19:47:14.123+01:00 COMPUTER 4711 text"
        const size_t computer = line.find(L' ');
        // Each search runs only if the previous space was found, so npos carries through and fails
        // the check below.
        const size_t process = computer == std::wstring::npos ? computer : line.find(L' ', computer + 1);
        const size_t rest = process == std::wstring::npos ? process : line.find(L' ', process + 1);
        // The first space must sit at index 29, the width of the timestamp in the example above,
        // so a line with another time form or a missing field throws.
        Check(computer == 29 && rest != std::wstring::npos, "log line without its beginning: " + ToUtf8(line));
        texts.push_back(line.substr(rest + 1));
    }
    return texts;
}

// --- registry -------------------------------------------------------------

void CreateKey(REGSAM view, const std::wstring& path)
{
    // Creates the key and any missing parents, or opens it when it exists, in the registry view
    // given by view. The handle is needed only to close it.
    HKEY key = nullptr;
    Check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                          nullptr) == ERROR_SUCCESS,
          "create key " + Name(path));
    RegCloseKey(key);
}

// Removes the key with all its subkeys and values. A key that cannot be opened, whether missing or
// locked, is left alone without error.
void DeleteKey(REGSAM view, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    // RegDeleteTreeW with no subkey name empties the open key but leaves the key itself, which is
    // then deleted by path in the same view.
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
}

// True when the key opens for reading. A key that exists but denies read access counts as absent
// here, unlike in KeyGone.
bool KeyExists(REGSAM view, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// True only when the open reports the key as not found. Success or any other error, such as access
// denied on a key whose access list grants nothing, counts as still present, so KeyExists and
// KeyGone are not opposites.
bool KeyGone(REGSAM view, const std::wstring& path)
{
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC | view, &key);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    return status == ERROR_FILE_NOT_FOUND;
}

// Reads a value's type and raw bytes. A missing key, a missing value or a failed read all give
// nullopt.
std::optional<RawValue> ReadValue(REGSAM view, const std::wstring& name, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return std::nullopt;
    RawValue value;
    DWORD size = 0;
    // The first call, with no buffer, learns the type and the byte size; the second reads into a
    // buffer of that size.
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.bytes.resize(size);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
        // Shrinks to the size the second call reports, which can be less than the first.
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Writes the type and bytes as given, creating or replacing the value. The key must already exist,
// or Check throws.
void WriteValue(REGSAM view, const RawValue& value, const std::wstring& name, const std::wstring& path)
{
    HKEY key = nullptr;
    Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | view, &key) == ERROR_SUCCESS,
          "open key " + Name(path));
    const LSTATUS status =
        RegSetValueExW(key, name.c_str(), 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    RegCloseKey(key);
    Check(status == ERROR_SUCCESS, "write value " + Name(name));
}

// Builds a REG_SZ value from the string's UTF-16 units plus the terminating null, so "en" gives 3
// units and 6 bytes.
RawValue TextValue(const std::wstring& text)
{
    RawValue value{REG_SZ, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    value.bytes.assign(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    return value;
}

namespace {
// Replaces the key's access list: an empty one grants nothing to anyone, none
// at all grants everything to everyone.
void SetKeyAccessList(REGSAM view, const std::wstring& path, bool grantNothing)
{
    // Opening with WRITE_DAC alone is enough to replace the access list.
    HKEY key = nullptr;
    Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC | view, &key) == ERROR_SUCCESS,
          "open key for its security " + Name(path));
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ACL acl;
    // An ACL sized to just its header holds no entries.
    InitializeAcl(&acl, sizeof(acl), ACL_REVISION);
    // TRUE marks a DACL as present. With nullptr it is the null list, and with acl it is the empty
    // one.
    SetSecurityDescriptorDacl(&sd, TRUE, grantNothing ? &acl : nullptr, FALSE);
    const LSTATUS status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
    RegCloseKey(key);
    Check(status == ERROR_SUCCESS, "set the access list of " + Name(path));
}
} // namespace

void DenyAllAccess(REGSAM view, const std::wstring& path) { SetKeyAccessList(view, path, true); }

// Replaces the key's access list with a single entry that gives Everyone exactly the rights in
// access; no other account keeps an entry.
void AllowOnly(REGSAM view, REGSAM access, const std::wstring& path)
{
    HKEY key = nullptr;
    Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC | view, &key) == ERROR_SUCCESS,
          "open key for its security " + Name(path));
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    // The world SID uses one subauthority, SECURITY_WORLD_RID, and the other seven arguments are
    // unused zeros. It is freed after the security is set.
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    // The ACL header plus one allowed entry for a one-subauthority SID fits well within these 256
    // bytes. alignas gives the ACL the DWORD alignment it needs.
    alignas(DWORD) BYTE buffer[256];
    auto* acl = reinterpret_cast<ACL*>(buffer);
    InitializeAcl(acl, sizeof(buffer), ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, access, everyone);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    const LSTATUS status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
    RegCloseKey(key);
    FreeSid(everyone);
    Check(status == ERROR_SUCCESS, "set the access list of " + Name(path));
}
// Gives the key a null access list, which opens it to everyone.
void AllowAllAccess(REGSAM view, const std::wstring& path) { SetKeyAccessList(view, path, false); }

// Returns the text of the value that ReadValue reads by default in view, taken as UTF-16 without
// checking its type and with one trailing null removed. A missing value, or one shorter than a
// wchar_t, gives an empty string.
std::wstring StoredCode(REGSAM view)
{
    const auto value = ReadValue(view);
    if (!value || value->bytes.size() < sizeof(wchar_t))
        return {};
    // An odd trailing byte is dropped by the division, so 7 bytes give 3 units.
    std::wstring text(reinterpret_cast<const wchar_t*>(value->bytes.data()), value->bytes.size() / sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

// --- files and shortcuts ----------------------------------------------------

namespace {
// Resolves a CSIDL folder without creating it (the FALSE argument). Callers append a backslash to
// the result themselves.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH];
    Check(SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE), "shell folder");
    return path;
}
} // namespace

std::wstring CommonPrograms() { return ShellFolder(CSIDL_COMMON_PROGRAMS); }
std::wstring CommonDesktop() { return ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY); }

// Makes a fresh, empty folder under the temp path and returns it with a trailing backslash. The
// process id and a per-process counter make each call's name unique, so the second call in process
// 40 ends in "-40-2\".
std::wstring TempFolder()
{
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"parlox-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(++counter) + L"\\";
    // A folder left by an earlier process with the same id is cleared first, so the folder always
    // starts empty.
    RemoveTree(folder);
    MakeFolder(folder);
    return folder;
}

// Creates the folder and any missing parents; a folder that already exists is accepted.
void MakeFolder(const std::wstring& path)
{
    const int status = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    Check(status == ERROR_SUCCESS || status == ERROR_ALREADY_EXISTS, "make folder " + Name(path));
}

// Deletes a file or a whole folder tree, depth first. A missing path is a no-op, and failures of
// the delete calls are ignored.
void RemoveTree(const std::wstring& path)
{
    std::wstring folder = path;
    // Trailing backslashes are trimmed so attributes can be read and child paths joined with a
    // single separator; "C:\T\" becomes "C:\T".
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // Clears read-only and other attributes that would make DeleteFileW fail.
        SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(folder.c_str());
        return;
    }
    for (const std::wstring& name : ListFolder(folder))
        RemoveTree(folder + L"\\" + name);
    // Runs after all entries are gone, since only an empty folder can be removed.
    RemoveDirectoryW(folder.c_str());
}

// Creates or truncates the file and writes content byte for byte, so binary mode keeps "\r\n" as
// two bytes. The wide path goes through std::filesystem::path, so names outside the ANSI code page
// work.
void WriteFile(const std::wstring& path, const std::string& content)
{
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    Check(out.good(), "write " + Name(path));
    out << content;
}

// Creates the parent folder (everything before the last backslash), then an empty file at path.
void MakeProgram(const std::wstring& path)
{
    MakeFolder(path.substr(0, path.rfind(L'\\')));
    WriteFile(path, "");
}

// Returns the whole file as raw bytes; a file that cannot be opened throws.
std::string ReadFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    Check(in.good(), "read " + Name(path));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// True for any file or folder whose attributes can be read.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Returns entry names sorted, so listings and descriptions built from them come out in a fixed
// order whatever order the file system gives.
std::vector<std::wstring> ListFolder(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    for (const WIN32_FIND_DATAW& entry : platform::FolderEntries(folder))
        names.push_back(entry.cFileName);
    std::sort(names.begin(), names.end());
    return names;
}

// Finds out once per process whether the file system keeps a creation time set on a file. It sets
// a fixed time on a new temp file, reads it back through CreationTime and compares; the static
// caches the answer.
bool CreationTimeStays()
{
    static const bool stays = [] {
        const std::wstring path = TempFolder() + L"created.txt";
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        Check(file != INVALID_HANDLE_VALUE, "make " + Name(path));
        FILETIME old{};
        // Only the high half is set, giving a value that differs from the time the file got when
        // it was made, so a kept value can be told apart.
        old.dwHighDateTime = 0x01C00000;
        SetFileTime(file, &old, nullptr, nullptr);
        CloseHandle(file);
        const FILETIME created = CreationTime(path);
        // Removes the temp folder that TempFolder made for the probe.
        RemoveTree(path.substr(0, path.rfind(L'\\')));
        return CompareFileTime(&created, &old) == 0;
    }();
    return stays;
}

// Reads the creation time without opening the file; a path that cannot be queried throws.
FILETIME CreationTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    Check(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE, "attributes of " + Name(path));
    return data.ftCreationTime;
}

// Creates a shortcut through the shell's link object and saves it to linkPath. Arguments are
// always set, even when empty; the description and working folder are set only when given.
void MakeShortcut(const std::wstring& linkPath, const std::wstring& targetPath, const std::wstring& arguments,
                  const std::wstring& description, const std::wstring& workingFolder)
{
    ComPtr<IShellLinkW> link;
    CheckHr(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)), "shell link");
    CheckHr(link->SetPath(targetPath.c_str()), "SetPath");
    CheckHr(link->SetArguments(arguments.c_str()), "SetArguments");
    if (!description.empty())
        CheckHr(link->SetDescription(description.c_str()), "SetDescription");
    if (!workingFolder.empty())
        CheckHr(link->SetWorkingDirectory(workingFolder.c_str()), "SetWorkingDirectory");
    ComPtr<IPersistFile> file;
    CheckHr(link.As(&file), "IPersistFile");
    // TRUE makes the saved file the object's current file.
    CheckHr(file->Save(linkPath.c_str(), TRUE), "save " + Name(linkPath));
}

namespace {

// The shell link format's pieces that ChangeShortcut writes itself.
constexpr size_t LinkFlagsAt = 20;
constexpr size_t ShowCommandAt = 60;

// Writes value little-endian at at, lowest byte first. The four bytes must already exist in bytes.
void PutDword(std::string& bytes, size_t at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads little-endian by walking from the highest byte down, so the bytes 01 02 03 04 give
// 0x04030201.
DWORD GetDword(const std::string& bytes, size_t at)
{
    DWORD value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// Four-byte little-endian encoding used to build the blocks below.
std::string Dword(DWORD value)
{
    std::string bytes(4, '\0');
    PutDword(bytes, 0, value);
    return bytes;
}

// An extra data block goes before the terminal block (four bytes of 0) that
// ends every shortcut file.
void AddBlock(std::string& bytes, const std::string& block)
{
    // Throws unless the file is longer than 0x4C + 4 bytes and its last four bytes are zero, so a
    // block is never inserted into a file without that ending.
    Check(bytes.size() > 0x4C + 4 && GetDword(bytes, bytes.size() - 4) == 0,
          "a shortcut that ends in its terminal block");
    // Inserting before the last four bytes keeps the terminal block last.
    bytes.insert(bytes.size() - 4, block);
}

// EXP_SZ_LINK's layout: size, signature, the text in ANSI and in UTF-16.
std::string EnvironmentBlock(DWORD signature, const std::wstring& text)
{
    // Block size and signature, then 260 ANSI and 260 UTF-16 characters: 4 + 4 + 260 + 520 = 788
    // bytes, which is 0x314.
    std::string block = Dword(0x314) + Dword(signature);
    std::string ansi(MAX_PATH, '\0');
    // Non-ASCII characters become '?', and at most 259 are copied, so the field always ends in a
    // null.
    for (size_t i = 0; i < text.size() && i + 1 < MAX_PATH; ++i)
        ansi[i] = static_cast<char>(text[i] < 0x80 ? text[i] : '?');
    std::string wide(MAX_PATH * 2, '\0');
    // The wide field takes the same at most 259 units as raw bytes, two bytes per unit.
    memcpy(wide.data(), text.data(), std::min(text.size(), size_t{MAX_PATH - 1}) * 2);
    block += ansi + wide;
    Check(block.size() == 0x314, "environment block size");
    return block;
}

// A property store block holding PKEY_AppUserModel_ID as a VT_LPWSTR value,
// as the serialized property storage format lays it out.
std::string AppUserModelIdBlock(const std::wstring& id)
{
    // The id's UTF-16 units with their null, padded with zero bytes to a multiple of four.
    std::string text(reinterpret_cast<const char*>(id.c_str()), (id.size() + 1) * 2);
    while (text.size() % 4 != 0)
        text += '\0';
    // Value: size, id, a reserved byte, then the typed value.
    std::string value = Dword(PKEY_AppUserModel_ID.pid) + std::string(1, '\0') + std::string("\x1F\0\0\0", 4) +
                        Dword(static_cast<DWORD>(id.size() + 1)) + text;
    // The value gets its size in front, and that size counts its own four bytes.
    value = Dword(static_cast<DWORD>(value.size() + 4)) + value;
    // The storage holds a signature, the property set's GUID, the one value, then four zero bytes.
    std::string storage = Dword(0x53505331) +
                          std::string(reinterpret_cast<const char*>(&PKEY_AppUserModel_ID.fmtid), sizeof(GUID)) +
                          value + Dword(0);
    storage = Dword(static_cast<DWORD>(storage.size() + 4)) + storage;
    std::string block = Dword(0xA0000009) + storage + Dword(0);
    // Each layer is prefixed with its size including the size field. For the id "ab": text of 6
    // bytes padded to 8; value 4 + 1 + 4 + 4 + 8 = 21, or 25 with its size; storage 4 + 16 + 25 +
    // 4 = 49, or 53; block 4 + 53 + 4 = 61, or 65 in all.
    return Dword(static_cast<DWORD>(block.size() + 4)) + block;
}

} // namespace

// Applies one change to an existing shortcut. It returns "shell" when the shell's link object
// saved the change and "bytes" when the file was patched directly. The original bytes are kept to
// tell whether a save changed anything. It throws when neither way changes the file, when the
// change has no byte form, or when the result no longer loads as a shortcut.
std::string ChangeShortcut(const std::wstring& linkPath, LinkChange change, const std::wstring& text)
{
    const std::string before = ReadFile(linkPath);
    ComPtr<IShellLinkW> link;
    CheckHr(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)), "shell link");
    ComPtr<IPersistFile> file;
    CheckHr(link.As(&file), "IPersistFile");
    CheckHr(file->Load(linkPath.c_str(), STGM_READ), "load " + Name(linkPath));
    ComPtr<IShellLinkDataList> data;
    CheckHr(link.As(&data), "IShellLinkDataList");
    DWORD flags = 0;
    // The current flags are read so that each SetFlags below adds one bit and keeps the rest.
    CheckHr(data->GetFlags(&flags), "GetFlags");
    // Starts as a failure, so a change that no case handles goes straight to the byte path, whose
    // default throws.
    HRESULT hr = E_NOTIMPL;
    switch (change) {
    case LinkChange::RunAsAdministrator:
        hr = data->SetFlags(flags | SLDF_RUNAS_USER);
        break;
    case LinkChange::RunInSeparateMemory:
        hr = data->SetFlags(flags | SLDF_RUN_IN_SEPARATE);
        break;
    // The app user model id goes through the link's property store, and Commit writes it into the
    // link object before Save.
    case LinkChange::AppUserModelId: {
        ComPtr<IPropertyStore> store;
        hr = link.As(&store);
        PROPVARIANT value;
        if (SUCCEEDED(hr))
            hr = InitPropVariantFromString(text.c_str(), &value);
        if (SUCCEEDED(hr)) {
            hr = store->SetValue(PKEY_AppUserModel_ID, value);
            PropVariantClear(&value);
        }
        if (SUCCEEDED(hr))
            hr = store->Commit();
        break;
    }
    case LinkChange::EnvironmentTarget:
    case LinkChange::IconEnvironment: {
        EXP_SZ_LINK block{};
        block.cbSize = sizeof(block);
        block.dwSignature = change == LinkChange::EnvironmentTarget ? EXP_SZ_LINK_SIG : EXP_SZ_ICON_SIG;
        // The ANSI target gets the UTF-8 form of text, which lstrcpynA cuts at 259 bytes.
        const std::string ansi = ToUtf8(text);
        lstrcpynA(block.szTarget, ansi.c_str(), MAX_PATH);
        lstrcpynW(block.swzTarget, text.c_str(), MAX_PATH);
        // The data block is added first, and the flag announcing it is set only when that
        // succeeded.
        hr = data->AddDataBlock(&block);
        if (SUCCEEDED(hr))
            hr = data->SetFlags(flags |
                                (change == LinkChange::EnvironmentTarget ? SLDF_HAS_EXP_SZ : SLDF_HAS_EXP_ICON_SZ));
        break;
    }
    case LinkChange::IconIndex:
        // Uses text as the icon file with icon index 3.
        hr = link->SetIconLocation(text.c_str(), 3);
        break;
    case LinkChange::Hotkey:
        // Ctrl+Alt+A: the low byte is the key and the high byte the modifiers.
        hr = link->SetHotkey(MAKEWORD('A', HOTKEYF_CONTROL | HOTKEYF_ALT));
        break;
    case LinkChange::ShowMinimized:
        hr = link->SetShowCmd(SW_SHOWMINNOACTIVE);
        break;
    case LinkChange::WorkingFolder:
        hr = link->SetWorkingDirectory(text.c_str());
        break;
    case LinkChange::Description:
        hr = link->SetDescription(text.c_str());
        break;
    case LinkChange::Arguments:
        hr = link->SetArguments(text.c_str());
        break;
    }
    // Saves only when the object accepted the change; after a failed call the file stays as it
    // was.
    if (SUCCEEDED(hr))
        CheckHr(file->Save(linkPath.c_str(), TRUE), "save " + Name(linkPath));
    std::string made = "shell";
    // Falls back to bytes both when a call failed and when the save left the file identical. Only
    // flag, show-command and extra-block changes have a byte form; icon, hotkey, working folder,
    // description and arguments reach default and throw.
    if (FAILED(hr) || ReadFile(linkPath) == before) {
        // The shell's object did not keep it: into the bytes it goes.
        std::string bytes = before;
        switch (change) {
        case LinkChange::RunAsAdministrator:
            // The flag bit is ORed into the header's link flags, so other flags stay set.
            PutDword(bytes, LinkFlagsAt, GetDword(bytes, LinkFlagsAt) | SLDF_RUNAS_USER);
            break;
        case LinkChange::RunInSeparateMemory:
            PutDword(bytes, LinkFlagsAt, GetDword(bytes, LinkFlagsAt) | SLDF_RUN_IN_SEPARATE);
            break;
        case LinkChange::AppUserModelId:
            AddBlock(bytes, AppUserModelIdBlock(text));
            break;
        case LinkChange::EnvironmentTarget:
            PutDword(bytes, LinkFlagsAt, GetDword(bytes, LinkFlagsAt) | SLDF_HAS_EXP_SZ);
            AddBlock(bytes, EnvironmentBlock(EXP_SZ_LINK_SIG, text));
            break;
        case LinkChange::IconEnvironment:
            PutDword(bytes, LinkFlagsAt, GetDword(bytes, LinkFlagsAt) | SLDF_HAS_EXP_ICON_SZ);
            AddBlock(bytes, EnvironmentBlock(EXP_SZ_ICON_SIG, text));
            break;
        case LinkChange::ShowMinimized:
            // The show command is replaced outright rather than ORed.
            PutDword(bytes, ShowCommandAt, SW_SHOWMINNOACTIVE);
            break;
        default:
            Check(false, "the shell's object did not keep a change it always keeps: " + Name(linkPath));
        }
        WriteFile(linkPath, bytes);
        made = "bytes";
    }
    // Whichever path was taken, the file must differ from before and still load, or this throws.
    Check(ReadFile(linkPath) != before, "no change made to " + Name(linkPath));
    Check(ReadShortcut(linkPath).has_value(), "the changed shortcut no longer loads: " + Name(linkPath));
    return made;
}

// Loads linkPath as a shortcut and returns its target, arguments, description and working folder.
// A file that does not load gives nullopt, which is how the other helpers tell shortcuts from
// other files. A getter failing after a good load throws.
std::optional<Shortcut> ReadShortcut(const std::wstring& linkPath)
{
    ComPtr<IShellLinkW> link;
    CheckHr(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)), "shell link");
    ComPtr<IPersistFile> file;
    CheckHr(link.As(&file), "IPersistFile");
    if (FAILED(file->Load(linkPath.c_str(), STGM_READ)))
        return std::nullopt;
    // One 64K-character buffer is reused for every field, and each string is copied out before the
    // next call overwrites it.
    std::vector<wchar_t> buffer(0x10000);
    Shortcut shortcut;
    WIN32_FIND_DATAW data;
    CheckHr(link->GetPath(buffer.data(), static_cast<int>(buffer.size()), &data, 0), "GetPath");
    shortcut.path = buffer.data();
    CheckHr(link->GetArguments(buffer.data(), static_cast<int>(buffer.size())), "GetArguments");
    shortcut.arguments = buffer.data();
    CheckHr(link->GetDescription(buffer.data(), static_cast<int>(buffer.size())), "GetDescription");
    shortcut.description = buffer.data();
    CheckHr(link->GetWorkingDirectory(buffer.data(), static_cast<int>(buffer.size())), "GetWorkingDirectory");
    shortcut.workingFolder = buffer.data();
    return shortcut;
}

// --- the program ------------------------------------------------------------

std::wstring ProgramFolder()
{
    // The running test executable's folder, kept with its trailing backslash: C:\T\x.exe gives
    // C:\T\.
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

// Returns the first visible top-level window owned by processId, or nullptr when it has none;
// hidden windows are skipped.
HWND WindowOfProcess(DWORD processId)
{
    struct Search {
        DWORD processId;
        HWND found;
    } search{processId, nullptr};
    // The captureless lambda converts to the callback type. It receives the search through LPARAM
    // and returns FALSE to stop at the first match.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->processId || !IsWindowVisible(window))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Path of the program under test in the test executable's folder.
std::wstring ParloxExe() { return ProgramFolder() + L"Parlox.exe"; }

namespace {

// Starts `commandLine`; a start that Wine fails under a heavy load is tried
// again (the program under test has not run then, so a second try hides
// nothing of it).
PROCESS_INFORMATION Start(const std::wstring& commandLine, const RunOptions& options)
{
    // lpDesktop is a non-const pointer, so a local copy of options.desktop is passed. An empty
    // desktop leaves it null, and the child gets the caller's desktop.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring desktop = options.desktop;
    if (!desktop.empty())
        startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION process{};
    bool started = false;
    DWORD error = ERROR_SUCCESS;
    // Up to three tries, 500 ms apart; the error of the last failed try goes into the message.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(500);
        // Takes a fresh copy on each try, because CreateProcessW may write into its command line
        // buffer.
        std::wstring line = commandLine;
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(), &startup,
                                 &process);
        error = started ? ERROR_SUCCESS : GetLastError();
    }
    Check(started, "start " + Name(commandLine) + " (error " + std::to_string(error) + ")");
    return process;
}

} // namespace

// Starts commandLine and waits up to options.timeoutMs. A process still running then is killed
// with exit code 255, and finished is false. Both handles are closed before returning.
RunResult Run(const std::wstring& commandLine, const RunOptions& options)
{
    const PROCESS_INFORMATION process = Start(commandLine, options);
    RunResult result;
    result.finished = WaitForSingleObject(process.hProcess, options.timeoutMs) == WAIT_OBJECT_0;
    if (!result.finished) {
        TerminateProcess(process.hProcess, 255);
        // Waits for the kill to complete so the exit code read next is final.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

// Returns a "station\Default" desktop name for RunOptions::desktop, so a child started there runs
// outside the visible station.
std::wstring InvisibleDesktop()
{
    // The station is made once and stays open while the test program runs:
    // a station without WSF_VISIBLE, as a service's is.
    static const std::wstring desktop = [] {
        const wchar_t* const name = L"ParloxTestInvisible";
        // The station handle is never closed, which keeps the station alive for later runs.
        HWINSTA station = CreateWindowStationW(name, 0, WINSTA_ALL_ACCESS, nullptr);
        Check(station != nullptr, "create a window station");
        HWINSTA own = GetProcessWindowStation();
        // A desktop is created in the process's current station, so the process switches in,
        // creates it, and switches back before checking the result. The process is back in its own
        // station even when creation failed.
        Check(SetProcessWindowStation(station) != FALSE, "enter the window station");
        // This desktop handle also stays open.
        HDESK made = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        SetProcessWindowStation(own);
        Check(made != nullptr, "create its desktop");
        return std::wstring(name) + L"\\Default";
    }();
    return desktop;
}

// Quotes the exe path so a folder with spaces stays one argument, then appends arguments as given.
std::wstring ParloxCommand(const std::wstring& arguments) { return L"\"" + ParloxExe() + L"\" " + arguments; }

RunResult RunParlox(const std::wstring& arguments, const RunOptions& options)
{
    return Run(ParloxCommand(arguments), options);
}

// Starts every command line first, so they all run at once, then waits for them in order against
// one shared deadline. Results come back in the order of commandLines. Children inherit the
// caller's desktop and working folder.
std::vector<RunResult> RunTogether(const std::vector<std::wstring>& commandLines, DWORD timeoutMs)
{
    std::vector<HANDLE> processes;
    // Kills and closes what was started when a later start fails.
    auto abandon = [&processes] {
        for (HANDLE process : processes) {
            TerminateProcess(process, 255);
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    };
    for (const std::wstring& commandLine : commandLines) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        std::wstring line = commandLine;
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            abandon();
            Check(false, "start " + Name(commandLine));
        }
        // Only the process handle is kept; the thread handle is not needed.
        CloseHandle(process.hThread);
        processes.push_back(process.hProcess);
    }

    // One deadline for all: a process waited on later gets only the time left, or 0 once it has
    // passed. With 5000 ms and a first process taking 3000, the second gets about 2000.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    std::vector<RunResult> results;
    for (HANDLE process : processes) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        RunResult result;
        result.finished = WaitForSingleObject(process, left) == WAIT_OBJECT_0;
        if (!result.finished) {
            TerminateProcess(process, 255);
            WaitForSingleObject(process, INFINITE);
        }
        GetExitCodeProcess(process, &result.exitCode);
        CloseHandle(process);
        results.push_back(result);
    }
    return results;
}

// --- the sample installation ------------------------------------------------

namespace {

// Language folder names, in the same order as Codes; MakeBuilds gives each one the two tool
// builds.
const wchar_t* const Languages[] = {L"English",    L"German",   L"French",    L"Italian", L"Spanish",
                                    L"Portuguese", L"Japanese", L"Polish",    L"Czech",   L"Hungarian",
                                    L"Korean",     L"Chinese",  L"Chinese_tw"};
// Codes that name the upgrade tools, as in UpgradeTool_en.exe.
const wchar_t* const Codes[] = {L"en", L"de", L"fr", L"it", L"es", L"pt", L"ja",
                                L"pl", L"cs", L"hu", L"ko", L"cn", L"tw"};

} // namespace

// Install roots of the 64-bit and 32-bit sample builds, with a trailing backslash.
const std::wstring Root64 = L"C:\\Program Files\\Veltrano\\TessaroCAD\\";
const std::wstring Root32 = L"C:\\Program Files (x86)\\Veltrano\\TessaroCAD\\";

// The two Start menu folders and the common desktop each end in a backslash, which
// DescribeShortcuts relies on.
std::wstring Programs64() { return CommonPrograms() + L"\\Veltrano\\TessaroCAD64\\"; }
std::wstring Programs32() { return CommonPrograms() + L"\\Veltrano\\TessaroCAD\\"; }
std::wstring Desktop() { return CommonDesktop() + L"\\"; }
std::vector<std::wstring> ManagedFolders() { return {Programs64(), Programs32(), Desktop()}; }

// Counts only entries that load as shortcuts.
size_t CountManagedShortcuts()
{
    size_t count = 0;
    for (const std::wstring& folder : ManagedFolders())
        count += CountShortcuts(folder);
    return count;
}

// Keys are full paths (the folder with its backslash plus the entry name), so entries of the three
// folders never collide.
std::map<std::wstring, std::string> ManagedContents()
{
    std::map<std::wstring, std::string> all;
    for (const std::wstring& folder : ManagedFolders()) {
        for (const auto& [name, bytes] : FolderContents(folder))
            all[folder + name] = bytes;
    }
    return all;
}

// Makes empty copies of the two tools in every language folder under root: 13 languages give 26
// files.
void MakeBuilds(const std::wstring& root)
{
    for (const wchar_t* language : Languages) {
        for (const wchar_t* exe : {L"archiveadmin.exe", L"PresetTool.exe"})
            MakeProgram(root + language + L"\\" + exe);
    }
}

// For each root: 26 language builds, two top-level programs and 13 upgrade tools, 41 empty files
// in all.
void InstallPrograms()
{
    for (const std::wstring& root : {Root64, Root32}) {
        MakeBuilds(root);
        MakeProgram(root + L"stationsetup.exe");
        MakeProgram(root + L"TessaroCAD.exe");
        for (const wchar_t* code : Codes)
            MakeProgram(root + L"Upgrade\\UpgradeTool_" + code + L".exe");
    }
}

namespace {

// One shortcut of the sample installation.
struct SampleShortcut {
    // Full path of the .lnk file.
    std::wstring path;
    // Program the shortcut points at.
    std::wstring target;
    std::wstring arguments;
    // MakeShortcut does not set an empty description or working folder.
    std::wstring description;
    std::wstring workingFolder;
};

// Every shortcut the English installation makes, managed or not.
std::vector<SampleShortcut> SampleShortcuts()
{
    // Seventeen shortcuts: five in each Start menu folder, three edition upgrades in the 32-bit
    // one, and four on the desktop.
    const std::wstring start64 = Programs64();
    const std::wstring start32 = Programs32();
    const std::wstring desktop = Desktop();
    std::vector<SampleShortcut> made;
    // Bitness refers to the locals above and to the roots, all of which outlive the loop.
    struct Bitness {
        const std::wstring& folder;
        const std::wstring& root;
        const wchar_t* suffix;
    };
    // The 64-bit names end in " (64).lnk" and the 32-bit ones in ".lnk", so both folders hold the
    // same base names.
    for (const Bitness& b : {Bitness{start64, Root64, L" (64).lnk"}, Bitness{start32, Root32, L".lnk"}}) {
        made.push_back({b.folder + L"Archive Admin" + b.suffix, b.root + L"English\\archiveadmin.exe", L"",
                        L"Manage the drawing archive", b.root + L"English"});
        made.push_back({b.folder + L"Station Setup" + b.suffix, b.root + L"stationsetup.exe", L"", L"", L""});
        made.push_back({b.folder + L"Preset Management" + b.suffix, b.root + L"English\\PresetTool.exe",
                        L"/action:CopyPresetsUI", L"", L""});
        // Not managed: the product itself and a preset tool started otherwise.
        made.push_back({b.folder + L"TessaroCAD" + b.suffix, b.root + L"TessaroCAD.exe", L"", L"", L""});
        made.push_back({b.folder + L"Preset Import" + b.suffix, b.root + L"English\\PresetTool.exe",
                        L"/action:ImportPresets", L"", L""});
    }
    // Edition shortcuts: only versions after 14.0.9 are managed.
    made.push_back(
        {start32 + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", Root32 + L"Upgrade\\UpgradeTool_en.exe", L"", L"", L""});
    // This edition passes its version as an argument; the other two carry it only in the name.
    made.push_back({start32 + L"TessaroCAD Summit 15.2 Upgrade.lnk", Root32 + L"Upgrade\\UpgradeTool_en.exe",
                    L"/edition:15.2", L"", L""});
    made.push_back(
        {start32 + L"TessaroCAD Summit 14.0.9 Upgrade.lnk", Root32 + L"Upgrade\\UpgradeTool_en.exe", L"", L"", L""});

    made.push_back({desktop + L"Archive Admin (64).lnk", Root64 + L"English\\archiveadmin.exe", L"", L"", L""});
    made.push_back({desktop + L"Archive Admin.lnk", Root32 + L"English\\archiveadmin.exe", L"", L"", L""});
    // Tools 2 and 3 are never managed on the desktop.
    made.push_back({desktop + L"Station Setup.lnk", Root32 + L"stationsetup.exe", L"", L"", L""});
    made.push_back({desktop + L"Preset Management (64).lnk", Root64 + L"English\\PresetTool.exe",
                    L"/action:CopyPresetsUI", L"", L""});
    return made;
}

} // namespace

// Writes the language code "en" in both registry views, makes the program files, the two Start
// menu folders and a plain readme, then every sample shortcut. The folders come first so the
// shortcuts have a place to be saved.
void InstallSample()
{
    CreateKey(Native);
    CreateKey(Bits32);
    WriteValue(Native, TextValue(L"en"));
    WriteValue(Bits32, TextValue(L"en"));
    InstallPrograms();
    MakeFolder(Programs64());
    MakeFolder(Programs32());
    // A plain text file placed among the shortcuts.
    WriteFile(Programs32() + L"Readme.txt", "TessaroCAD\r\n");
    RepairSample([](const std::wstring&) { return true; });
}

// Recreates the sample shortcuts whose path which accepts, and returns those paths in
// SampleShortcuts order.
std::vector<std::wstring> RepairSample(const std::function<bool(const std::wstring& path)>& which)
{
    std::vector<std::wstring> made;
    for (const SampleShortcut& shortcut : SampleShortcuts()) {
        if (!which(shortcut.path))
            continue;
        MakeShortcut(shortcut.path, shortcut.target, shortcut.arguments, shortcut.description, shortcut.workingFolder);
        made.push_back(shortcut.path);
    }
    return made;
}

// Deletes both keys, the sample's Start menu and program folders, and every entry on the common
// desktop, not only the sample's. DeleteKey and RemoveTree skip anything already missing.
void RemoveSample()
{
    DeleteKey(Native);
    DeleteKey(Bits32);
    RemoveTree(CommonPrograms() + L"\\Veltrano");
    for (const std::wstring& name : ListFolder(CommonDesktop()))
        RemoveTree(CommonDesktop() + L"\\" + name);
    RemoveTree(L"C:\\Program Files\\Veltrano");
    RemoveTree(L"C:\\Program Files (x86)\\Veltrano");
}

// One line per entry of the managed folders: the folder label, a backslash and the name, followed
// for a shortcut by " -> ", its target and any arguments.
std::vector<std::wstring> DescribeShortcuts()
{
    std::vector<std::wstring> lines;
    for (std::wstring folder : ManagedFolders()) {
        folder.pop_back();
        const std::wstring label = folder.substr(folder.rfind(L'\\') + 1);
        for (const std::wstring& name : ListFolder(folder)) {
            std::wstring line = label + L"\\" + name;
            if (const auto link = ReadShortcut(folder + L"\\" + name)) {
                line += L" -> " + link->path;
                if (!link->arguments.empty())
                    line += L" " + link->arguments;
            }
            lines.push_back(line);
        }
    }
    return lines;
}

// --- one folder's contents (shortcut tests) ---------------------------------

std::map<std::wstring, std::string> FolderContents(const std::wstring& folder)
{
    // Maps each entry name to its bytes, with subfolders shown as "<folder>". A backslash is added
    // when missing, so "C:\T" and "C:\T\" give the same result.
    std::wstring prefix = folder;
    if (prefix.empty() || prefix.back() != L'\\')
        prefix += L'\\';
    std::map<std::wstring, std::string> contents;
    for (const std::wstring& name : ListFolder(folder)) {
        const DWORD attributes = GetFileAttributesW((prefix + name).c_str());
        const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        contents[name] = isFolder ? std::string("<folder>") : ReadFile(prefix + name);
    }
    return contents;
}

// Like DescribeShortcuts for one folder but without a label: the name, then " -> target arguments"
// for entries that load as shortcuts.
std::vector<std::wstring> DescribeFolder(const std::wstring& folder)
{
    std::wstring prefix = folder;
    if (prefix.empty() || prefix.back() != L'\\')
        prefix += L'\\';
    std::vector<std::wstring> lines;
    for (const std::wstring& name : ListFolder(folder)) {
        std::wstring line = name;
        if (const auto link = ReadShortcut(prefix + name)) {
            line += L" -> " + link->path;
            if (!link->arguments.empty())
                line += L" " + link->arguments;
        }
        lines.push_back(line);
    }
    return lines;
}

// Counts entries that load as shortcuts; other files and subfolders are not counted.
size_t CountShortcuts(const std::wstring& folder)
{
    std::wstring prefix = folder;
    if (prefix.empty() || prefix.back() != L'\\')
        prefix += L'\\';
    size_t count = 0;
    for (const std::wstring& name : ListFolder(folder)) {
        if (ReadShortcut(prefix + name))
            ++count;
    }
    return count;
}

namespace {

// One language's row: its code, its install folder name, and the four captions that
// ExpectedCaption hands out.
struct ExpectedLanguage {
    const wchar_t* code;
    const wchar_t* installFolder;
    const wchar_t* archiveAdmin;
    const wchar_t* stationSetup;
    const wchar_t* presetManagement;
    const wchar_t* upgrade;
};

// clang-format off
const ExpectedLanguage ExpectedLanguages[] = {
    {L"en", L"English",    L"Archive Admin",              L"Station Setup",                L"Preset Management",                        L"Upgrade"},
    {L"de", L"German",     L"Archivverwaltung",           L"Arbeitsplatz einrichten",      L"Voreinstellungsverwaltung",                L"Aktualisierung"},
    {L"fr", L"French",     L"Administration des archives", L"Configuration du poste",      L"Gestion des pr\u00e9r\u00e9glages",          L"\u00c9volution"},
    {L"it", L"Italian",    L"Amministrazione archivio",   L"Configurazione postazione",    L"Gestione preimpostazioni",                 L"Aggiornamento"},
    {L"es", L"Spanish",    L"Administraci\u00f3n de archivos", L"Configuraci\u00f3n de la estaci\u00f3n", L"Administraci\u00f3n de ajustes preestablecidos", L"Actualizaci\u00f3n"},
    {L"pt", L"Portuguese", L"Administra\u00e7\u00e3o de arquivos", L"Configura\u00e7\u00e3o da esta\u00e7\u00e3o", L"Gerenciamento de predefini\u00e7\u00f5es", L"Atualiza\u00e7\u00e3o"},
    {L"ja", L"Japanese",   L"\u30a2\u30fc\u30ab\u30a4\u30d6\u7ba1\u7406", L"\u30b9\u30c6\u30fc\u30b7\u30e7\u30f3\u306e\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7", L"\u30d7\u30ea\u30bb\u30c3\u30c8\u7ba1\u7406", L"\u30a2\u30c3\u30d7\u30b0\u30ec\u30fc\u30c9"},
    {L"pl", L"Polish",     L"Administracja archiwum",     L"Konfiguracja stanowiska",      L"Zarz\u0105dzanie ustawieniami wst\u0119pnymi", L"Uaktualnienie"},
    {L"cs", L"Czech",      L"Spr\u00e1va archivu",         L"Nastaven\u00ed stanice",        L"Spr\u00e1va p\u0159edvoleb",                   L"Pov\u00fd\u0161en\u00ed"},
    {L"hu", L"Hungarian",  L"Arch\u00edvumkezel\u00e9s",    L"Munka\u00e1llom\u00e1s be\u00e1ll\u00edt\u00e1sa", L"El\u0151be\u00e1ll\u00edt\u00e1sok kezel\u00e9se", L"Friss\u00edt\u00e9s"},
    {L"ko", L"Korean",     L"\uc544\uce74\uc774\ube0c \uad00\ub9ac", L"\uc2a4\ud14c\uc774\uc158 \uc124\uc815", L"\uc0ac\uc804 \uc124\uc815 \uad00\ub9ac", L"\uc5c5\uadf8\ub808\uc774\ub4dc"},
    {L"cn", L"Chinese",    L"\u5b58\u6863\u7ba1\u7406", L"\u5de5\u4f5c\u7ad9\u8bbe\u7f6e", L"\u9884\u8bbe\u7ba1\u7406", L"\u5347\u7ea7"},
    {L"tw", L"Chinese_tw", L"\u5c01\u5b58\u7ba1\u7406", L"\u5de5\u4f5c\u7ad9\u8a2d\u5b9a", L"\u9810\u8a2d\u7ba1\u7406", L"\u5347\u7d1a"},
};
// clang-format on

const ExpectedLanguage* FindExpected(const std::wstring& code)
{
    // Linear search by exact code; an unknown code gives nullptr.
    for (const ExpectedLanguage& row : ExpectedLanguages) {
        if (code == row.code)
            return &row;
    }
    return nullptr;
}

} // namespace

// Picks the caption for one of the four block numbers in the language of code; an unknown code or
// block gives an empty string.
std::wstring ExpectedCaption(unsigned captionBlock, const std::wstring& code)
{
    const ExpectedLanguage* row = FindExpected(code);
    if (row == nullptr)
        return {};
    switch (captionBlock) {
    case 130:
        return row->archiveAdmin;
    case 144:
        return row->stationSetup;
    case 186:
        return row->presetManagement;
    case 284:
        return row->upgrade;
    default:
        return {};
    }
}

// Empty for an unknown code.
std::wstring ExpectedInstallFolder(const std::wstring& code)
{
    const ExpectedLanguage* row = FindExpected(code);
    return row ? row->installFolder : std::wstring();
}

// All 13 codes, in table order.
std::vector<std::wstring> AllCodes()
{
    std::vector<std::wstring> codes;
    for (const ExpectedLanguage& row : ExpectedLanguages)
        codes.push_back(row.code);
    return codes;
}

// Builds a path of exactly length characters ending in "\" plus tail, under C:\Deep, from folders
// named with repeated 'd'.
std::wstring PathOfLength(size_t length, const std::wstring& tail)
{
    std::wstring path = L"C:\\Deep";
    // At least three characters beyond the fixed start and the tail leave room for a one-character
    // folder: "C:\Deep", "\", that folder, "\", tail.
    Check(length >= path.size() + 3 + tail.size(), "path of length " + std::to_string(length));
    // With tail "a.exe" and length 20: room = 20 - 7 - 1 - 5 = 7, the segment is 6, the path grows
    // to 14, and 14 + 1 + 5 = 20 ends the loop.
    while (path.size() + 1 + tail.size() < length) {
        const size_t room = length - path.size() - 1 - tail.size();
        // Folders of 100 characters while more than one is needed, then one
        // that fills the rest exactly (never an empty one).
        const size_t segment = room > 120 ? 100 : room - 1;
        path += L'\\' + std::wstring(segment, L'd');
    }
    // The final separator and tail bring the path to exactly length.
    return path + L'\\' + tail;
}

} // namespace fixture
