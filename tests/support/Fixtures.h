#pragma once
// Real fixtures for the tests, made in the throwaway Wine prefix each test
// program runs in: registry keys in either view, shortcut files made by the
// shell's own shortcut object, folders, and runs of Parlox.exe.

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

// --- registry -------------------------------------------------------------

// Access flag of one registry view: 0 (native, 64-bit) or KEY_WOW64_32KEY.
constexpr REGSAM Native = 0;
constexpr REGSAM Bits32 = KEY_WOW64_32KEY;

constexpr const wchar_t* ProductKey = L"Software\\Tessaro";

void CreateKey(REGSAM view, const std::wstring& path = ProductKey);
void DeleteKey(REGSAM view, const std::wstring& path = ProductKey);
bool KeyExists(REGSAM view, const std::wstring& path = ProductKey);
// Whether the key is gone. Its owner may change its access list whatever
// that list says, so this opening tells a refused key from one that is not
// there, where KeyExists takes a refused key for a missing one.
bool KeyGone(REGSAM view, const std::wstring& path = ProductKey);

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};
std::optional<RawValue> ReadValue(REGSAM view, const std::wstring& name = L"LANGCODE",
                                  const std::wstring& path = ProductKey);
void WriteValue(REGSAM view, const RawValue& value, const std::wstring& name = L"LANGCODE",
                const std::wstring& path = ProductKey);
// A REG_SZ value with its terminating NUL, as the platform writes one.
RawValue TextValue(const std::wstring& text);
// Denies every access to the key to everyone (for the "access refused" cases).
void DenyAllAccess(REGSAM view, const std::wstring& path = ProductKey);
void AllowAllAccess(REGSAM view, const std::wstring& path = ProductKey);
// Grants everyone `access` to the key and nothing more (KEY_SET_VALUE: a key
// that takes a value but does not give it back).
void AllowOnly(REGSAM view, REGSAM access, const std::wstring& path = ProductKey);

// The product's language as the native and the 32-bit view hold it; empty
// when the value is missing.
std::wstring StoredCode(REGSAM view);

// --- files and shortcuts ----------------------------------------------------

std::wstring CommonPrograms(); // C:\ProgramData\Microsoft\Windows\Start Menu\Programs
std::wstring CommonDesktop();  // C:\users\Public\Desktop
std::wstring TempFolder();     // a fresh, empty folder of this test program, ending in "\"

void MakeFolder(const std::wstring& path);
void RemoveTree(const std::wstring& path);
void WriteFile(const std::wstring& path, const std::string& content);
// An empty file at `path`, with the folders above it: a program to start.
void MakeProgram(const std::wstring& path);
std::string ReadFile(const std::wstring& path);
bool Exists(const std::wstring& path);
FILETIME CreationTime(const std::wstring& path);
// True when the platform keeps a creation time set apart from the last write
// (Windows does; Wine shows the last write as the creation time).
bool CreationTimeStays();

// Names of a folder's entries, sorted, without "." and "..".
std::vector<std::wstring> ListFolder(const std::wstring& folder);

// Makes a real shortcut file through the shell's shortcut object.
void MakeShortcut(const std::wstring& linkPath, const std::wstring& targetPath, const std::wstring& arguments = L"",
                  const std::wstring& description = L"", const std::wstring& workingFolder = L"");

// One change to a shortcut file beside its target, for shortcuts that are
// near copies of one another.
enum class LinkChange {
    RunAsAdministrator,  // the link flag SLDF_RUNAS_USER
    RunInSeparateMemory, // the link flag SLDF_RUN_IN_SEPARATE
    AppUserModelId,      // PKEY_AppUserModel_ID = text, in a property store block
    EnvironmentTarget,   // an EXP_SZ_LINK block: the target as text with environment variables
    IconEnvironment,     // an EXP_SZ_ICON block: an icon as text with environment variables
    IconIndex,           // icon text, index 3
    Hotkey,              // Ctrl+Alt+A
    ShowMinimized,       // SW_SHOWMINNOACTIVE
    WorkingFolder,       // text
    Description,         // text
    Arguments,           // text
};
// Makes `change` to the shortcut through the shell's object where it keeps
// it in the file, and else writes it into the file's bytes as the shell link
// format lays them out (Wine's object keeps neither the link flags it does
// not know, nor a property store, nor data blocks added to it). What made
// it: "shell" or "bytes". The shell's object still loads the file.
std::string ChangeShortcut(const std::wstring& linkPath, LinkChange change, const std::wstring& text = L"");

struct Shortcut {
    std::wstring path;
    std::wstring arguments;
    std::wstring description;
    std::wstring workingFolder;
    bool operator==(const Shortcut&) const = default;
};
// Reads a shortcut through the shell's object; nullopt when it does not load.
std::optional<Shortcut> ReadShortcut(const std::wstring& linkPath);

// --- the program ------------------------------------------------------------

std::wstring ProgramFolder(); // the folder of the test program, beside Parlox.exe
std::wstring ParloxExe();

