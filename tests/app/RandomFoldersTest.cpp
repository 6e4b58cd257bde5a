// Seeded random mixtures in the three folders that Parlox relabels: shortcuts
// of the three tools and of the editions in the forms the rules take and in
// forms that just miss them, plain copies of them under other names (as a
// repair of the product or an earlier run leaves them), look-alikes with
// names in many scripts, files named like shortcuts that are none, plain
// files and folders. Each seed is run through several silent runs, with a
// repair of the product between some of them, and after every run the
// folders must hold what any sound run keeps: per tool, bitness and edition
// one shortcut bearing the caption, its plain copies removed and nothing
// else, every other entry kept under its name and changed no more than
// relabelling may change it, and a run with the code of the run before
// changes nothing. Before each run a check with its code must change nothing
// at all and announce exactly the changes the run then makes; after it, a
// check finds nothing left to change, unless the run could not give a caption
// because another entry bears it (then the run ends 1603 and the check 1).
//   PARLOX_RANDOM_SEED=S[,S...]  runs only these seeds (to replay a failure)
//   PARLOX_RANDOM_SEEDS=N        runs N fresh seeds besides the fixed ones

#include "Fixtures.h"
#include "InProcessRun.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using fixture::ToUtf8;

// --- text -----------------------------------------------------------------

// Ordinal, ignoring case, as the file system compares names.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view ending)
{
    return text.size() >= ending.size() && EqualsNoCase(text.substr(text.size() - ending.size()), ending);
}

std::wstring_view AfterLastBackslash(std::wstring_view text)
{
    const size_t slash = text.rfind(L'\\');
    return slash == std::wstring_view::npos ? text : text.substr(slash + 1);
}

std::wstring_view BeforeLastBackslash(std::wstring_view text)
{
    const size_t slash = text.rfind(L'\\');
    return slash == std::wstring_view::npos ? std::wstring_view() : text.substr(0, slash);
}

