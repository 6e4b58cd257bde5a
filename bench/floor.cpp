// floor.exe: the platform calls of a silent "de" run over the sample
// installation, and of a check of it, with nothing around them.
// bench.sh beside it times Parlox.exe against it.
//
// A run cannot do without: both registry views read and, where they do not
// hold the code, written; two folder queries; one listing of each managed
// folder; one load of each shortcut it has to read; one count of the names
// of each shortcut it would change; for each re-target a look at the new
// target and the whole-file write (the shortcut's attributes, creation time
// and access list read, the new bytes written and flushed to a hidden
// temporary file beside it, which takes them over and is renamed over the
// shortcut in one step); the renames; one change notification.
// A check makes the reads alone: the registry reads, the folder queries, the
// listings, the loads and the name counts (and a look at a new target only
// where a shortcut's target differs).
//
//   floor.exe de                        the run (German is the only language it knows)
//   floor.exe --check de                the check: status 0 when a run would change
//                                       nothing, 1 otherwise
//   floor.exe --in-place de             the run, with each re-targeted shortcut's bytes
//                                       written over its file instead (as Parlox did
//                                       before it changed shortcuts whole)
//   floor.exe --write-cost HOW LINK COUNT
//                                       re-targets LINK COUNT times, HOW = whole or
//                                       in-place, between two targets beside its own;
//                                       prints the time of each step in this process
//   floor.exe --warm                    starts nothing but the process: brings up
//                                       the prefix's background processes before timing
//   floor.exe --hold-desktop            opens the desktop, says "ready" and waits until
//                                       killed: keeps the session's desktop up for the runs
//   floor.exe --make-link LINK TARGET   one real shortcut, made by the shell
//
// Its rules are the simplest ones that end in the same folders as Parlox on
// the sample installation with unrelated shortcuts added, and that reach the
// same verdict on it once relabelled: in each folder the first shortcut of a
// bitness that starts a tool is that tool's. Every shortcut of a bitness that
// a tool pass looks at in the folder is read, as a run and a check must to
// tell each further shortcut of a tool that they leave alone, and edition
// shortcuts (after 14.0.9) always.

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

struct Tool {
    const wchar_t* targetName; // what the target text ends with after its last backslash
    const wchar_t* caption;    // the German caption
    const wchar_t* exeName;    // the per-language build it is pointed at; null: renamed only
};

const Tool Tools[] = {
    {L"archiveadmin.exe", L"Archivverwaltung", L"archiveadmin.exe"},
    {L"stationsetup.exe", L"Arbeitsplatz einrichten", nullptr},
    {L"PresetTool.exe /action:CopyPresetsUI", L"Voreinstellungsverwaltung", L"PresetTool.exe"},
};
constexpr int ToolCount = 3;
constexpr const wchar_t* Code = L"de";
constexpr const wchar_t* InstallFolder = L"German";
constexpr const wchar_t* UpgradeExe = L"UpgradeTool_de.exe";
constexpr const wchar_t* UpgradeCaption = L"Aktualisierung";
constexpr const wchar_t* EditionPrefix = L"TessaroCAD Summit ";

enum class Mode {
    Run,     // changes what is to change, each shortcut whole
    InPlace, // the same, re-targeted shortcuts written over their file
    Check,   // reads only, and tells whether a run would change anything
};

bool EndsWith(const std::wstring& text, const wchar_t* ending)
{
    const size_t n = wcslen(ending);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, ending) == 0;
}

bool Is64(const std::wstring& name) { return EndsWith(name, L"(64).lnk"); }

bool IsEdition(const std::wstring& name)
{
    if (name.compare(0, wcslen(EditionPrefix), EditionPrefix) != 0)
        return false;
    int major = 0, minor = 0, patch = 0;
    if (swscanf(name.c_str() + wcslen(EditionPrefix), L"%d.%d.%d", &major, &minor, &patch) < 2)
        return false;
    return major > 14 || (major == 14 && (minor > 0 || patch > 9));
}

// One managed folder: which tools are looked for in it, for each bitness
// (index 0: 32-bit names, 1: 64-bit names), and whether edition shortcuts are.
struct Folder {
    std::wstring path; // ends in a backslash
    bool wanted[2][ToolCount];
    bool editions;
};

