// The tool shortcut pass over one folder: which shortcuts it picks, how it
// re-targets and renames the first one of a tool, and what it leaves alone.
// Real shortcut files in a fresh folder of this test program.

#include "FolderTest.h"
#include "PassRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::wstring Root = L"C:\\Apps\\Veltrano\\TessaroCAD\\";

// The tools by their rows: target name, caption block, and whether the
// language's own build is started.
struct Tool {
    const wchar_t* target;
    unsigned block;
    const wchar_t* exe; // empty: the target stays
    const wchar_t* arguments;
};
const Tool ArchiveAdmin{L"archiveadmin.exe", 130, L"archiveadmin.exe", L""};
const Tool StationSetup{L"stationsetup.exe", 144, L"", L""};
const Tool PresetManagement{L"PresetTool.exe /action:CopyPresetsUI", 186, L"PresetTool.exe", L"/action:CopyPresetsUI"};

std::wstring Ending(bool is64) { return is64 ? L" (64).lnk" : L".lnk"; }

// The shortcut an English installation makes for `tool`.
std::wstring EnglishTarget(const Tool& tool)
{
    return tool.exe[0] ? Root + L"English\\" + tool.exe : Root + tool.target;
}

// "<name> -> <target>" of `tool`'s shortcut in `code`'s language.
std::wstring Expected(const Tool& tool, const std::wstring& code, bool is64)
{
    std::wstring line = fixture::ExpectedCaption(tool.block, code) + Ending(is64) + L" -> ";
    line += tool.exe[0] ? Root + fixture::ExpectedInstallFolder(code) + L"\\" + tool.exe : Root + tool.target;
    if (tool.arguments[0])
        line += std::wstring(L" ") + tool.arguments;
    return line;
}

using fixture::ToUtf8;

// "<name> -> " of `tool`'s 32-bit shortcut in German, for the tables below.
std::wstring GermanName(const Tool& tool) { return fixture::ExpectedCaption(tool.block, L"de") + L".lnk -> "; }

class ToolPass : public FolderTest {
protected:
    void MakeTool(const std::wstring& name, const Tool& tool)
    {
        fixture::MakeShortcut(m_folder + name, EnglishTarget(tool), tool.arguments);
    }

    // One call of the pass, checking what every call must keep: the number
    // of entries and of loadable shortcuts.
    void Run(const std::wstring& folder, const Tool& tool, bool is64, const std::wstring& code)
    {
        std::wstring plain = folder;
        while (!plain.empty() && plain.back() == L'\\')
            plain.pop_back();
        const size_t entries = fixture::ListFolder(plain).size();
        const size_t shortcuts = fixture::CountShortcuts(plain);
        m_texts = m_run.CarryOut([&](CParloxDlg& dlg, RunPlan& plan) {
            dlg.RelabelToolShortcuts(plan, folder, ToolRow(tool.target), is64, LanguageRow(code));
        });
        EXPECT_EQ(fixture::ListFolder(plain).size(), entries) << "an entry came or went";
        EXPECT_EQ(fixture::CountShortcuts(plain), shortcuts) << "a shortcut no longer loads";
    }

    static void SetUpTestSuite() { fixture::MakeBuilds(Root); }
    static void TearDownTestSuite() { fixture::RemoveTree(L"C:\\Apps"); }

    PassRun m_run;
    std::vector<std::wstring> m_texts; // the log of the last call
};

TEST_F(ToolPass, PicksShortcutsOfItsBitnessByName)
{
    const struct {
        const wchar_t* name;
        bool is64;
        bool picked;
    } cases[] = {
        {L"Archive Admin (64).lnk", true, true},
        {L"Archive Admin(64).lnk", true, true},
        {L"ARCHIVE ADMIN (64).LNK", true, true},
        {L"Tools(64).Lnk", true, true},
        {L"Archive Admin.lnk", true, false},
        {L"Archive Admin (32).lnk", true, false},
        {L"Archive Admin (64).lnk.bak", true, false},
        {L"Archive Admin.lnk", false, true},
        {L"Archive Admin.LNK", false, true},
        {L"Archive Admin (x64).lnk", false, true},
        {L"Archive Admin (64).lnk", false, false},
        {L"Archive Admin(64).LNK", false, false},
        {L"readme.txt", false, false},
        {L"desktop.ini", false, false},
        {L"Archive Admin.url", false, false},
        {L"lnk", false, false},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        // A real shortcut to the tool whatever its name, so only the name decides.
        MakeTool(c.name, ArchiveAdmin);
        const auto before = fixture::FolderContents(folder);
        Run(folder, ArchiveAdmin, c.is64, L"de");
        const char* pass = c.is64 ? " in a 64-bit pass" : " in a 32-bit pass";
        if (c.picked) {
            EXPECT_EQ(fixture::DescribeFolder(folder), std::vector<std::wstring>{Expected(ArchiveAdmin, L"de", c.is64)})
                << ToUtf8(c.name) << pass;
        } else {
            EXPECT_EQ(fixture::FolderContents(folder), before) << ToUtf8(c.name) << pass;
        }
    }
}