// A key under which names that differ only in letter case are one.
std::wstring NameKey(std::wstring_view name)
{
    std::wstring key(name);
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

std::string Quoted(const std::wstring& text) { return "\"" + ToUtf8(text) + "\""; }

// --- what relabelling is ----------------------------------------------------
// The rules of the relabel run, written out here apart from the program's own
// tables.

struct Tool {
    const wchar_t* exe;       // the executable a shortcut of the tool starts
    const wchar_t* arguments; // what such a shortcut passes it ("" for nothing)
    unsigned captionBlock;    // for fixture::ExpectedCaption
    bool retargeted;          // built once per language: the shortcut follows the language's build
};

const Tool Tools[] = {
    {L"archiveadmin.exe", L"", 130, true},
    {L"stationsetup.exe", L"", 144, false},
    {L"PresetTool.exe", L"/action:CopyPresetsUI", 186, true},
};
constexpr unsigned UpgradeCaptions = 284;

// One tool pass: the shortcuts of one bitness in one folder that start the
// tool. One of them bears the caption, its plain copies go, the others keep
// their names.
struct Pass {
    size_t tool;
    bool is64;
};

struct Place {
    std::string label;
    std::wstring path; // ends in "\"
    std::vector<Pass> passes;
    bool editions; // the edition pass runs here too
};

std::vector<Place> Places()
{
    return {
        {"TessaroCAD64", fixture::Programs64(), {{0, true}, {1, true}, {2, true}}, false},
        {"TessaroCAD", fixture::Programs32(), {{0, false}, {1, false}, {2, false}}, true},
        {"Desktop", fixture::Desktop(), {{0, true}, {0, false}}, false},
    };
}

bool IsOfBitness(std::wstring_view name, bool is64)
{
    if (EndsWithNoCase(name, L"(64).lnk"))
        return is64;
    return !is64 && EndsWithNoCase(name, L".lnk");
}

// True when `folder` (a path without its trailing backslash) is one of the
// 13 languages' install folders, in any letter case: its name is one and it
// is no drive or share's root.
bool IsLanguageFolder(std::wstring_view folder)
{
    const size_t slash = folder.rfind(L'\\');
    if (slash == std::wstring_view::npos)
        return false;
    if (folder.substr(0, 2) == L"\\\\" && std::count(folder.begin() + 2, folder.end(), L'\\') <= 1)
        return false;
    const std::wstring_view name = folder.substr(slash + 1);
    const std::vector<std::wstring> codes = fixture::AllCodes();
    return std::any_of(codes.begin(), codes.end(), [&](const std::wstring& code) {
        return EqualsNoCase(name, fixture::ExpectedInstallFolder(code));
    });
}

// A shortcut of the tool: its program is the tool's file, with the tool's
// own arguments where it has them, or with any for a tool without arguments
// of its own. A shortcut of another program whose arguments name the tool is
// none. Of a tool built once per language, only a shortcut that starts it
// from one of the languages' install folders is the product's own; one that
// starts it from any other folder (a drive's root, "custom", "old build") is
// left alone.
bool StartsTool(const fixture::Shortcut& link, const Tool& tool)
{
    if (!EqualsNoCase(AfterLastBackslash(link.path), tool.exe) ||
        (*tool.arguments && !EqualsNoCase(link.arguments, tool.arguments)))
        return false;
    return !tool.retargeted || IsLanguageFolder(BeforeLastBackslash(link.path));
}

constexpr std::wstring_view EditionPrefix = L"TessaroCAD Summit ";

// Where relabelling for `code` points a shortcut of a re-targeted tool
// (StartsTool): its path with the language's install folder in place of the
// one that holds the tool.
std::optional<std::wstring> LanguageBuild(const fixture::Shortcut& link, const Tool& tool, const std::wstring& code)
{
    if (!StartsTool(link, tool))
        return std::nullopt;
    const std::wstring_view folder = BeforeLastBackslash(link.path);
    return std::wstring(folder.substr(0, folder.rfind(L'\\') + 1)) + fixture::ExpectedInstallFolder(code) + L"\\" +
           tool.exe;
}

std::wstring UpgradeBuild(const std::wstring& path, const std::wstring& code)
{
    return std::wstring(BeforeLastBackslash(path)) + L"\\UpgradeTool_" + code + L".exe";
}

std::wstring ToolShortcutName(const Pass& pass, const std::wstring& code)
{
    return fixture::ExpectedCaption(Tools[pass.tool].captionBlock, code) + (pass.is64 ? L" (64).lnk" : L".lnk");
}

// The edition of an edition shortcut: its name up to the last blank.
std::wstring EditionOf(const std::wstring& name) { return name.substr(0, name.rfind(L' ')); }

std::wstring EditionShortcutName(const std::wstring& name, const std::wstring& code)
{
    return EditionOf(name) + L" " + fixture::ExpectedCaption(UpgradeCaptions, code) + L".lnk";
}

// What a shortcut of `tool` (none: of an edition) starts once a run for
// `code` has pointed it at the language's build, where that build is there.
std::wstring PathAfterRun(std::optional<size_t> tool, const fixture::Shortcut& link, const std::wstring& code)
{
    if (!tool) {
        const std::wstring build = UpgradeBuild(link.path, code);
        return fixture::Exists(build) ? build : link.path;
    }
    if (!Tools[*tool].retargeted)
        return link.path;
    const auto build = LanguageBuild(link, Tools[*tool], code);
    return build && fixture::Exists(*build) ? *build : link.path;
}

// True when `copy` is a plain copy of the shortcut `kept` of `tool` (none: of
// an edition) for a run with `code`: the same arguments, working folder and
// description (the mixture gives every shortcut the same icon, show state
// and hotkey), and the same program once the run has pointed both at the
// language's build: after the run it would be the kept one under another
// name.
bool IsPlainCopy(std::optional<size_t> tool, const fixture::Shortcut& kept, const fixture::Shortcut& copy,
                 const std::wstring& code)
{
    return copy.arguments == kept.arguments && copy.workingFolder == kept.workingFolder &&
           copy.description == kept.description &&
           EqualsNoCase(PathAfterRun(tool, copy, code), PathAfterRun(tool, kept, code));
}

// True for a target path on a local fixed drive; in the test prefix that is
// C:, while D: does not exist and a share never is one.
bool IsOnLocalFixedDrive(const std::wstring& path)
{
    return path.size() >= 3 && path[0] < 0x80 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\' &&
           GetDriveTypeW(path.substr(0, 3).c_str()) == DRIVE_FIXED;
}

// --- the folders' state -------------------------------------------------------

struct Entry {
    bool isFolder = false;
    DWORD attributes = 0;
    DWORD names = 1;                       // a file's names (hard links)
    std::string content;                   // a file's bytes; for a folder, all it holds
    std::optional<fixture::Shortcut> link; // when the file loads as a shortcut
    std::string readError;                 // the shortcut loaded but could not be read
};
using Listing = std::map<std::wstring, Entry>;

// Why a run leaves a shortcut it would otherwise manage as it is: another
// name of the file would change too, read-only was set on purpose, and a
// target off the local fixed drives is never looked at. Empty when it may
// change it.
std::string WhyLeftAlone(const Entry& entry)
{
    if (entry.names > 1)
        return "has other names";
    if (entry.attributes & FILE_ATTRIBUTE_READONLY)
        return "read-only";
    if (entry.link && !IsOnLocalFixedDrive(entry.link->path))
        return "target not on a local fixed drive";
    return {};
}

// A shortcut a pass may change: a plain file that reads whole and that the
// run does not leave alone.
bool IsCandidate(const Entry& entry)
{
    return !entry.isFolder && entry.link && entry.readError.empty() && WhyLeftAlone(entry).empty();
}

struct State {
    std::vector<Listing> folders; // in the order of Places()
    std::wstring native;          // LANGCODE in each registry view
    std::wstring bits32;
};

// Everything a folder holds, sub-folders included, in one text that any
// change alters.
std::string FolderContent(const std::wstring& folder)
{
    std::string content;
    for (const std::wstring& name : fixture::ListFolder(folder)) {
        const std::wstring path = folder + L"\\" + name;
        const bool isFolder = (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
        content += ToUtf8(name) + (isFolder ? "\\{" + FolderContent(path) + "}" : ":" + fixture::ReadFile(path)) + "\n";
    }
    return content;
}

DWORD NameCount(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    FILE_STANDARD_INFO info{};
    const bool read = GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info);
    CloseHandle(file);
    return read ? info.NumberOfLinks : 1;
}

Listing Capture(const std::wstring& folder)
{
    Listing listing;
    for (const std::wstring& name : fixture::ListFolder(folder)) {
        const std::wstring path = folder + name;
        Entry entry;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        entry.isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        entry.attributes = attributes;
        if (entry.isFolder) {
            entry.content = FolderContent(path);
        } else {
            entry.content = fixture::ReadFile(path);
            entry.names = NameCount(path);
            try {
                entry.link = fixture::ReadShortcut(path);
            } catch (const std::exception& e) {
                entry.readError = e.what();
            }
        }
        listing[name] = std::move(entry);
    }
    return listing;
}

State Capture(const std::vector<Place>& places)
{
    State state;
    for (const Place& place : places)
        state.folders.push_back(Capture(place.path));
    state.native = fixture::StoredCode(fixture::Native);
    state.bits32 = fixture::StoredCode(fixture::Bits32);
    return state;
}

std::string Describe(const std::wstring& name, const Entry& entry)
{
    if (entry.isFolder)
        return Quoted(name) + " (folder)";
    if (entry.link) {
        std::string line = Quoted(name) + " -> " + Quoted(entry.link->path);
        if (!entry.link->arguments.empty())
            line += " args " + Quoted(entry.link->arguments);
        if (!entry.link->workingFolder.empty())
            line += " in " + Quoted(entry.link->workingFolder);
        if (const std::string why = WhyLeftAlone(entry); !why.empty())
            line += " (left alone: " + why + ")";
        return line + " [" + ToUtf8(entry.link->description) + "]";
    }
    if (!entry.readError.empty())
        return Quoted(name) + " (loads, but " + entry.readError + ")";
    return Quoted(name) + " (" + std::to_string(entry.content.size()) + " bytes, no shortcut)";
}

std::string Describe(const std::vector<Place>& places, const State& state)
{
    std::string text = "  LANGCODE: " + Quoted(state.native) + " (64-bit view), " + Quoted(state.bits32) +
                       " (32-bit view)\n";
    for (size_t i = 0; i < places.size(); ++i) {
        text += "  " + places[i].label + "\\\n";
        for (const auto& [name, entry] : state.folders[i])
            text += "    " + Describe(name, entry) + "\n";
    }
    return text;
}

// --- the random mixture ---------------------------------------------------

// A source of choices that gives the same sequence for a seed on any build.
class Random {
public:
    explicit Random(uint64_t seed) : m_engine(seed) {}

    size_t Below(size_t n) { return static_cast<size_t>(m_engine() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    template <class T>
    const T& Pick(const std::vector<T>& items)
    {
        return items[Below(items.size())];
    }

    // Each ASCII letter in upper or lower case.
    std::wstring AnyCase(std::wstring text)
    {
        for (wchar_t& c : text) {
            if (c < 0x80 && iswalpha(c))
                c = Chance(50) ? towupper(c) : towlower(c);
        }
        return text;
    }

private:
    std::mt19937_64 m_engine;
};

// Words for names: accents precomposed and as combining marks, CJK, Hangul,
// Greek, Cyrillic, right-to-left scripts and characters outside the BMP.
const std::vector<std::wstring> NameWords = {
    L"Readme",
    L"Tools",
    L"Archive",
    L"Setup",
    L"Admin",
    L"Old",
    L"copy",
    L"Upgrade",
    L"x64",
    L"Caf\u00e9",
    L"Cafe\u0301",
    L"Gr\u00f6\u00dfe",
    L"\u00c6r\u00f8",
    L"\u017b\u00f3\u0142\u0107",
    L"\u010ce\u0161tina",
    L"a\u0308\u0301",
    L"n\u0303o",
    L"\u65e5\u672c\u8a9e",
    L"\u4e2d\u6587",
    L"\ud55c\uad6d\uc5b4",
    L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
    L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439",
    L"\u05e2\u05d1\u05e8\u05d9\u05ea",
    L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629",
    L"\U0001F600",
    L"\U0001D518nicode",
    L"\U00020B9F\U00020BB7",
    L"\U0001F1E9\U0001F1EA",
};

// Folders of targets. Wine's shell link code keeps only characters of the
// ANSI code page in a target (others come back as "?"), so these stay in it.
const std::vector<std::wstring> ToolRoots = {
    L"C:\\Program Files\\Veltrano\\TessaroCAD",
    L"C:\\Program Files (x86)\\Veltrano\\TessaroCAD",
    L"D:\\Tessaro Caf\u00e9\\Build 2",
    L"C:\\\u00dcbung",
    L"\\\\srv\\share",
    L"\\\\srv\\share\\deep\\er",
    L"\\\\FILER01\\CAD$\\Tessaro",
};
const std::vector<std::wstring> OtherFolders = {L"Deutsch", L"custom", L"ENGLISH", L"Fran\u00e7ais", L"old build"};
const std::vector<std::wstring> ShareRoots = {L"\\\\srv\\share", L"\\\\FILER01\\CAD$"};
const std::vector<std::wstring> UpgradeFolders = {L"C:\\Program Files (x86)\\Veltrano\\TessaroCAD\\Upgrade",
                                                  L"C:\\Program Files\\Veltrano\\TessaroCAD\\Upgrade",
                                                  L"\\\\srv\\share\\Upgrade", L"D:\\Tessaro Caf\u00e9\\Up date"};
// Versions in edition names, and whether each is after 14.0.9 as the
// installer numbers editions: major, minor and patch compared in turn as
// numbers, a missing part counting as the one before it (14.1 is 14.1.1),
// further parts counting for nothing, and a version without a dot never
// after.
struct Version {
    std::wstring text;
    bool after;
};
const std::vector<Version> Versions = {
    {L"14.0.9", false},   {L"14.0.10", true}, {L"14.1", true},     {L"15.2", true},    {L"13.9", false},
    {L"14.0", false},     {L"14.10.0", true}, {L"16", false},      {L"16.0.1", true},  {L"13.9.99", false},
    {L"14.0.9.1", false}, {L"20.0.0", true},  {L"14.0.09", false}, {L"14.01.0", true},
};

// Fills the managed folders with one seed's mixture through the shell's
// shortcut object and plain file writes.
class Mixture {
public:
    // A shortcut as the mixture made it.
    struct Made {
        std::wstring name;
        std::wstring target;
        std::wstring arguments;
        std::wstring description;
        std::wstring workingFolder;
    };

    Mixture(uint64_t seed, const std::vector<Place>& places, std::wstring scratch)
        : m_random(seed), m_places(places), m_scratch(std::move(scratch)), m_taken(places.size())
    {
    }

    Random& random() { return m_random; }

    // The descriptions of the shortcuts that the edition pass must relabel.
    const std::set<std::wstring>& ManagedEditions() const { return m_managedEditions; }

    // What went wrong making the mixture; empty when it is as intended.
    std::string Fill()
    {
        for (size_t p = 0; p < m_places.size(); ++p) {
            m_place = p;
            // Shortcuts of every tool in both bitnesses: none, one, or two
            // made apart; some with a plain copy under another name, some
            // that a run must leave alone.
            for (size_t tool = 0; tool < std::size(Tools); ++tool) {
                for (const bool is64 : {true, false}) {
                    const size_t count = m_random.Chance(35) ? 0 : m_random.Chance(80) ? 1 : 2;
                    for (size_t i = 0; i < count; ++i) {
                        const auto made = AddShortcut(ToolishName(tool, is64), ToolPath(tool), ToolArguments(tool));
                        if (made && m_random.Chance(35))
                            AddCopy(*made, CopyName(tool, is64), CopyTarget(made->target));
                        if (made && m_random.Chance(15))
                            AddCustomised(*made, CopyName(tool, is64), CopyTarget(made->target),
                                          !*Tools[tool].arguments);
                        if (made && m_random.Chance(8))
                            LeaveAlone(*made, is64);
                    }
                }
            }
            for (size_t i = 1 + m_random.Below(3); i > 0; --i)
                AddNearMiss();
            if (m_random.Chance(50))
                AddOwnArguments();
            if (m_random.Chance(25))
                AddToolInArguments();
            for (size_t i = (m_places[p].editions ? 3 : 0) + m_random.Below(3); i > 0; --i)
                AddEdition();
            for (size_t i = 1 + m_random.Below(3); i > 0; --i)
                AddShortcut(WordName() + Ending(), m_random.Pick(ToolRoots) + L"\\TessaroCAD.exe", L"");
            for (size_t i = 2 + m_random.Below(3); i > 0; --i)
                AddNonShortcut(AnyLinkName());
            for (size_t i = m_random.Below(3); i > 0; --i)
                AddClash();
            for (size_t i = 1 + m_random.Below(2); i > 0; --i)
                AddFile(WordName() + m_random.Pick(std::vector<std::wstring>{L".txt", L".url", L"", L".ini"}),
                        "TessaroCAD " + ToUtf8(WordName()) + "\r\n");
            if (m_random.Chance(40))
                AddFolder(AnyLinkName());
            if (m_random.Chance(30)) {
                // A shortcut of a tool under a name that is no shortcut's.
                const size_t tool = m_random.Below(std::size(Tools));
                AddShortcut(ToolishName(tool, m_random.Chance(50)) +
                                m_random.Pick(std::vector<std::wstring>{L".txt", L".bak"}),
                            ToolPath(tool), ToolArguments(tool));
            }
        }
        // Names that differ only in letter case would have made one file.
        for (size_t p = 0; p < m_places.size(); ++p) {
            const size_t entries = fixture::ListFolder(m_places[p].path).size();
            if (entries != m_taken[p].size())
                m_problems += "  " + m_places[p].label + " holds " + std::to_string(entries) + " entries, not " +
                              std::to_string(m_taken[p].size()) + "\n";
        }
        return m_problems;
    }

    // What a repair of the product does to the folders as they are: it puts
    // some of its English shortcuts back beside those there, as copies of
    // them (the same arguments, working folder and description) under the
    // English caption that start the English build. What went wrong making
    // them; `repaired` tells whether any was made.
    std::string Repair(bool& repaired)
    {
        m_problems.clear();
        repaired = false;
        for (size_t p = 0; p < m_places.size(); ++p) {
            m_place = p;
            const Listing listing = Capture(place().path);
            std::set<std::wstring> taken;
            for (const auto& [name, entry] : listing)
                taken.insert(NameKey(name));
            const auto putBack = [&](const std::wstring& name, const fixture::Shortcut& link,
                                     const std::wstring& target) {
                if (taken.insert(NameKey(name)).second) {
                    Make({name, target, link.arguments, link.description, link.workingFolder});
                    repaired = true;
                }
            };
            for (const Pass& pass : place().passes) {
                const Tool& tool = Tools[pass.tool];
                for (const auto& [name, entry] : listing) {
                    if (!IsCandidate(entry) || !IsOfBitness(name, pass.is64) || !StartsTool(*entry.link, tool) ||
                        !m_random.Chance(40))
                        continue;
                    const auto english = tool.retargeted ? LanguageBuild(*entry.link, tool, L"en") : std::nullopt;
                    putBack(ToolShortcutName(pass, L"en"), *entry.link, english.value_or(entry.link->path));
                }
            }
            if (!place().editions)
                continue;
            for (const auto& [name, entry] : listing) {
                if (IsCandidate(entry) && m_managedEditions.count(entry.link->description) == 1 && m_random.Chance(30))
                    putBack(EditionShortcutName(name, L"en"), *entry.link, UpgradeBuild(entry.link->path, L"en"));
            }
        }
        return m_problems;
    }

private:
    const Place& place() const { return m_places[m_place]; }

    // Takes a name in the current folder; false when a file of that name,
    // in any letter case, is there already.
    bool Take(const std::wstring& name) { return m_taken[m_place].insert(NameKey(name)).second; }

    std::wstring NextDescription() { return L"item " + std::to_wstring(++m_items); }

    std::wstring Ending(bool is64)
    {
        return is64 ? m_random.Pick(std::vector<std::wstring>{L" (64).lnk", L"(64).lnk", L" (64).LNK", L" (64).Lnk"})
                    : m_random.Pick(std::vector<std::wstring>{L".lnk", L".lnk", L".LNK", L".Lnk"});
    }
    std::wstring Ending() { return Ending(m_random.Chance(50)); }

    std::wstring Code() { return m_random.Pick(fixture::AllCodes()); }

    std::wstring WordName()
    {
        std::wstring name = m_random.Pick(NameWords);
        for (size_t i = m_random.Below(3); i > 0; --i)
            name += L" " + m_random.Pick(NameWords);
        return name;
    }

    // The name of a shortcut of `tool`: its caption in some language (maybe
    // the one a run is about to give it), the English caption in any letter
    // case, or words in any script.
    std::wstring ToolishName(size_t tool, bool is64)
    {
        std::wstring base;
        switch (m_random.Below(4)) {
        case 0:
            base = fixture::ExpectedCaption(Tools[tool].captionBlock, Code());
            break;
        case 1:
            base = m_random.AnyCase(fixture::ExpectedCaption(Tools[tool].captionBlock, L"en"));
            break;
        default:
            base = WordName();
            break;
        }
        return base + Ending(is64);
    }

    // Where a shortcut of `tool` points: mostly a language folder under some
    // root; also the root of a drive or of a share.
    std::wstring ToolPath(size_t tool)
    {
        const std::wstring exe = m_random.Chance(30) ? m_random.AnyCase(Tools[tool].exe)
                                                     : std::wstring(Tools[tool].exe);
        const size_t form = m_random.Below(100);
        if (form < 8)
            return m_random.Pick(std::vector<std::wstring>{L"C:", L"D:"}) + L"\\" + exe;
        if (form < 20)
            return m_random.Pick(ShareRoots) + L"\\" + exe;
        const std::wstring folder = m_random.Chance(75) ? fixture::ExpectedInstallFolder(Code())
                                                        : m_random.Pick(OtherFolders);
        return m_random.Pick(ToolRoots) + L"\\" + folder + L"\\" + exe;
    }

    std::wstring ToolArguments(size_t tool)
    {
        const std::wstring arguments = Tools[tool].arguments;
        return m_random.Chance(30) ? m_random.AnyCase(arguments) : arguments;
    }

    // The name of a plain copy of a shortcut of `tool`: the English caption
    // (as a repair puts it back), a name that sorts before any caption, or
    // any name a shortcut of the tool may have.
    std::wstring CopyName(size_t tool, bool is64)
    {
        switch (m_random.Below(3)) {
        case 0:
            return m_random.AnyCase(fixture::ExpectedCaption(Tools[tool].captionBlock, L"en")) + Ending(is64);
        case 1:
            return m_random.Pick(std::vector<std::wstring>{L"Alpha", L"0 copy", L"!Tools"}) + Ending(is64);
        default:
            return ToolishName(tool, is64);
        }
    }

    // The target of a plain copy: the same, or the same program in another
    // language's folder under the same root.
    std::wstring CopyTarget(const std::wstring& target)
    {
        const std::wstring_view base = BeforeLastBackslash(target);
        const std::wstring_view root = BeforeLastBackslash(base);
        if (root.empty() || m_random.Chance(50))
            return target;
        return std::wstring(root) + L"\\" + fixture::ExpectedInstallFolder(Code()) + L"\\" +
               std::wstring(AfterLastBackslash(target));
    }

    // Makes the shortcut one a run must leave alone: read-only, or with a
    // second name (a hard link) of the same bitness.
    void LeaveAlone(const Made& made, bool is64)
    {
        const std::wstring path = place().path + made.name;
        if (m_random.Chance(50)) {
            if (!SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY))
                m_problems += "  could not make " + Quoted(made.name) + " read-only\n";
            return;
        }
        const std::wstring name = WordName() + Ending(is64);
        if (!Take(name))
            return;
        if (!CreateHardLinkW((place().path + name).c_str(), path.c_str(), nullptr))
            m_problems += "  could not link " + Quoted(name) + " to " + Quoted(made.name) + "\n";
    }

    // A shortcut named like a tool's whose target just misses the tool.
    void AddNearMiss()
    {
        struct Miss {
            size_t tool; // whose name it takes
            const wchar_t* exe;
            const wchar_t* arguments;
        };
        const std::vector<Miss> misses = {
            {2, L"PresetTool.exe", L"/action:ImportPresets"},
            {2, L"PresetTool.exe", L""},
            {2, L"PresetTool.exe", L"/action:CopyPresetsUI /quiet"},
            {2, L"PresetTool.exe", L" /action:CopyPresetsUI"},
            {0, L"archiveadmin.exe.bak", L""},
            {0, L"archiveadmin2.exe", L""},
            {1, L"oldstationsetup.exe", L""},
            {0, L"notepad.exe", L"C:\\Temp\\archiveadmin.txt"},
        };
        const Miss& miss = m_random.Pick(misses);
        const std::wstring folder = m_random.Pick(ToolRoots) + L"\\" + fixture::ExpectedInstallFolder(Code());
        AddShortcut(ToolishName(miss.tool, m_random.Chance(50)), folder + L"\\" + miss.exe, miss.arguments);
    }

    // A shortcut of a tool without arguments of its own, made with arguments
    // of one's own: the tool's all the same, but never a plain copy of one
    // without them. Sometimes with a copy of itself.
    void AddOwnArguments()
    {
        struct Own {
            size_t tool;
            const wchar_t* arguments;
        };
        const std::vector<Own> cases = {{0, L"/db:main"}, {1, L"/log:C:\\Temp\\setup.log"}};
        const Own& own = m_random.Pick(cases);
        const bool is64 = m_random.Chance(50);
        const auto made = AddShortcut(ToolishName(own.tool, is64), ToolPath(own.tool), own.arguments);
        if (made && m_random.Chance(30))
            AddCopy(*made, CopyName(own.tool, is64), CopyTarget(made->target));
    }

    // A shortcut of another program whose arguments end in a path to a tool:
    // its target text ends in the tool's name, but its path is not the tool's.
    void AddToolInArguments()
    {
        struct Case {
            size_t tool;
            const wchar_t* path;
            const wchar_t* arguments;
        };
        const std::vector<Case> cases = {
            {0, L"C:\\Tools\\run.exe", L"Tools\\English\\archiveadmin.exe"},
            {0, L"C:\\Windows\\notepad.exe", L"C:\\Tools\\English\\archiveadmin.exe"},
            {0, L"C:\\Windows\\notepad.exe", L"\\\\srv\\share\\English\\archiveadmin.exe"},
            {1, L"C:\\Tools\\logview.exe", L"/file:C:\\Logs\\stationsetup.exe"},
            {2, L"C:\\Tools\\batch.exe", L"/job:presets\\PresetTool.exe /action:CopyPresetsUI"},
            {2, L"D:\\Viewer\\viewer.exe", L"/open \\\\srv\\share\\English\\PresetTool.exe /action:CopyPresetsUI"},
        };
        const Case& c = m_random.Pick(cases);
        AddShortcut(ToolishName(c.tool, m_random.Chance(50)), c.path, c.arguments);
    }

    // An edition shortcut, with a version on either side of 14.0.9, or a name
    // that just misses the edition rule (the prefix in other letters, no
    // words after the version, two blanks before it).
    void AddEdition()
    {
        const Version& version = m_random.Pick(Versions);
        std::wstring words = m_random.Chance(30) ? m_random.Pick(NameWords) + L" " : L"";
        words += m_random.Chance(50) ? fixture::ExpectedCaption(UpgradeCaptions, Code()) : m_random.Pick(NameWords);
        std::wstring name;
        bool managed = false;
        switch (m_random.Below(10)) {
        case 0:
            name = L"tessarocad summit " + version.text + L" " + words + L".lnk";
            break;
        case 1:
            name = std::wstring(EditionPrefix) + version.text + L".lnk";
            break;
        case 2:
            name = std::wstring(EditionPrefix) + L" " + version.text + L" " + words + L".lnk";
            break;
        default:
            name = std::wstring(EditionPrefix) + version.text + L" " + words + Ending(false);
            managed = version.after;
            break;
        }
        const std::wstring folder = m_random.Pick(UpgradeFolders);
        const std::wstring target = folder + L"\\UpgradeTool_" + Code() + L".exe";
        const std::wstring arguments = m_random.Pick(std::vector<std::wstring>{
            L"", L"", L"/edition:" + version.text, L"/log:C:\\Temp\\upgrade.log", L"/from:\\\\srv\\share\\Upgrade\\"});
        const auto made = AddShortcut(name, target, arguments, managed);
        // A plain copy of the edition's shortcut under another caption.
        if (made && managed && m_random.Chance(30))
            AddCopy(*made, EditionShortcutName(name, Code()), folder + L"\\UpgradeTool_" + Code() + L".exe");
    }

    // A name that the tool or the edition pass would look at.
    std::wstring AnyLinkName()
    {
        switch (m_random.Below(4)) {
        case 0:
            return ToolishName(m_random.Below(std::size(Tools)), m_random.Chance(50));
        case 1:
            return std::wstring(EditionPrefix) + m_random.Pick(Versions).text + L" " + m_random.Pick(NameWords) +
                   L".lnk";
        default:
            return WordName() + Ending();
        }
    }

    // A name a run may want to give a shortcut, already taken by another
    // entry: a file, a folder or a shortcut of something else.
    void AddClash()
    {
        std::wstring name;
        if (place().editions && m_random.Chance(30)) {
            const Version& version = m_random.Pick(Versions);
            name = std::wstring(EditionPrefix) + version.text + L" " +
                   fixture::ExpectedCaption(UpgradeCaptions, Code()) + L".lnk";
        } else {
            const Pass& pass = m_random.Pick(place().passes);
            name = ToolShortcutName(pass, Code());
        }
        switch (m_random.Below(3)) {
        case 0:
            AddNonShortcut(name);
            break;
        case 1:
            AddFolder(name);
            break;
        default:
            // Named as an edition's, but no upgrade tool: no edition's shortcut.
            AddShortcut(name, L"C:\\Windows\\notepad.exe", L"C:\\Temp\\clash.txt");
            break;
        }
    }

    // A shortcut with a description of its own, by which the checks follow
    // it through renames (its plain copies share it).
    std::optional<Made> AddShortcut(const std::wstring& name, const std::wstring& target, const std::wstring& arguments,
                                    bool managedEdition = false)
    {
        if (!Take(name))
            return std::nullopt;
        const Made made{name, target, arguments, NextDescription(),
                        m_random.Chance(30) ? std::wstring(BeforeLastBackslash(target)) : std::wstring()};
        if (managedEdition && place().editions)
            m_managedEditions.insert(made.description);
        Make(made);
        return made;
    }

    // A plain copy of the shortcut `of`, named `name`, that starts `target`.
    void AddCopy(const Made& of, const std::wstring& name, const std::wstring& target)
    {
        if (Take(name))
            Make({name, target, of.arguments, of.description, of.workingFolder});
    }

    // A copy of the shortcut `of` that someone made otherwise: the same
    // description, but other arguments (where the tool takes any) or another
    // working folder. No plain copy: it keeps its name.
    void AddCustomised(const Made& of, const std::wstring& name, const std::wstring& target, bool anyArguments)
    {
        if (!Take(name))
            return;
        if (anyArguments && m_random.Chance(50))
            Make({name, target, of.arguments + L" /db:other", of.description, of.workingFolder});
        else
            Make({name, target, of.arguments, of.description, of.workingFolder + L"\\Work"});
    }

    // Makes the shortcut in the current folder and reads it back at once, as
    // the shell's object may not keep every target as given.
    void Make(const Made& made)
    {
        const std::wstring path = place().path + made.name;
        fixture::MakeShortcut(path, made.target, made.arguments, made.description, made.workingFolder);
        const auto link = fixture::ReadShortcut(path);
        if (!link || link->path != made.target || link->arguments != made.arguments ||
            link->description != made.description || link->workingFolder != made.workingFolder)
            m_problems += "  the shell did not keep " + Quoted(made.name) + " -> " + Quoted(made.target) + " " +
                          Quoted(made.arguments) +
                          " as made: " + (link ? Quoted(link->path) + " " + Quoted(link->arguments) : "no load") + "\n";
    }

    // A file named like a shortcut that is none: text, nothing at all, a
    // shortcut cut short, or random bytes. Contents that happen to load are
    // made anew. (A shortcut's header followed by random bytes is left out:
    // Wine takes some ten seconds to refuse each load of such a file.)
    void AddNonShortcut(const std::wstring& name)
    {
        if (!Take(name))
            return;
        const std::wstring path = place().path + name;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::string bytes;
            switch (m_random.Below(4)) {
            case 0:
                bytes = "[InternetShortcut]\r\nURL=file:///C:/" + ToUtf8(WordName()) + "\r\n";
                break;
            case 1:
                break;
            case 2: {
                const std::string whole = RealShortcut();
                bytes = whole.substr(0, 1 + m_random.Below(whole.size() - 8));
                break;
            }
            default:
                bytes = RandomBytes(1 + m_random.Below(300));
                break;
            }
            fixture::WriteFile(path, bytes);
            if (!Loads(path))
                return;
        }
        fixture::WriteFile(path, "not a shortcut");
    }

    void AddFile(const std::wstring& name, const std::string& content)
    {
        if (Take(name))
            fixture::WriteFile(place().path + name, content);
    }

    // A folder, sometimes holding a shortcut of a tool that no pass may touch.
    void AddFolder(const std::wstring& name)
    {
        if (!Take(name))
            return;
        const std::wstring path = place().path + name;
        fixture::MakeFolder(path);
        if (m_random.Chance(50))
            fixture::MakeShortcut(path + L"\\" + ToolShortcutName(place().passes[0], L"en"), ToolPath(0), L"",
                                  NextDescription());
    }

    // True when the file loads as a shortcut, even one that cannot be read.
    static bool Loads(const std::wstring& path)
    {
        try {
            return fixture::ReadShortcut(path).has_value();
        } catch (const std::exception&) {
            return true;
        }
    }

    std::string RandomBytes(size_t size)
    {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(m_random.Below(256));
        return bytes;
    }

    // The bytes of a whole shortcut of a tool, made in the scratch folder.
    std::string RealShortcut()
    {
        const std::wstring path = m_scratch + L"whole.lnk";
        const size_t tool = m_random.Below(std::size(Tools));
        fixture::MakeShortcut(path, ToolPath(tool), ToolArguments(tool), NextDescription());
        return fixture::ReadFile(path);
    }

    Random m_random;
    const std::vector<Place>& m_places;
    std::wstring m_scratch;
    std::vector<std::set<std::wstring>> m_taken; // name keys, per place
    std::set<std::wstring> m_managedEditions;    // descriptions
    size_t m_place = 0;
    size_t m_items = 0;
    std::string m_problems;
};

// --- what any sound run keeps -------------------------------------------------

// The shortcuts of one folder that one pass handles together: those of a tool
// and bitness, or of one edition, that the run may change. One of them bears
// the caption; each other one is removed when it is a plain copy of that one,
// else keeps its name; all start the language's build where there is one.
struct Group {
    std::string label;                 // for the messages
    std::optional<size_t> tool;        // none: an edition
    std::wstring caption;              // the name the kept one bears
    std::vector<std::wstring> members; // names before the run
};

class RunCheck {
public:
    RunCheck(const std::vector<Place>& places, const State& before, const State& after, const std::wstring& code,
             const std::set<std::wstring>& managedEditions)
        : m_places(places), m_before(before), m_after(after), m_code(code), m_managedEditions(managedEditions)
    {
    }

    // `repeat`: the run before had the same code, ended well and nothing
    // changed the folders since, so nothing may change.
    std::string Check(const fixture::RunResult& run, bool repeat)
    {
        for (size_t i = 0; i < m_places.size(); ++i)
            CheckPlace(i, repeat);
        // A caption another entry bears is a change the run sets out to make
        // and cannot: it ends 1603.
        const DWORD expected = m_blocked.empty() ? 0 : 1603;
        if (!run.finished)
            Problem("the run did not end");
        else if (run.exitCode != expected)
            Problem("the run ended with status " + std::to_string(run.exitCode) +
                    (run.exitCode >= 0xC0000000 ? " (a crash)" : "") + ", not " + std::to_string(expected));
        if (m_after.native != m_code || m_after.bits32 != m_code)
            Problem("LANGCODE is " + Quoted(m_after.native) + " (64-bit view) and " + Quoted(m_after.bits32) +
                    " (32-bit view), not " + Quoted(m_code));
        return m_problems;
    }

    // The name keys of the full paths, after the run, of the shortcuts of the
    // passes whose caption another entry bears: the run could not finish
    // them, and the check after it may find them still to change.
    const std::set<std::wstring>& Blocked() const { return m_blocked; }

private:
    void Problem(const std::string& text) { m_problems += "  " + text + "\n"; }

    // The groups of the folder's passes, from the folder before the run.
    std::vector<Group> Groups(const Place& place, const Listing& before) const
    {
        std::vector<Group> groups;
        for (const Pass& pass : place.passes) {
            Group group{ToUtf8(Tools[pass.tool].exe) + (pass.is64 ? " (64-bit)" : " (32-bit)"),
                        pass.tool,
                        ToolShortcutName(pass, m_code),
                        {}};
            for (const auto& [name, entry] : before) {
                if (IsCandidate(entry) && IsOfBitness(name, pass.is64) && StartsTool(*entry.link, Tools[pass.tool]))
                    group.members.push_back(name);
            }
            groups.push_back(std::move(group));
        }
        if (!place.editions)
            return groups;
        std::map<std::wstring, size_t> editions; // by the edition's name key
        for (const auto& [name, entry] : before) {
            if (!IsCandidate(entry) || m_managedEditions.count(entry.link->description) == 0)
                continue;
            const auto [known, added] = editions.emplace(NameKey(EditionOf(name)), groups.size());
            if (added)
                groups.push_back(
                    {"edition " + Quoted(EditionOf(name)), std::nullopt, EditionShortcutName(name, m_code), {}});
            groups[known->second].members.push_back(name);
        }
        return groups;
    }

    // The target a member of `group` must start after the run: the
    // language's build where there is one and it is there, else its own.
    std::wstring Wanted(const Group& group, const fixture::Shortcut& old) const
    {
        if (!group.tool) {
            const std::wstring build = UpgradeBuild(old.path, m_code);
            return fixture::Exists(build) ? build : old.path;
        }
        const Tool& tool = Tools[*group.tool];
        // A build that is not there is never the new target: the shortcut
        // would start nothing.
        const auto build = tool.retargeted ? LanguageBuild(old, tool, m_code) : std::nullopt;
        return build && fixture::Exists(*build) ? *build : old.path;
    }

    void CheckPlace(size_t index, bool repeat)
    {
        const Place& place = m_places[index];
        const Listing& before = m_before.folders[index];
        const Listing& after = m_after.folders[index];
        const std::string where = place.label + ": ";

        for (const auto& [name, entry] : after) {
            if (!entry.readError.empty())
                Problem(where + Describe(name, entry));
        }

        // Whatever is no shortcut stays byte for byte under its name.
        for (const auto& [name, entry] : before) {
            if (entry.link)
                continue;
            const auto now = after.find(name);
            if (now == after.end())
                Problem(where + Describe(name, entry) + " is gone");
            else if (now->second.link)
                Problem(where + Describe(name, entry) + " now loads as a shortcut");
            else if (now->second.isFolder != entry.isFolder || now->second.content != entry.content)
                Problem(where + Describe(name, entry) + " changed");
        }
        for (const auto& [name, entry] : after) {
            if (!entry.link && before.count(name) == 0)
                Problem(where + Describe(name, entry) + " is new");
        }

        const std::vector<Group> groups = Groups(place, before);
        std::map<std::wstring, size_t> groupOf;
        for (size_t g = 0; g < groups.size(); ++g) {
            for (const std::wstring& name : groups[g].members)
                groupOf[name] = g;
        }
        const auto bears = [](const std::wstring& name, const Group& group) {
            return EqualsNoCase(name, group.caption);
        };

        // Shortcuts are followed by their descriptions, which no run changes;
        // a description is shared by a shortcut and its plain copies. One
        // that is not under its name any more was renamed to a caption or
        // removed.
        std::map<std::wstring, std::wstring> nameNow; // by the name before
        std::set<std::wstring> gone;
        for (const auto& [name, entry] : before) {
            if (!entry.link)
                continue;
            const auto now = after.find(name);
            if (now != after.end() && now->second.link && now->second.link->description == entry.link->description)
                nameNow[name] = name;
            else
                gone.insert(name);
        }
        for (const auto& [name, entry] : after) {
            if (!entry.link || (nameNow.count(name) == 1 && nameNow[name] == name))
                continue;
            // Of the shortcuts gone with its description, the one a pass
            // renamed to this caption and pointed where it must; where copies
            // would all do, one whose removed copies are its plain copies.
            std::optional<std::wstring> source;
            bool fits = false; // the source renamed to its group's caption and pointed where it must
            for (const std::wstring& old : gone) {
                const Entry& was = before.at(old);
                const auto g = groupOf.find(old);
                if (was.link->description != entry.link->description)
                    continue;
                if (g == groupOf.end() || !bears(name, groups[g->second]) ||
                    Wanted(groups[g->second], *was.link) != entry.link->path) {
                    if (!source)
                        source = old;
                    continue;
                }
                const Group& group = groups[g->second];
                const bool keepsItsCopies =
                    std::all_of(group.members.begin(), group.members.end(), [&](const std::wstring& m) {
                        return m == old || gone.count(m) == 0 ||
                               IsPlainCopy(group.tool, *was.link, *before.at(m).link, m_code);
                    });
                if (keepsItsCopies || !fits)
                    source = old;
                fits = true;
                if (keepsItsCopies)
                    break;
            }
            if (!source) {
                Problem(where + Describe(name, entry) + " is new");
                continue;
            }
            nameNow[*source] = name;
            gone.erase(*source);
        }
        const std::set<std::wstring>& removed = gone;

        size_t removedShortcuts = 0;
        for (const auto& [name, entry] : before) {
            if (!entry.link)
                continue;
            const auto g = groupOf.find(name);
            if (removed.count(name) == 1) {
                ++removedShortcuts;
                if (g == groupOf.end())
                    Problem(where + Describe(name, entry) + " is gone; no pass may remove it");
                else if (repeat)
                    Problem(where + Describe(name, entry) + " is removed in a second run with the same code");
                continue;
            }
            const std::wstring& newName = nameNow.at(name);
            const fixture::Shortcut& old = *entry.link;
            const fixture::Shortcut& link = *after.at(newName).link;
            const std::string what = where + Describe(name, entry) + " became " + Describe(newName, after.at(newName));
            const bool moved = link.path != old.path;
            const bool renamed = newName != name;
            if (link.arguments != old.arguments || link.workingFolder != old.workingFolder)
                Problem(what + ": its arguments or working folder changed");
            if (g == groupOf.end()) {
                if (moved || renamed)
                    Problem(what + ": no pass may change it");
            } else if (renamed && !bears(newName, groups[g->second])) {
                Problem(what + ": renamed, but not to " + Quoted(groups[g->second].caption));
            }
            if (repeat && (moved || renamed))
                Problem(what + " in a second run with the same code");
        }

        for (const Group& group : groups) {
            if (group.members.empty())
                continue;
            const std::string pass = where + group.label + ": ";
            const auto bearer = std::find_if(group.members.begin(), group.members.end(),
                                             [&](const std::wstring& m) { return bears(m, group); });
            const bool taken =
                bearer == group.members.end() &&
                std::any_of(before.begin(), before.end(), [&](const auto& e) { return bears(e.first, group); });
            if (taken) {
                CheckBlocked(place, group, before, after, nameNow, pass);
                continue;
            }
            if (bearer != group.members.end() && removed.count(*bearer) == 1)
                Problem(pass + Quoted(*bearer) + " bore the caption and is removed");
            std::vector<std::wstring> keepers; // names before the run
            for (const std::wstring& m : group.members) {
                if (removed.count(m) == 0 && bears(nameNow.at(m), group))
                    keepers.push_back(m);
            }
            if (keepers.size() != 1) {
                Problem(pass + std::to_string(keepers.size()) + " of its " + std::to_string(group.members.size()) +
                        " shortcuts bear " + Quoted(group.caption) + ", not one");
                continue;
            }
            const fixture::Shortcut& kept = *before.at(keepers.front()).link;
            for (const std::wstring& m : group.members) {
                const fixture::Shortcut& old = *before.at(m).link;
                const bool plainCopy = m != keepers.front() && IsPlainCopy(group.tool, kept, old, m_code);
                const std::string what = pass + Describe(m, before.at(m));
                if (removed.count(m) == 1) {
                    if (!plainCopy)
                        Problem(what + " is removed, but is no plain copy of " + Quoted(keepers.front()));
                    continue;
                }
                if (plainCopy)
                    Problem(what + " stays, a plain copy of " + Quoted(keepers.front()) + " that bears the caption");
                const std::wstring wanted = Wanted(group, old);
                if (after.at(nameNow.at(m)).link->path != wanted)
                    Problem(what + " became " + Describe(nameNow.at(m), after.at(nameNow.at(m))) + ", not starting " +
                            Quoted(wanted));
            }
        }

        // Nothing else comes or goes.
        auto links = [](const Listing& listing) {
            return static_cast<size_t>(
                std::count_if(listing.begin(), listing.end(), [](const auto& e) { return e.second.link.has_value(); }));
        };
        if (before.size() - removedShortcuts != after.size())
            Problem(where + std::to_string(before.size()) + " entries before the run, " +
                    std::to_string(removedShortcuts) + " of them removed, " + std::to_string(after.size()) + " after");
        if (links(before) - removedShortcuts != links(after))
            Problem(where + std::to_string(links(before)) + " shortcuts load before the run, " +
                    std::to_string(removedShortcuts) + " of them removed, " + std::to_string(links(after)) + " after");
    }

    // A group whose caption another entry bears: the run ends 1603 and
    // removes none of it, renames none of it; the one it kept (the first in
    // the listing, which this check cannot know) and those that are no plain
    // copies of it start the language's build, its copies stay as they were.
    void CheckBlocked(const Place& place, const Group& group, const Listing& before, const Listing& after,
                      const std::map<std::wstring, std::wstring>& nameNow, const std::string& pass)
    {
        bool whole = true;
        for (const std::wstring& m : group.members) {
            const auto now = nameNow.find(m);
            if (now == nameNow.end() || now->second != m) {
                Problem(pass + Describe(m, before.at(m)) + (now == nameNow.end() ? " is removed" : " is renamed") +
                        ", but " + Quoted(group.caption) + " is taken");
                whole = false;
            }
            m_blocked.insert(NameKey(place.path + (now == nameNow.end() ? m : now->second)));
        }
        if (!whole)
            return;
        const auto consistent = [&](const std::wstring& keeper) {
            const fixture::Shortcut& kept = *before.at(keeper).link;
            return std::all_of(group.members.begin(), group.members.end(), [&](const std::wstring& m) {
                const fixture::Shortcut& old = *before.at(m).link;
                const bool copy = m != keeper && IsPlainCopy(group.tool, kept, old, m_code);
                return after.at(m).link->path == (copy ? old.path : Wanted(group, old));
            });
        };
        if (std::none_of(group.members.begin(), group.members.end(), consistent)) {
            std::string names;
            for (const std::wstring& m : group.members)
                names += " " + Describe(m, after.at(m));
            Problem(pass + Quoted(group.caption) +
                    " is taken, and no shortcut was kept with its copies as they were "
                    "and the others pointed at the language's build:" +
                    names);
        }
    }

    const std::vector<Place>& m_places;
    const State& m_before;
    const State& m_after;
    std::wstring m_code;
    const std::set<std::wstring>& m_managedEditions;
    std::set<std::wstring> m_blocked;
    std::string m_problems;
};

// --- the seeds ----------------------------------------------------------------

std::vector<uint64_t> Seeds()
{
    std::vector<uint64_t> seeds;
    if (const char* replay = std::getenv("PARLOX_RANDOM_SEED"); replay != nullptr && *replay != '\0') {
        for (const char* p = replay; *p != '\0';) {
            char* end = nullptr;
            seeds.push_back(std::strtoull(p, &end, 10));
            p = *end == ',' ? end + 1 : end + std::strlen(end);
        }
        return seeds;
    }
    seeds = {1, 2, 3, 4, 5, 6, 7, 8};
    if (const char* more = std::getenv("PARLOX_RANDOM_SEEDS"); more != nullptr) {
        std::random_device device;
        const uint64_t clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::mt19937_64 mix(clock ^ (static_cast<uint64_t>(device()) << 32) ^ GetCurrentProcessId());
        for (unsigned long n = std::strtoul(more, nullptr, 10); n > 0; --n)
            seeds.push_back(mix() % 1000000000000ull);
    }
    return seeds;
}

constexpr int Runs = 4;

// Every byte, name, attribute and time stamp of the managed folders and both
// registry views' values: what a check must leave exactly as it was.
std::string Snapshot(const std::vector<Place>& places)
{
    std::string snapshot;
    for (const Place& place : places) {
        for (const std::wstring& name : fixture::ListFolder(place.path)) {
            const std::wstring path = place.path + name;
            WIN32_FILE_ATTRIBUTE_DATA data{};
            GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
            snapshot += ToUtf8(path) + " " + std::to_string(data.dwFileAttributes) + " " +
                        std::to_string(data.ftCreationTime.dwLowDateTime) + " " +
                        std::to_string(data.ftLastWriteTime.dwLowDateTime) + " " +
                        std::to_string(data.ftLastWriteTime.dwHighDateTime) + "\n";
            snapshot += data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FolderContent(path)
                                                                         : fixture::ReadFile(path);
        }
    }
    for (const REGSAM view : {fixture::Native, fixture::Bits32}) {
        const auto value = fixture::ReadValue(view);
        snapshot += value ? std::to_string(value->type) + std::string(value->bytes.begin(), value->bytes.end()) : "-";
    }
    return snapshot;
}

// The changes a log tells, each in one form for a check and a run: "would
// rename: X -> Y" and "renamed: X -> Y" are both "rename: X -> Y"; "would
// store: 64-bit view holds ..." and "stored: 64-bit view held ..." are both
// "store: 64-bit view"; "would remove: X: a plain copy of K; target ..." (the
// check names all that makes the copy) and "removed: X: a plain copy of K"
// are both "remove: X: a plain copy of K". A change the run sets out to make
// and cannot is told in the form of the change: the check's "would rename: X
// -> Y (the name is taken: a run would fail)" and the run's "not renamed: X:
// new name "Y" is taken" are both "rename refused: X -> Y"; the run's "not
// removed: X: K, kept in its place, could not be changed" is "remove: X: a
// plain copy of K", as the check tells it.
std::multiset<std::wstring> Changes(const std::vector<std::wstring>& texts)
{
    const std::pair<const wchar_t*, const wchar_t*> forms[] = {
        {L"would rename: ", L"rename: "},   {L"renamed: ", L"rename: "},      {L"would re-target: ", L"re-target: "},
        {L"re-targeted: ", L"re-target: "}, {L"would remove: ", L"remove: "}, {L"removed: ", L"remove: "},
        {L"would store: ", L"store: "},     {L"stored: ", L"store: "},
    };
    const std::wstring refusedRename = L" (the name is taken: a run would fail)";
    const std::wstring takenName = L": new name \"", taken = L"\" is taken";
    const std::wstring keptInPlace = L", kept in its place, could not be changed";
    std::multiset<std::wstring> changes;
    for (const std::wstring& text : texts) {
        if (text.starts_with(L"not renamed: ") && text.ends_with(taken) &&
            text.rfind(takenName) != std::wstring::npos) {
            const size_t at = text.rfind(takenName);
            const std::wstring name =
                text.substr(at + takenName.size(), text.size() - taken.size() - at - takenName.size());
            changes.insert(L"rename refused: " + text.substr(13, at - 13) + L" -> " + name);
            continue;
        }
        if (text.starts_with(L"not removed: ") && text.ends_with(keptInPlace)) {
            const std::wstring rest = text.substr(13, text.size() - 13 - keptInPlace.size());
            const size_t at = rest.find(L": ");
            changes.insert(L"remove: " + rest.substr(0, at) + L": a plain copy of " + rest.substr(at + 2));
            continue;
        }
        for (const auto& [form, change] : forms) {
            if (!text.starts_with(form))
                continue;
            std::wstring rest = text.substr(wcslen(form));
            std::wstring kind = change;
            if (kind == L"store: ")
                rest = rest.substr(0, rest.find(L" view") + 5);
            if (kind == L"remove: ")
                rest = rest.substr(0, rest.find(L"; target "));
            if (kind == L"rename: " && rest.ends_with(refusedRename)) {
                rest.resize(rest.size() - refusedRename.size());
                kind = L"rename refused: ";
            }
            changes.insert(kind + rest);
        }
    }
    return changes;
}

// The shortcut a change of Changes() is about: "rename: PATH -> NAME",
// "rename refused: PATH -> NAME", "re-target: PATH: OLD -> NEW", "remove:
// PATH: WHY" (no name in the managed folders holds ": ").
std::wstring ChangedPath(const std::wstring& change)
{
    const std::wstring rest = change.substr(change.find(L": ") + 2);
    if (change.starts_with(L"rename"))
        return rest.substr(0, rest.rfind(L" -> "));
    return rest.substr(0, rest.find(L": ", 2));
}

class RandomFolders : public ::testing::TestWithParam<uint64_t> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        fixture::RemoveSample();
        fixture::CreateKey(fixture::Native);
        fixture::CreateKey(fixture::Bits32);
        // The builds a re-target may find; those on D: and the shares are
        // not there, and a run must leave such targets as they are.
        fixture::InstallPrograms();
        fixture::MakeBuilds(L"C:\\\u00dcbung\\");
        m_scratch = fixture::TempFolder();
    }
    void TearDown() override
    {
        fixture::RemoveSample();
        fixture::RemoveTree(L"C:\\\u00dcbung");
        fixture::RemoveTree(m_scratch);
        CoUninitialize();
    }

    // A run of Parlox with `arguments` and a fresh log, the application
    // object's in this program (nothing here reads across a process
    // boundary); its texts.
    std::vector<std::wstring> Logged(const std::wstring& arguments, fixture::RunResult& run)
    {
        const std::wstring log = m_scratch + L"run.log";
        DeleteFileW(log.c_str());
        run = apptest::RunInProcess(arguments + L" \"/log:" + log + L"\"");
        return fixture::LogTexts(log);
    }

    std::wstring m_scratch;
};