// Reads the view's code and, in a run, writes "de" where it holds another.
// True when the view holds the key and not the code.
bool StoreCode(REGSAM view, Mode mode)
{
    const REGSAM access = KEY_QUERY_VALUE | (mode == Mode::Check ? 0 : KEY_SET_VALUE) | view;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tessaro", 0, access, &key) != ERROR_SUCCESS)
        return false;
    wchar_t stored[64] = L"";
    DWORD type = 0, bytes = sizeof(stored) - sizeof(wchar_t);
    const bool holds = RegQueryValueExW(key, L"LANGCODE", nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes) ==
                           ERROR_SUCCESS &&
                       type == REG_SZ && wcscmp(stored, Code) == 0;
    if (!holds && mode != Mode::Check)
        RegSetValueExW(key, L"LANGCODE", 0, REG_SZ, reinterpret_cast<const BYTE*>(Code), 3 * sizeof(wchar_t));
    RegCloseKey(key);
    return !holds;
}

std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH];
    if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE))
        return {};
    return path;
}

std::vector<std::wstring> List(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + L'*').c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && EndsWith(entry.cFileName, L".lnk"))
            names.push_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

// How many names (hard links) the file has; 0 when it cannot be opened.
DWORD CountNames(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    FILE_STANDARD_INFO info{};
    const DWORD names = GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof(info)) ? info.NumberOfLinks
                                                                                                  : 0;
    CloseHandle(file);
    return names;
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The shortcut object's bytes, through its stream.
std::string SaveToMemory(IShellLinkW& link)
{
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(link.QueryInterface(IID_PPV_ARGS(&persist))) || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        FAILED(persist->Save(stream.Get(), TRUE)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
        FAILED(GetHGlobalFromStream(stream.Get(), &memory)))
        return {};
    std::string bytes(static_cast<const char*>(GlobalLock(memory)), static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return bytes;
}

// Writes `bytes` over the file, which must still exist (OPEN_EXISTING): how
// Parlox wrote a re-targeted shortcut before it changed them whole.
void WriteInPlace(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    SetEndOfFile(file);
    CloseHandle(file);
}

// The time each step of a re-target's write took, summed over calls, for
// --write-cost.
enum Step {
    SaveStep,
    ReadIdentityStep,
    CreateWriteStep,
    FlushStep,
    BasicInfoStep,
    SecurityStep,
    CloseStep,
    AttributesStep,
    SwapStep,
    InPlaceStep,
    StepCount
};
const char* const StepNames[StepCount] = {
    "new path set, bytes saved to memory",
    "shortcut opened, attributes, time, access list read, closed",
    "temporary file created, bytes written",
    "flushed",
    "creation time and attributes set (FileBasicInfo)",
    "access list set",
    "closed",
    "attributes set by name",
    "shortcut looked at, temporary file renamed over it",
    "written over the shortcut (open, write, cut, close)",
};
bool g_timing = false; // only --write-cost times the steps
double g_stepSeconds[StepCount];
LARGE_INTEGER g_frequency, g_last;

void StartLaps()
{
    if (g_timing)
        QueryPerformanceCounter(&g_last);
}

void Lap(Step step)
{
    if (!g_timing)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    g_stepSeconds[step] += double(now.QuadPart - g_last.QuadPart) / double(g_frequency.QuadPart);
    g_last = now;
}

// Puts `bytes` in the place of the file `path` whole: the file's attributes,
// creation time and access list are read, the bytes written and flushed to
// a hidden temporary file beside it, which takes those over and is renamed
// over the file in one step, once the file is seen to be still there.
void WriteWhole(const std::wstring& path, const std::string& bytes)
{
    static unsigned counter = 0;
    StartLaps();
    HANDLE original = CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (original == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info{};
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    const bool known = GetFileInformationByHandle(original, &info);
    GetSecurityInfo(original, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &security);
    CloseHandle(original);
    Lap(ReadIdentityStep);
    if (!known) {
        LocalFree(security);
        return;
    }

    const std::wstring temporary = path.substr(0, path.rfind(L'\\') + 1) + L"~parlox-" +
                                   std::to_wstring(GetCurrentProcessId()) + L'-' + std::to_wstring(++counter) + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LocalFree(security);
        return;
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    Lap(CreateWriteStep);
    FlushFileBuffers(file);
    Lap(FlushStep);
    FILE_BASIC_INFO basic{};
    basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
    basic.FileAttributes = (info.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic));
    Lap(BasicInfoStep);
    if (dacl != nullptr)
        SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, dacl, nullptr);
    LocalFree(security);
    Lap(SecurityStep);
    CloseHandle(file);
    Lap(CloseStep);
    SetFileAttributesW(temporary.c_str(), info.dwFileAttributes);
    Lap(AttributesStep);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        DeleteFileW(temporary.c_str());
    Lap(SwapStep);
}