TEST_F(ToolPass, MatchesTheProgramOfTheTargetIgnoringCase)
{
    const struct {
        std::wstring path;
        const wchar_t* arguments;
        const Tool& tool;
        const wchar_t* newTarget; // with the arguments, under the tool's German name; empty: left alone
    } cases[] = {
        {Root + L"English\\archiveadmin.exe", L"", ArchiveAdmin,
         L"C:\\Apps\\Veltrano\\TessaroCAD\\German\\archiveadmin.exe"},
        {Root + L"English\\ArchiveAdmin.EXE", L"", ArchiveAdmin,
         L"C:\\Apps\\Veltrano\\TessaroCAD\\German\\archiveadmin.exe"},
        // A tool the table names without arguments is the tool with any
        // arguments of its own.
        {Root + L"English\\archiveadmin.exe", L"/readonly", ArchiveAdmin,
         L"C:\\Apps\\Veltrano\\TessaroCAD\\German\\archiveadmin.exe /readonly"},
        {Root + L"stationsetup.exe", L"/log:C:\\Temp\\setup.log", StationSetup,
         L"C:\\Apps\\Veltrano\\TessaroCAD\\stationsetup.exe /log:C:\\Temp\\setup.log"},
        {Root + L"English\\archiveadmin.exe.bak", L"", ArchiveAdmin, L""},
        {Root + L"English\\myarchiveadmin.exe", L"", ArchiveAdmin, L""},
        {Root + L"English\\archiveadmin.exe", L"", StationSetup, L""},
        {Root + L"stationsetup.exe", L"", StationSetup, L"C:\\Apps\\Veltrano\\TessaroCAD\\stationsetup.exe"},
        {Root + L"STATIONSETUP.EXE", L"", StationSetup, L"C:\\Apps\\Veltrano\\TessaroCAD\\STATIONSETUP.EXE"},
        {Root + L"stationsetup.exe", L"", ArchiveAdmin, L""},
        {Root + L"English\\PresetTool.exe", L"/action:CopyPresetsUI", PresetManagement,
         L"C:\\Apps\\Veltrano\\TessaroCAD\\German\\PresetTool.exe /action:CopyPresetsUI"},
        {Root + L"English\\presettool.EXE", L"/ACTION:copypresetsui", PresetManagement,
         L"C:\\Apps\\Veltrano\\TessaroCAD\\German\\PresetTool.exe /ACTION:copypresetsui"},
        {Root + L"English\\PresetTool.exe", L"", PresetManagement, L""},
        {Root + L"English\\PresetTool.exe", L"/action:ImportPresets", PresetManagement, L""},
        {Root + L"English\\PresetTool.exe", L"/action:CopyPresetsUI /silent", PresetManagement, L""},
        {Root + L"English\\PresetTool.exe", L"/action:CopyPresetsUI", ArchiveAdmin, L""},
        // Another program whose arguments end in the tool's name is no
        // shortcut of the tool: its target text ends as the tool's does, but
        // its program is another one.
        {L"C:\\Tools\\run.exe", L"Tools\\English\\archiveadmin.exe", ArchiveAdmin, L""},
        {L"C:\\Tools\\batch.exe", L"/job:presets\\PresetTool.exe /action:CopyPresetsUI", PresetManagement, L""},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + L"Tool.lnk", c.path, c.arguments);
        const auto before = fixture::FolderContents(folder);
        Run(folder, c.tool, false, L"de");
        const std::wstring what = c.path + L" " + c.arguments + L" as " + c.tool.target;
        if (c.newTarget[0]) {
            EXPECT_EQ(fixture::DescribeFolder(folder), std::vector<std::wstring>{GermanName(c.tool) + c.newTarget})
                << ToUtf8(what);
        } else {
            EXPECT_EQ(fixture::FolderContents(folder), before) << ToUtf8(what);
        }
    }
}