TEST_P(RandomFolders, EveryRunKeepsWhatRelabellingMayNotChange)
{
    const uint64_t seed = GetParam();
    const std::vector<Place> places = Places();
    for (const Place& place : places)
        fixture::MakeFolder(place.path);

    Mixture mixture(seed, places, m_scratch);
    const std::string madeWrong = mixture.Fill();
    if (!madeWrong.empty())
        FAIL() << "seed " << seed << ": the mixture could not be made as intended:\n" << madeWrong;

    // Codes at random, as typed in any letter case, one of them twice in a row.
    Random& random = mixture.random();
    std::vector<std::wstring> codes;
    const size_t repeated = 1 + random.Below(Runs - 1);
    for (int i = 0; i < Runs; ++i)
        codes.push_back(i == static_cast<int>(repeated) ? codes.back() : random.Pick(fixture::AllCodes()));
    std::vector<std::wstring> arguments;
    std::string sequence;
    for (const std::wstring& code : codes) {
        arguments.push_back(random.Chance(20) ? random.AnyCase(code) : code);
        sequence += " " + ToUtf8(arguments.back());
    }

    State before = Capture(places);
    bool settled = false; // the run before ended well
    for (int i = 0; i < Runs; ++i) {
        std::string which = "seed " + std::to_string(seed) + ", runs of Parlox.exe with" + sequence + ": run " +
                            std::to_string(i + 1) + " (" + ToUtf8(arguments[i]) + ")";

        // Sometimes a repair of the product first, which puts English
        // shortcuts back beside those there.
        bool repaired = false;
        if (i > 0 && random.Chance(50)) {
            const std::string repairedWrong = mixture.Repair(repaired);
            if (!repairedWrong.empty())
                FAIL() << which << ": the repair before it could not be made as intended:\n" << repairedWrong;
            if (repaired) {
                which += " after a repair";
                before = Capture(places);
            }
        }

        // The check changes nothing and announces what the run then does.
        const std::string unchecked = Snapshot(places);
        fixture::RunResult checked;
        const auto announced = Changes(Logged(L"/check " + arguments[i], checked));
        ASSERT_EQ(Snapshot(places), unchecked) << which << ": the check before it changed the folders or the registry";

        fixture::RunResult run;
        const std::vector<std::wstring> runLog = Logged(arguments[i], run);
        const auto made = Changes(runLog);
        State after = Capture(places);
        const bool repeat = i > 0 && codes[i] == codes[i - 1] && settled && !repaired;
        RunCheck runCheck(places, before, after, codes[i], mixture.ManagedEditions());
        std::string problems = runCheck.Check(run, repeat);
        if (checked.exitCode != (announced.empty() ? 0u : 1u))
            problems += "  the check before it ended with " + std::to_string(checked.exitCode) + "\n";
        if (announced != made)
            problems += "  the check before it announced:\n" + fixture::Indented(announced) + "  the run made:\n" +
                        fixture::Indented(made);
        // After the run a check finds nothing left to change; after a run
        // that could not give a caption, it finds something, and only about
        // the shortcuts of such passes.
        fixture::RunResult again;
        const std::multiset<std::wstring> left = Changes(Logged(L"/check " + arguments[i], again));
        const bool blocked = !runCheck.Blocked().empty();
        const bool elsewhere = std::any_of(left.begin(), left.end(), [&](const std::wstring& change) {
            return runCheck.Blocked().count(NameKey(ChangedPath(change))) == 0;
        });
        if (again.exitCode != (blocked ? 1u : 0u) || (blocked ? elsewhere : !left.empty()))
            problems += "  the check after it ended with " + std::to_string(again.exitCode) + " and announced:\n" +
                        fixture::Indented(left);
        if (!problems.empty())
            FAIL() << which << (repeat ? ", the same code again" : "") << " went wrong:\n"
                   << problems << "before run " << i + 1 << ":\n"
                   << Describe(places, before) << "after it:\n"
                   << Describe(places, after) << "the run's log:\n"
                   << fixture::Indented(runLog) << "replay: PARLOX_RANDOM_SEED=" << seed;
        settled = run.finished && run.exitCode == 0;
        before = std::move(after);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomFolders, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return "seed_" + std::to_string(info.param);
                         });

} // namespace