// The folder of `path` without its trailing backslash, or all of it.
std::wstring Parent(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(0, slash);
}

// Re-targets (only to a file that is there) and renames the shortcut, each
// only where it differs; in a check only tells whether it would. True when
// anything differs.
bool Apply(IShellLinkW& link, const std::wstring& linkPath, const std::wstring& path, const std::wstring& newPath,
           const std::wstring& newName, Mode mode)
{
    bool differs = false;
    if (!newPath.empty() && newPath != path && FileExists(newPath)) {
        differs = true;
        if (mode != Mode::Check) {
            link.SetPath(newPath.c_str());
            const std::string bytes = SaveToMemory(link);
            if (mode == Mode::InPlace)
                WriteInPlace(linkPath, bytes);
            else
                WriteWhole(linkPath, bytes);
        }
    }
    if (_wcsicmp(newName.c_str(), linkPath.c_str()) != 0) {
        differs = true;
        if (mode != Mode::Check)
            MoveFileW(linkPath.c_str(), newName.c_str());
    }
    return differs;
}

// True when anything in the folder differs from what the run makes.
bool Relabel(Folder& folder, Mode mode)
{
    bool differs = false;
    const auto anyPass = [](const bool(&wanted)[ToolCount]) {
        return std::any_of(std::begin(wanted), std::end(wanted), [](bool pass) { return pass; });
    };
    const bool passes[2] = {anyPass(folder.wanted[0]), anyPass(folder.wanted[1])};
    for (const std::wstring& name : List(folder.path)) {
        const int bits = Is64(name) ? 1 : 0;
        const bool edition = folder.editions && bits == 0 && IsEdition(name);
        if (!edition && !passes[bits])
            continue;

        const std::wstring linkPath = folder.path + name;
        ComPtr<IShellLinkW> link;
        ComPtr<IPersistFile> file;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
            FAILED(link.As(&file)))
            continue;
        wchar_t path[MAX_PATH + 1] = L"";
        wchar_t arguments[INFOTIPSIZE] = L"";
        if (file->Load(linkPath.c_str(), STGM_READ) != S_OK || link->GetPath(path, MAX_PATH + 1, nullptr, 0) != S_OK ||
            FAILED(link->GetArguments(arguments, INFOTIPSIZE)))
            continue;
        const std::wstring target = arguments[0] ? std::wstring(path) + L' ' + arguments : std::wstring(path);
        const std::wstring ending = target.substr(target.rfind(L'\\') + 1);
        int tool = 0;
        while (tool < ToolCount &&
               (!folder.wanted[bits][tool] || _wcsicmp(ending.c_str(), Tools[tool].targetName) != 0))
            ++tool;
        if (tool < ToolCount) {
            // The first shortcut of the tool with one name is the tool's.
            if (CountNames(linkPath) != 1)
                continue;
            folder.wanted[bits][tool] = false;
            const std::wstring newPath = Tools[tool].exeName ? Parent(Parent(path)) + L'\\' + InstallFolder + L'\\' +
                                                                   Tools[tool].exeName
                                                             : std::wstring();
            differs = Apply(*link.Get(), linkPath, path, newPath,
                            folder.path + Tools[tool].caption + (bits ? L" (64).lnk" : L".lnk"), mode) ||
                      differs;
        } else if (edition && CountNames(linkPath) == 1) {
            differs = Apply(*link.Get(), linkPath, path, Parent(path) + L'\\' + UpgradeExe,
                            linkPath.substr(0, linkPath.rfind(L' ')) + L' ' + UpgradeCaption + L".lnk", mode) ||
                      differs;
        }
    }
    return differs;
}