TEST_F(ToolPass, KeepsArgumentsDescriptionAndWorkingFolder)
{
    const std::wstring folder = Folder();
    fixture::MakeShortcut(folder + L"Preset Management (64).lnk", Root + L"English\\PresetTool.exe",
                          L"/action:CopyPresetsUI", L"Copy the presets", Root + L"English");
    fixture::MakeShortcut(folder + L"Station Setup (64).lnk", Root + L"stationsetup.exe", L"", L"Set up this station",
                          L"D:\\Stations");
    const std::string stationBytes = fixture::ReadFile(folder + L"Station Setup (64).lnk");

    Run(folder, PresetManagement, true, L"fr");
    Run(folder, StationSetup, true, L"fr");

    const auto preset = fixture::ReadShortcut(folder + fixture::ExpectedCaption(186, L"fr") + Ending(true));
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(*preset, (fixture::Shortcut{Root + L"French\\PresetTool.exe", L"/action:CopyPresetsUI",
                                          L"Copy the presets", Root + L"English"}));
    // A tool that is only renamed keeps its file as it was, byte for byte.
    EXPECT_EQ(fixture::ReadFile(folder + fixture::ExpectedCaption(144, L"fr") + Ending(true)), stationBytes);
}

// Several shortcuts of one tool and bitness in a folder, as a repair of
// TessaroCAD leaves them beside the switched ones: the one that bears the
// caption is kept (else the first), its plain copies go, and one made on
// purpose keeps its name and starts the language's build. Shortcuts of the
// other bitness are never looked at.
TEST_F(ToolPass, KeepsOneShortcutPerToolAndRemovesItsPlainCopies)
{
    const std::wstring german = fixture::ExpectedCaption(130, L"de") + Ending(true);
    const std::wstring germanBuild = Root + L"German\\archiveadmin.exe";
    const std::wstring englishBuild = Root + L"English\\archiveadmin.exe";
    const std::wstring other = L"C:\\Apps\\Other\\English\\archiveadmin.exe";
    struct Made {
        std::wstring name;
        std::wstring target;
        const wchar_t* arguments;
        const wchar_t* description;
    };
    const struct {
        const char* what;
        std::vector<Made> made;
        std::vector<std::wstring> expected; // DescribeFolder afterwards
        std::vector<std::wstring> removed;  // names the log tells as removed
    } cases[] = {
        {"three copies, none with the caption: the first is kept",
         {{L"Archive Admin (64).lnk", englishBuild, L"", L""},
          {L"Second Admin (64).lnk", englishBuild, L"", L""},
          {L"Third Admin (64).lnk", Root + L"French\\archiveadmin.exe", L"", L""},
          {L"Archive Admin.lnk", englishBuild, L"", L""}},
         {german + L" -> " + germanBuild, L"Archive Admin.lnk -> " + englishBuild},
         {L"Second Admin (64).lnk", L"Third Admin (64).lnk"}},
        {"the one with the caption sorts last and is kept",
         {{L"Archive Admin (64).lnk", englishBuild, L"", L""}, {german, germanBuild, L"", L""}},
         {german + L" -> " + germanBuild},
         {L"Archive Admin (64).lnk"}},
        {"a copy that differs in its description is no plain copy",
         {{german, germanBuild, L"", L""}, {L"Archive Admin (64).lnk", englishBuild, L"", L"Our own"}},
         {L"Archive Admin (64).lnk -> " + germanBuild, german + L" -> " + germanBuild},
         {}},
        // The recipe's fields hold their own quotation marks escaped.
        {"copies whose arguments and description hold quotation marks",
         {{german, germanBuild, L"/open \"C:\\a b.arc\"", L"say \"hi\""},
          {L"Archive Admin (64).lnk", englishBuild, L"/open \"C:\\a b.arc\"", L"say \"hi\""}},
         {german + L" -> " + germanBuild + L" /open \"C:\\a b.arc\""},
         {L"Archive Admin (64).lnk"}},
        {"a copy that starts the tool elsewhere is no plain copy",
         {{german, germanBuild, L"", L""}, {L"Archive Admin (64).lnk", other, L"", L""}},
         {L"Archive Admin (64).lnk -> C:\\Apps\\Other\\German\\archiveadmin.exe", german + L" -> " + germanBuild},
         {}},
    };
    fixture::MakeProgram(L"C:\\Apps\\Other\\German\\archiveadmin.exe");
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        for (const Made& made : c.made)
            fixture::MakeShortcut(folder + made.name, made.target, made.arguments, made.description);
        m_texts = m_run.CarryOut([&](CParloxDlg& dlg, RunPlan& plan) {
            dlg.RelabelToolShortcuts(plan, folder, ToolRow(ArchiveAdmin.target), true, LanguageRow(L"de"));
        });
        std::vector<std::wstring> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fixture::DescribeFolder(folder), expected) << c.what;
        for (const std::wstring& name : c.removed) {
            // Told whole before it went: enough to make it again.
            const std::wstring before = L"removing: " + folder + name + L": a plain copy of " + german + L"; target ";
            EXPECT_EQ(std::count_if(m_texts.begin(), m_texts.end(),
                                    [&](const std::wstring& t) { return t.starts_with(before); }),
                      1)
                << c.what << ": " << ToUtf8(name);
            // Each field reads back whole: no quotation mark of its own ends it.
            const auto line = std::find_if(m_texts.begin(), m_texts.end(),
                                           [&](const std::wstring& t) { return t.starts_with(before); });
            if (line != m_texts.end()) {
                const auto made =
                    std::find_if(c.made.begin(), c.made.end(), [&](const Made& m) { return m.name == name; });
                ASSERT_NE(made, c.made.end()) << c.what;
                const auto field = [&](const std::wstring& label) -> std::optional<std::wstring> {
                    const size_t at = line->find(L", " + label + L" \"");
                    if (at == std::wstring::npos)
                        return std::nullopt;
                    const size_t from = at + label.size() + 4;
                    return fixture::Unescaped(line->substr(from, line->find(L'"', from) - from));
                };
                EXPECT_EQ(field(L"arguments"), std::optional<std::wstring>(made->arguments)) << c.what;
                EXPECT_EQ(field(L"description"), std::optional<std::wstring>(made->description)) << c.what;
            }
            EXPECT_EQ(std::count(m_texts.begin(), m_texts.end(),
                                 L"removed: " + folder + name + L": a plain copy of " + german),
                      1)
                << c.what << ": " << ToUtf8(name);
        }
        // A second call finds nothing left to do.
        const auto after = fixture::FolderContents(folder);
        m_run.CarryOut([&](CParloxDlg& dlg, RunPlan& plan) {
            dlg.RelabelToolShortcuts(plan, folder, ToolRow(ArchiveAdmin.target), true, LanguageRow(L"de"));
        });
        EXPECT_EQ(fixture::FolderContents(folder), after) << c.what;
    }
    fixture::RemoveTree(L"C:\\Apps\\Other");
}