struct RunResult {
    DWORD exitCode = 0;    // the whole status, as Windows gives it
    bool finished = false; // false: killed after the time-out
};
struct RunOptions {
    std::wstring workingFolder; // empty: the current one
    DWORD timeoutMs = 120000;   // a run ends in well under a second; a loaded machine may take long
    std::wstring desktop;       // STATION\DESKTOP, as CreateProcess takes it; empty: this program's
};
// Starts `commandLine` (the whole line, program included) and waits for it.
RunResult Run(const std::wstring& commandLine, const RunOptions& options = {});

// A desktop in a window station nobody sees, as a service's: for
// RunOptions::desktop.
std::wstring InvisibleDesktop();

// A visible top-level window of the process, or null.
HWND WindowOfProcess(DWORD processId);

// Parlox.exe with `arguments` after its quoted path.
RunResult RunParlox(const std::wstring& arguments, const RunOptions& options = {});

// Starts every command line (the whole line, program included) before it
// waits for any, then waits for all of them; a process still running
// `timeoutMs` after the start is killed. The results are in the order given.
std::vector<RunResult> RunTogether(const std::vector<std::wstring>& commandLines, DWORD timeoutMs = 60000);

// The command line that starts Parlox.exe with `arguments`.
std::wstring ParloxCommand(const std::wstring& arguments);

// --- the sample installation ------------------------------------------------

// Where the sample installs the 64-bit and the 32-bit build, ending in "\\".
extern const std::wstring Root64;
extern const std::wstring Root32;

// The three folders Parlox manages, each ending in "\\": the Start-menu
// folders of the 64-bit and of the 32-bit build, and the all-users desktop.
std::wstring Programs64();
std::wstring Programs32();
std::wstring Desktop();
std::vector<std::wstring> ManagedFolders(); // in that order

// How many entries of the managed folders load as shortcuts.
size_t CountManagedShortcuts();

// Every entry of the managed folders by its full path, with its bytes (as
// FolderContents gives them).
std::map<std::wstring, std::string> ManagedContents();

// TessaroCAD as its English installation leaves it: the product key in both
// views, the per-language builds under Program Files, and the shortcuts of
// the Start menu and the desktop, managed and unmanaged ones.
void InstallSample();
// What a repair of the installation does: the English installation's
// shortcuts whose full paths `which` takes are made again as it made them,
// over a file of the same name or beside the switched ones. The paths made.
std::vector<std::wstring> RepairSample(const std::function<bool(const std::wstring& path)>& which);
// Its programs alone: the builds of every language, the upgrade tools and the
// rest, under Program Files and Program Files (x86).
void InstallPrograms();
void RemoveSample();

// Every file of the three managed folders, with its target when it loads as a
// shortcut: "<folder>\<name> -> <target>", sorted.
std::vector<std::wstring> DescribeShortcuts();

std::string ToUtf8(std::wstring_view text);

// `lines` for a failure message: each in UTF-8 on a line of its own, indented.
template <typename Lines>
std::string Indented(const Lines& lines)
{
    std::string text;
    for (const std::wstring& line : lines)
        text += "    " + ToUtf8(line) + "\n";
    return text;
}

// The texts of a log's lines, each without the time, computer and process
// that begin it; every line must have that beginning. Empty when there is no
// such file.
std::vector<std::wstring> LogTexts(const std::wstring& path);

// Every whole line of a log (without its line end), the time, computer and
// process included. Empty when there is no such file.
std::vector<std::wstring> LogLines(const std::wstring& path);

// A log text read back as it was before the log escaped it: every
// "<U+XXXX>" (four to six upper-case hexadecimal digits) is the character of
// that code point; nullopt where a "<U+" (in any letter case) begins no such
// escape, so that a text could read two ways.
std::optional<std::wstring> Unescaped(std::wstring_view text);

// The language builds of the tools under `root` (ending in a backslash):
// archiveadmin.exe and PresetTool.exe in the install folder of each of the
// 13 languages, so that a re-target finds its target.
void MakeBuilds(const std::wstring& root);

// --- one folder's contents (shortcut tests) ---------------------------------

// Every entry of `folder` by name: a file's bytes, or "<folder>" for a
// sub-folder. Equal results mean no entry was added, removed, renamed or
// changed by a single byte.
std::map<std::wstring, std::string> FolderContents(const std::wstring& folder);

// Every entry of `folder`, sorted: "<name> -> <path>[ <arguments>]" for one
// that loads as a shortcut, the bare name for any other.
std::vector<std::wstring> DescribeFolder(const std::wstring& folder);

// How many entries of `folder` load as shortcuts.
size_t CountShortcuts(const std::wstring& folder);

// What the shortcuts of each language must be called and start, written out
// apart from the program's own tables and resources. `captionBlock` is 130
// (Archive Admin), 144 (Station Setup), 186 (Preset Management) or 284
// (Upgrade); `code` one of the 13 codes in lower case. Empty when unknown.
std::wstring ExpectedCaption(unsigned captionBlock, const std::wstring& code);
std::wstring ExpectedInstallFolder(const std::wstring& code);

// The 13 codes, en first, then as the captions run (de fr it es pt ja pl cs hu
// ko cn tw).
std::vector<std::wstring> AllCodes();

// A path on drive C: of exactly `length` characters that ends in "\\" + `tail`,
// made of folders short enough for any file system (for targets near the
// shell's MAX_PATH limit).
std::wstring PathOfLength(size_t length, const std::wstring& tail);

} // namespace fixture
