// floor.exe: the platform calls of a silent "de" run over the sample
// installation, with nothing around them. It is what a relabel run cannot do
// without: two registry writes, two folder queries, one listing of each
// managed folder, one load of each shortcut the run has to read, the saves
// and renames it makes, and one change notification. scripts/bench.sh times
// Parlox.exe against it.
//   floor.exe de                        the run (German is the only language it knows)
//   floor.exe --warm                    starts nothing but the process: brings up
//                                       the prefix's background processes before timing
//   floor.exe --hold-desktop            opens the desktop, says "ready" and waits until
//                                       killed: keeps the session's desktop up for the runs
//   floor.exe --make-link LINK TARGET   one real shortcut, made by the shell
//
// Its rules are the simplest ones that end in the same folders as Parlox on
// the sample installation with unrelated shortcuts added: in each folder the
// first shortcut of a bitness that starts a tool is that tool's; shortcuts
// are read in listing order only while a tool of their bitness is still
// unfound, and edition shortcuts (after 14.0.9) always.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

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
constexpr const wchar_t* InstallFolder = L"German";
constexpr const wchar_t* UpgradeExe = L"UpgradeTool_de.exe";
constexpr const wchar_t* UpgradeCaption = L"Aktualisierung";
constexpr const wchar_t* EditionPrefix = L"TessaroCAD Summit ";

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

void WriteCode(REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Tessaro", 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, L"LANGCODE", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"de"), 3 * sizeof(wchar_t));
    RegCloseKey(key);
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

// Saves the shortcut over its file, which must still exist: the shortcut
// object's bytes through its stream, written to the file opened with
// OPEN_EXISTING, as a run that never makes a shortcut anew has to.
void SaveOver(IShellLinkW& link, const std::wstring& linkPath)
{
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(link.QueryInterface(IID_PPV_ARGS(&persist))) || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        FAILED(persist->Save(stream.Get(), TRUE)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
        FAILED(GetHGlobalFromStream(stream.Get(), &memory)))
        return;
    HANDLE file = CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, GlobalLock(memory), static_cast<DWORD>(stat.cbSize.QuadPart), &written, nullptr);
    GlobalUnlock(memory);
    SetEndOfFile(file);
    CloseHandle(file);
}

// The folder of `path` without its trailing backslash, or all of it.
std::wstring Parent(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(0, slash);
}

void Relabel(Folder& folder)
{
    for (const std::wstring& name : List(folder.path)) {
        const int bits = Is64(name) ? 1 : 0;
        const bool edition = folder.editions && bits == 0 && IsEdition(name);
        bool toolOpen = false;
        for (bool wanted : folder.wanted[bits])
            toolOpen = toolOpen || wanted;
        if (!toolOpen && !edition)
            continue;

        const std::wstring linkPath = folder.path + name;
        ComPtr<IShellLinkW> link;
        ComPtr<IPersistFile> file;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
            FAILED(link.As(&file)))
            continue;
        wchar_t path[MAX_PATH + 1] = L"";
        wchar_t arguments[INFOTIPSIZE] = L"";
        if (file->Load(linkPath.c_str(), STGM_READ) == S_OK && link->GetPath(path, MAX_PATH + 1, nullptr, 0) == S_OK &&
            SUCCEEDED(link->GetArguments(arguments, INFOTIPSIZE))) {
            const std::wstring target = arguments[0] ? std::wstring(path) + L' ' + arguments : std::wstring(path);
            const std::wstring ending = target.substr(target.rfind(L'\\') + 1);
            std::wstring newName;
            for (int t = 0; t < ToolCount && newName.empty(); ++t) {
                if (!folder.wanted[bits][t] || _wcsicmp(ending.c_str(), Tools[t].targetName) != 0)
                    continue;
                folder.wanted[bits][t] = false;
                if (Tools[t].exeName != nullptr) {
                    const std::wstring root = Parent(Parent(path));
                    link->SetPath((root + L'\\' + InstallFolder + L'\\' + Tools[t].exeName).c_str());
                    SaveOver(*link.Get(), linkPath);
                }
                newName = folder.path + Tools[t].caption + (bits ? L" (64).lnk" : L".lnk");
            }
            if (newName.empty() && edition) {
                link->SetPath((Parent(path) + L'\\' + UpgradeExe).c_str());
                SaveOver(*link.Get(), linkPath);
                newName = linkPath.substr(0, linkPath.rfind(L' ')) + L' ' + UpgradeCaption + L".lnk";
            }
            if (!newName.empty())
                MoveFileW(linkPath.c_str(), newName.c_str());
        }
    }
}

int Run()
{
    WriteCode(0);
    WriteCode(KEY_WOW64_32KEY);

    const std::wstring programs = ShellFolder(CSIDL_COMMON_PROGRAMS);
    const std::wstring desktop = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    std::vector<Folder> folders;
    if (!programs.empty()) {
        folders.push_back({programs + L"\\Veltrano\\TessaroCAD64\\", {{false, false, false}, {true, true, true}}, false});
        folders.push_back({programs + L"\\Veltrano\\TessaroCAD\\", {{true, true, true}, {false, false, false}}, true});
    }
    if (!desktop.empty())
        folders.push_back({desktop + L"\\", {{true, false, false}, {true, false, false}}, false});
    for (Folder& folder : folders)
        Relabel(folder);

    if (!folders.empty())
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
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
    if (_wcsicmp(command.c_str(), L"de") == 0)
        return Run();
    fputs("usage: floor.exe de | --warm | --hold-desktop | --make-link LINK TARGET\n", stderr);
    return 2;
}