// On a name clash the chosen shortcut gets the new build under its old name;
// the other file and any further shortcut of the tool stay as they were.
TEST_F(ToolPass, NameClashKeepsTheOldNameAndTriesNoOtherShortcut)
{
    const std::wstring folder = Folder();
    const std::wstring taken = fixture::ExpectedCaption(130, L"de") + Ending(true);
    MakeTool(L"Archive Admin (64).lnk", ArchiveAdmin);
    fixture::MakeShortcut(folder + taken, L"C:\\Apps\\Notes\\notes.exe");
    MakeTool(L"Zweite Verwaltung (64).lnk", ArchiveAdmin);
    const auto before = fixture::FolderContents(folder);

    Run(folder, ArchiveAdmin, true, L"de");

    EXPECT_EQ(fixture::DescribeFolder(folder),
              (std::vector<std::wstring>{
                  L"Archive Admin (64).lnk -> C:\\Apps\\Veltrano\\TessaroCAD\\German\\archiveadmin.exe",
                  taken + L" -> C:\\Apps\\Notes\\notes.exe",
                  L"Zweite Verwaltung (64).lnk -> C:\\Apps\\Veltrano\\TessaroCAD\\English\\archiveadmin.exe",
              }));
    const auto after = fixture::FolderContents(folder);
    EXPECT_EQ(after.at(taken), before.at(taken));
    EXPECT_EQ(after.at(L"Zweite Verwaltung (64).lnk"), before.at(L"Zweite Verwaltung (64).lnk"));
}