int Run(Mode mode)
{
    bool differs = StoreCode(0, mode);
    differs = StoreCode(KEY_WOW64_32KEY, mode) || differs;

    const std::wstring programs = ShellFolder(CSIDL_COMMON_PROGRAMS);
    const std::wstring desktop = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    std::vector<Folder> folders;
    if (!programs.empty()) {
        folders.push_back(
            {programs + L"\\Veltrano\\TessaroCAD64\\", {{false, false, false}, {true, true, true}}, false});
        folders.push_back({programs + L"\\Veltrano\\TessaroCAD\\", {{true, true, true}, {false, false, false}}, true});
    }
    if (!desktop.empty())
        folders.push_back({desktop + L"\\", {{true, false, false}, {true, false, false}}, false});
    for (Folder& folder : folders)
        differs = Relabel(folder, mode) || differs;

    if (mode == Mode::Check)
        return differs ? 1 : 0;
    if (!folders.empty())
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return 0;
}

// Re-targets `linkPath` `count` times, in turn at two files beside its own
// target (made here, not timed), and prints how long a write took in this
// process: all of it, and each step. A count of 0 makes
// only the process, the load and the two files: what the writes' cost is
// taken against.
int WriteCost(const std::wstring& how, const std::wstring& linkPath, int count)
{
    const bool whole = how == L"whole";
    if ((!whole && how != L"in-place") || count < 0)
        return 2;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    wchar_t path[MAX_PATH + 1] = L"";
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || file->Load(linkPath.c_str(), STGM_READ) != S_OK ||
        link->GetPath(path, MAX_PATH + 1, nullptr, 0) != S_OK)
        return 1;
    const std::wstring targets[2] = {Parent(path) + L"\\bench-a.exe", Parent(path) + L"\\bench-b.exe"};
    for (const std::wstring& target : targets)
        CloseHandle(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

    g_timing = true;
    QueryPerformanceFrequency(&g_frequency);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) {
        StartLaps();
        link->SetPath(targets[i % 2].c_str());
        const std::string bytes = SaveToMemory(*link.Get());
        Lap(SaveStep);
        if (whole) {
            WriteWhole(linkPath, bytes);
        } else {
            WriteInPlace(linkPath, bytes);
            Lap(InPlaceStep);
        }
    }
    QueryPerformanceCounter(&end);
    const double total = double(end.QuadPart - start.QuadPart) / double(g_frequency.QuadPart);
    if (count == 0)
        return 0;
    printf("%s write: %.3f ms each over %d writes\n", whole ? "whole" : "in-place", total * 1000 / count, count);
    for (int s = 0; s < StepCount; ++s) {
        if (g_stepSeconds[s] > 0)
            printf("  %-62s %.3f ms\n", StepNames[s], g_stepSeconds[s] * 1000 / count);
    }
    fflush(stdout);
    return 0;
}

int MakeLink(const wchar_t* linkPath, const wchar_t* target)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(link->SetPath(target)))
        return 1;
    return SUCCEEDED(file->Save(linkPath, TRUE)) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"--warm")
        return 0;
    if (command == L"--hold-desktop") {
        // Wine closes a desktop (and its explorer process) once no process
        // uses it, and the next process that needs it starts explorer again,
        // which costs far more than a whole run. A logged-in session always
        // has its desktop.
        GetDesktopWindow();
        fputs("ready\n", stdout);
        fflush(stdout);
        Sleep(INFINITE);
    }
    CoInitialize(nullptr);
    if (command == L"--make-link" && argc == 4)
        return MakeLink(argv[2], argv[3]);
    if (command == L"--write-cost" && argc == 5)
        return WriteCost(argv[2], argv[3], _wtoi(argv[4]));
    if (argc == 2 && _wcsicmp(command.c_str(), Code) == 0)
        return Run(Mode::Run);
    if (argc == 3 && (command == L"--check" || command == L"--in-place") && _wcsicmp(argv[2], Code) == 0)
        return Run(command == L"--check" ? Mode::Check : Mode::InPlace);
    fputs("usage: floor.exe [--check | --in-place] de | --write-cost whole|in-place LINK COUNT | --warm\n"
          "       | --hold-desktop | --make-link LINK TARGET\n",
          stderr);
    return 2;
}