// Entries that only look like shortcuts come first in the folder; the scan
// goes past them to the real one.
TEST_F(ToolPass, SkipsWhatDoesNotLoadAndGoesOn)
{
    const std::wstring folder = Folder();
    fixture::WriteFile(folder + L"A Text (64).lnk", "archiveadmin.exe\r\n");
    fixture::WriteFile(folder + L"An Empty (64).lnk", "");
    fixture::MakeFolder(folder + L"Archive (64).lnk");
    fixture::MakeShortcut(folder + L"Archive (64).lnk\\Archive Admin (64).lnk", EnglishTarget(ArchiveAdmin));
    fixture::MakeShortcut(folder + L"Archive Admin (64).lnk", L"C:\\Apps\\Notes\\notes.exe");
    MakeTool(L"Admin Tool (64).lnk", ArchiveAdmin);
    const auto before = fixture::FolderContents(folder);
    const std::string nested = fixture::ReadFile(folder + L"Archive (64).lnk\\Archive Admin (64).lnk");

    Run(folder, ArchiveAdmin, true, L"pl");

    const std::wstring polish = fixture::ExpectedCaption(130, L"pl") + Ending(true);
    auto after = fixture::FolderContents(folder);
    ASSERT_EQ(after.count(polish), 1u);
    EXPECT_EQ(fixture::ReadShortcut(folder + polish)->path, Root + L"Polish\\archiveadmin.exe");
    after.erase(polish);
    auto rest = before;
    rest.erase(L"Admin Tool (64).lnk");
    EXPECT_EQ(after, rest);
    EXPECT_EQ(fixture::ReadFile(folder + L"Archive (64).lnk\\Archive Admin (64).lnk"), nested)
        << "the scan went into a sub-folder";
}

TEST_F(ToolPass, TakesTheFolderWithOrWithoutItsTrailingBackslash)
{
    for (const bool trailing : {true, false}) {
        std::wstring folder = Folder();
        MakeTool(L"Archive Admin.lnk", ArchiveAdmin);
        if (!trailing)
            folder.pop_back();
        Run(folder, ArchiveAdmin, false, L"cs");
        EXPECT_EQ(fixture::DescribeFolder(folder), std::vector<std::wstring>{Expected(ArchiveAdmin, L"cs", false)})
            << (trailing ? "with" : "without") << " the backslash";
    }
}

TEST_F(ToolPass, SameCodeTwiceIsOnceAndEnglishRestoresTheInstallation)
{
    const std::wstring folder = Folder();
    for (const bool is64 : {true, false}) {
        MakeTool(L"Archive Admin" + Ending(is64), ArchiveAdmin);
        MakeTool(L"Station Setup" + Ending(is64), StationSetup);
        MakeTool(L"Preset Management" + Ending(is64), PresetManagement);
    }
    fixture::MakeShortcut(folder + L"Preset Import.lnk", Root + L"English\\PresetTool.exe", L"/action:ImportPresets");
    fixture::WriteFile(folder + L"Readme.txt", "TessaroCAD\r\n");
    const auto english = fixture::DescribeFolder(folder);

    auto runAll = [&](const std::wstring& code) {
        for (const bool is64 : {true, false})
            for (const Tool* tool : {&ArchiveAdmin, &StationSetup, &PresetManagement})
                Run(folder, *tool, is64, code);
    };
    runAll(L"hu");
    const auto once = fixture::DescribeFolder(folder);
    EXPECT_NE(once, english);
    runAll(L"hu");
    EXPECT_EQ(fixture::DescribeFolder(folder), once);

    runAll(L"ko");
    runAll(L"en");
    EXPECT_EQ(fixture::DescribeFolder(folder), english);
}

// Targets near the shell's limit. A target the shell cannot hand over whole
// leaves the shortcut entirely as it was; a new target too long for the shell
// is never saved, and the shortcut is renamed all the same.
TEST_F(ToolPass, LongTargetsAreNeverCut)
{
    enum Outcome { Handled, RenamedOnly, Untouched };
    const struct {
        size_t length; // of the English target
        const wchar_t* code;
        Outcome outcome;
    } cases[] = {
        {MAX_PATH - 1, L"de", Handled},     // German is one shorter than English
        {MAX_PATH - 1, L"fr", Handled},     // French as long
        {MAX_PATH - 1, L"pt", RenamedOnly}, // Portuguese would make it MAX_PATH + 2
        {MAX_PATH - 3, L"hu", Handled},     // Hungarian is two longer: MAX_PATH - 1
        {MAX_PATH - 2, L"hu", RenamedOnly}, // and here MAX_PATH
        {MAX_PATH, L"de", Untouched},       {300, L"de", Untouched},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        const std::wstring english = fixture::PathOfLength(c.length, L"English\\archiveadmin.exe");
        ASSERT_EQ(english.size(), c.length);
        fixture::MakeShortcut(folder + L"Archive Admin (64).lnk", english);
        const std::wstring localized =
            english.substr(0, english.size() - std::wstring(L"English\\archiveadmin.exe").size()) +
            fixture::ExpectedInstallFolder(c.code) + L"\\archiveadmin.exe";
        if (c.outcome == Handled)
            fixture::MakeProgram(localized);
        const auto before = fixture::FolderContents(folder);

        Run(folder, ArchiveAdmin, true, c.code);

        const std::wstring name = fixture::ExpectedCaption(130, c.code) + L" (64).lnk -> ";
        const std::string what = std::to_string(c.length) + " " + ToUtf8(c.code);
        switch (c.outcome) {
        case Handled:
            EXPECT_EQ(fixture::DescribeFolder(folder), std::vector<std::wstring>{name + localized}) << what;
            break;
        case RenamedOnly:
            EXPECT_EQ(fixture::DescribeFolder(folder), std::vector<std::wstring>{name + english}) << what;
            break;
        case Untouched:
            EXPECT_EQ(fixture::FolderContents(folder), before) << what;
            break;
        }
    }
}

// The language folder is the last folder of the target path, never the drive
// the tool lives on: a tool right on a drive's root is started from no
// language's install folder, and its shortcut is left alone whole (it is
// never pointed at the current folder). A shortcut to a share is left alone
// whole, its target never looked at.
TEST_F(ToolPass, ReplacesTheLanguageFolderOnLocalDrivesOnly)
{
    enum Outcome { Retargeted, NoLanguageFolder, NotLocal };
    const struct {
        const wchar_t* target;
        const wchar_t* arguments;
        const Tool& tool;
        const wchar_t* newTarget;
        Outcome outcome;
    } cases[] = {
        {L"C:\\archiveadmin.exe", L"", ArchiveAdmin, L"", NoLanguageFolder},
        {L"C:\\English\\archiveadmin.exe", L"", ArchiveAdmin, L"C:\\German\\archiveadmin.exe", Retargeted},
        {L"\\\\srv\\share\\Veltrano\\English\\archiveadmin.exe", L"", ArchiveAdmin, L"", NotLocal},
        {L"\\\\srv\\share\\English\\archiveadmin.exe", L"", ArchiveAdmin, L"", NotLocal},
        {L"\\\\srv\\share\\archiveadmin.exe", L"", ArchiveAdmin, L"", NotLocal},
        {L"\\\\srv\\share\\PresetTool.exe", L"/action:CopyPresetsUI", PresetManagement, L"", NotLocal},
        {L"\\\\srv\\share\\stationsetup.exe", L"", StationSetup, L"", NotLocal},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + L"Tool.lnk", c.target, c.arguments);
        if (c.outcome == Retargeted)
            fixture::MakeProgram(c.newTarget);
        const auto before = fixture::FolderContents(folder);
        Run(folder, c.tool, false, L"de");

        const std::wstring suffix = c.arguments[0] ? std::wstring(L" ") + c.arguments : L"";
        std::wstring note;
        switch (c.outcome) {
        case Retargeted:
            EXPECT_EQ(fixture::DescribeFolder(folder),
                      std::vector<std::wstring>{GermanName(c.tool) + c.newTarget + suffix})
                << ToUtf8(c.target);
            break;
        case NoLanguageFolder:
            EXPECT_EQ(fixture::FolderContents(folder), before) << ToUtf8(c.target);
            note = L"left alone: " + folder +
                   L"Tool.lnk: starts archiveadmin.exe from C:\\, which is none of the "
                   L"languages' install folders";
            break;
        case NotLocal:
            EXPECT_EQ(fixture::FolderContents(folder), before) << ToUtf8(c.target);
            note = L"left alone: " + folder + L"Tool.lnk: its target " + c.target + L" is not on a local fixed drive";
            break;
        }
        if (!note.empty()) {
            EXPECT_EQ(std::count(m_texts.begin(), m_texts.end(), note), 1) << ToUtf8(note);
        }
    }
    fixture::RemoveTree(L"C:\\English");
    fixture::RemoveTree(L"C:\\German");
}

// Shortcuts of other programs whose arguments name a tool (a backup tool
// given the tool's file, a viewer, a batch runner): their target text ends
// as the tool's does, but they start another program. None is renamed,
// re-targeted, removed or taken for a copy, in either bitness, beside a
// shortcut of the tool that is relabelled as ever.
TEST_F(ToolPass, LeavesShortcutsOfOtherProgramsThatNameTheToolAlone)
{
    const std::wstring backup = L"C:\\Program Files\\Contoso\\backup.exe";
    const struct {
        const Tool& tool;
        std::wstring path;
        std::wstring arguments;
    } others[] = {
        {ArchiveAdmin, backup, L"/source " + Root + L"English\\archiveadmin.exe"},
        {ArchiveAdmin, L"C:\\Tools\\run.exe", L"Tools\\English\\archiveadmin.exe"},
        {ArchiveAdmin, L"C:\\Windows\\notepad.exe", Root + L"German\\archiveadmin.exe"},
        {StationSetup, L"C:\\Tools\\logview.exe", L"/file:" + Root + L"stationsetup.exe"},
        {StationSetup, backup, L"/source " + Root + L"stationsetup.exe"},
        {PresetManagement, L"C:\\Tools\\batch.exe", L"/job:presets\\PresetTool.exe /action:CopyPresetsUI"},
        {PresetManagement, backup, L"/source " + Root + L"English\\PresetTool.exe /action:CopyPresetsUI"},
    };
    for (const auto& other : others) {
        for (const bool is64 : {true, false}) {
            const std::wstring folder = Folder();
            const std::wstring english = fixture::ExpectedCaption(other.tool.block, L"en");
            // Two of them, as the review found them on a desktop: one was
            // renamed, the other removed as "a plain copy".
            for (const std::wstring& name : {L"A " + english, english + L" Backup"})
                fixture::MakeShortcut(folder + name + Ending(is64), other.path, other.arguments,
                                      L"Back up the archive");
            MakeTool(L"Tool" + Ending(is64), other.tool);
            auto before = fixture::FolderContents(folder);

            Run(folder, other.tool, is64, L"de");

            const std::string what = ToUtf8(other.path + L" " + other.arguments) + (is64 ? " (64-bit)" : " (32-bit)");
            auto after = fixture::FolderContents(folder);
            const std::wstring relabelled = fixture::ExpectedCaption(other.tool.block, L"de") + Ending(is64);
            EXPECT_EQ(after.erase(relabelled), 1u) << what << ": the tool's own shortcut was not relabelled";
            EXPECT_EQ(before.erase(L"Tool" + Ending(is64)), 1u);
            EXPECT_EQ(after, before) << what;
            for (const std::wstring& text : m_texts) {
                EXPECT_EQ(text.find(L"A " + english), std::wstring::npos) << what << ": " << ToUtf8(text);
                EXPECT_EQ(text.find(english + L" Backup"), std::wstring::npos) << what << ": " << ToUtf8(text);
            }
        }
    }
}

// Near copies: shortcuts of the tool that agree with the one kept in all but
// one thing the file holds. None is a plain copy: each is kept under its own
// name and pointed at the language's build, and the log says so; a true
// copy beside them is still removed, its record naming every field and
// ending in "the same bytes as" the one kept.
TEST_F(ToolPass, NearCopiesAreKeptUnderTheirOwnNames)
{
    using fixture::LinkChange;
    const std::wstring english = Root + L"English\\archiveadmin.exe";
    const std::wstring french = Root + L"French\\archiveadmin.exe";
    const std::wstring german = Root + L"German\\archiveadmin.exe";
    const std::wstring kept = fixture::ExpectedCaption(130, L"de") + Ending(true);
    const struct {
        const char* what;
        std::optional<LinkChange> change; // none: a true copy
        std::wstring text;
    } cases[] = {
        {"a true copy", std::nullopt, L""},
        {"run as administrator", LinkChange::RunAsAdministrator, L""},
        {"another link flag", LinkChange::RunInSeparateMemory, L""},
        {"an AppUserModelID", LinkChange::AppUserModelId, L"Veltrano.TessaroCAD.ArchiveAdmin"},
        {"an environment-variable target", LinkChange::EnvironmentTarget,
         L"%SystemDrive%\\Apps\\Veltrano\\TessaroCAD\\English\\archiveadmin.exe"},
        {"an icon in environment variables", LinkChange::IconEnvironment, L"%SystemRoot%\\system32\\shell32.dll"},
        {"an icon index", LinkChange::IconIndex, L""},
        {"a hotkey", LinkChange::Hotkey, L""},
        {"a show state", LinkChange::ShowMinimized, L""},
        {"a working folder", LinkChange::WorkingFolder, L"D:\\Archive"},
        {"a description", LinkChange::Description, L"Our own archive"},
        {"arguments", LinkChange::Arguments, L"/readonly"},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        // The one kept sorts first; the other starts another language's
        // build of the same installation.
        fixture::MakeShortcut(folder + L"Archive Admin (64).lnk", english, L"", L"Manage the drawing archive",
                              Root + L"English");
        fixture::MakeShortcut(folder + L"Copy (64).lnk", french, L"", L"Manage the drawing archive", Root + L"English");
        std::string made;
        if (c.change)
            made = fixture::ChangeShortcut(folder + L"Copy (64).lnk", *c.change, c.text);
        const std::string what = std::string(c.what) + (made.empty() ? "" : " (made by the " + made + ")");

        m_texts = m_run.CarryOut([&](CParloxDlg& dlg, RunPlan& plan) {
            dlg.RelabelToolShortcuts(plan, folder, ToolRow(ArchiveAdmin.target), true, LanguageRow(L"de"));
        });

        const std::vector<std::wstring> listing = fixture::DescribeFolder(folder);
        const auto says = [&](const std::wstring& start) {
            return std::count_if(m_texts.begin(), m_texts.end(),
                                 [&](const std::wstring& t) { return t.starts_with(start); });
        };
        const std::wstring copy = folder + L"Copy (64).lnk";
        if (!c.change) {
            EXPECT_EQ(listing, std::vector<std::wstring>{kept + L" -> " + german}) << what;
            const auto removing = std::find_if(m_texts.begin(), m_texts.end(),
                                               [&](const std::wstring& t) { return t.starts_with(L"removing: "); });
            ASSERT_NE(removing, m_texts.end()) << what;
            EXPECT_TRUE(removing->starts_with(L"removing: " + copy + L": a plain copy of " + kept + L"; target \"" +
                                              french + L"\", arguments \"\", working folder \"" + Root +
                                              L"English\", icon \",0\", show state 1 (normal window), hotkey none, "
                                              L"description \"Manage the drawing archive\", link flags 0x"))
                << ToUtf8(*removing);
            EXPECT_TRUE(removing->ends_with(L", extra data blocks none, and otherwise the same bytes as " + kept))
                << ToUtf8(*removing);
            EXPECT_EQ(says(L"removed: " + copy + L": a plain copy of " + kept), 1) << what;
        } else {
            // Kept and re-targeted: whatever the shell's object keeps of the
            // difference when it saves the new target (Wine's keeps only
            // what it knows) is its to keep.
            EXPECT_EQ(listing, (std::vector<std::wstring>{
                                   kept + L" -> " + german,
                                   L"Copy (64).lnk -> " + german +
                                       (c.change == LinkChange::Arguments ? L" " + c.text : std::wstring())}))
                << what;
            EXPECT_EQ(says(L"kept under its own name: " + copy + L": made otherwise than " + kept), 1) << what;
            EXPECT_EQ(says(L"removing: "), 0) << what;
        }
    }
}

} // namespace
