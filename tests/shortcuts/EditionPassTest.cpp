// The edition shortcut pass over one folder: which names it takes, how the
// upgrade tool of the language replaces the target and the last word of the
// name, and what it leaves alone. Real shortcut files in a fresh folder.

#include "FolderTest.h"
#include "PassRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::wstring Upgrade = L"C:\\Apps\\Veltrano\\TessaroCAD\\Upgrade\\";

using fixture::ToUtf8;

class EditionPass : public FolderTest {
protected:
    // One call of the pass, checking what every call must keep: the number
    // of entries and of loadable shortcuts.
    void Run(const std::wstring& code)
    {
        const size_t entries = fixture::ListFolder(m_folder).size();
        const size_t shortcuts = fixture::CountShortcuts(m_folder);
        m_texts = m_run.CarryOut(
            [&](CParloxDlg& dlg, RunPlan& plan) { dlg.RelabelEditionShortcuts(plan, m_folder, LanguageRow(code)); });
        EXPECT_EQ(fixture::ListFolder(m_folder).size(), entries) << "an entry came or went";
        EXPECT_EQ(fixture::CountShortcuts(m_folder), shortcuts) << "a shortcut no longer loads";
    }

    // The upgrade tool of every language beside the one the shortcuts start.
    static void SetUpTestSuite()
    {
        for (const std::wstring& code : fixture::AllCodes())
            fixture::MakeProgram(Upgrade + L"UpgradeTool_" + code + L".exe");
    }
    static void TearDownTestSuite() { fixture::RemoveTree(L"C:\\Apps"); }

    PassRun m_run;
    std::vector<std::wstring> m_texts; // the log of the last call
};

// Names after "TessaroCAD Summit ": the version up to the first blank, taken
// apart as the installer writes it, must be after 14.0.9. A handled shortcut
// keeps its name up to the last blank and ends in the upgrade tool's caption.
TEST_F(EditionPass, TakesEditionsAfter14_0_9ByName)
{
    const struct {
        const wchar_t* name;
        const wchar_t* kept; // the name before the new caption; empty: left alone
    } cases[] = {
        {L"TessaroCAD Summit 14.0.9 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 14.0.10 Upgrade.lnk", L"TessaroCAD Summit 14.0.10"},
        {L"TessaroCAD Summit 14.1 Upgrade.lnk", L"TessaroCAD Summit 14.1"},
        {L"TessaroCAD Summit 14.0 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 14.10.0 Upgrade.lnk", L"TessaroCAD Summit 14.10.0"},
        {L"TessaroCAD Summit 13.9.99 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 16.1.2 Upgrade.lnk", L"TessaroCAD Summit 16.1.2"},
        {L"TessaroCAD Summit 15.2 Upgrade.lnk", L"TessaroCAD Summit 15.2"},
        // A leading zero counts for nothing; 14.01 is 14.1.1.
        {L"TessaroCAD Summit 14.0.09 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 14.01 Upgrade.lnk", L"TessaroCAD Summit 14.01"},
        // Each number is read as the C runtime's _wtoi reads it: an optional
        // sign, then digits up to the first other character, 0 when no digit
        // comes first. So +15.0 is 15.0.0, 14.+1 is 14.1.1, 14.-1.20 is
        // 14.-1.20 (below 14.0.9), 14..10 is 14.0.10, 15a.0 is 15.0.0 and
        // x16.1 is 0.1.1.
        {L"TessaroCAD Summit +15.0 Upgrade.lnk", L"TessaroCAD Summit +15.0"},
        {L"TessaroCAD Summit 14.+1 Upgrade.lnk", L"TessaroCAD Summit 14.+1"},
        {L"TessaroCAD Summit 14.-1.20 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 14..10 Upgrade.lnk", L"TessaroCAD Summit 14..10"},
        {L"TessaroCAD Summit 15a.0 Upgrade.lnk", L"TessaroCAD Summit 15a.0"},
        {L"TessaroCAD Summit x16.1 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 16 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 16.0.lnk", L""},
        {L"TessaroCAD Summit  16.0.1 Upgrade.lnk", L""},
        {L"tessarocad summit 16.0.1 Upgrade.lnk", L""},
        {L"TessaroCAD SUMMIT 16.0.1 Upgrade.lnk", L""},
        {L"TessaroCAD Summit16.0.1 Upgrade.lnk", L""},
        {L"Copy of TessaroCAD Summit 16.0.1 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 16.0.1 Upgrade.LNK", L"TessaroCAD Summit 16.0.1"},
        {L"TessaroCAD Summit 16.0.1 Upgrade.txt", L""},
        {L"TessaroCAD Summit 16.0.1 Old Name.lnk", L"TessaroCAD Summit 16.0.1 Old"},
        {L"TessaroCAD Summit 16.0.1 Upgrade (64).lnk", L"TessaroCAD Summit 16.0.1 Upgrade"},
    };
    const std::wstring caption = fixture::ExpectedCaption(284, L"de");
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + c.name, Upgrade + L"UpgradeTool_en.exe");
        const auto before = fixture::FolderContents(folder);
        Run(L"de");
        if (c.kept[0]) {
            EXPECT_EQ(
                fixture::DescribeFolder(folder),
                std::vector<std::wstring>{c.kept + (L" " + caption) + L".lnk -> " + Upgrade + L"UpgradeTool_de.exe"})
                << ToUtf8(c.name);
        } else {
            EXPECT_EQ(fixture::FolderContents(folder), before) << ToUtf8(c.name);
        }
    }
}

// The upgrade tool is looked for beside the current one, in whatever folder
// that is; the arguments stay as they are, backslashes and all, and so do
// the description and the working folder. A shortcut under an edition's name
// that starts another program (a setup, an uninstaller) is no edition's
// shortcut and stays as it is.
TEST_F(EditionPass, TakesTheFolderFromTheTargetPathNeverFromTheArguments)
{
    const struct {
        std::wstring path;
        const wchar_t* arguments;
        std::wstring expected; // empty: left as it is
    } cases[] = {
        {Upgrade + L"UpgradeTool_en.exe", L"/log:C:\\Logs\\upgrade.txt", Upgrade + L"UpgradeTool_ja.exe"},
        {Upgrade + L"UpgradeTool_en.exe", L"\"D:\\Kits\\Summit 16\\setup.ini\"", Upgrade + L"UpgradeTool_ja.exe"},
        {L"C:\\Kits\\Summit\\UpgradeTool_fr.exe", L"/from:D:\\Media\\", L"C:\\Kits\\Summit\\UpgradeTool_ja.exe"},
        {L"C:\\UpgradeTool_de.exe", L"", L"C:\\UpgradeTool_ja.exe"},
        {L"C:\\Kits\\Summit\\Setup.exe", L"/from:D:\\Media\\", L""},
        {L"C:\\Setup.exe", L"", L""},
        {Upgrade + L"Uninstall.exe", L"", L""},
        {Upgrade + L"UpgradeTool_en.txt", L"", L""},
    };
    const std::wstring name = L"TessaroCAD Summit 16.0.1 " + fixture::ExpectedCaption(284, L"ja") + L".lnk";
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", c.path, c.arguments,
                              L"Upgrade the edition", L"C:\\Apps");
        fixture::MakeProgram(c.path);
        if (!c.expected.empty())
            fixture::MakeProgram(c.expected);
        fixture::MakeProgram(c.path.substr(0, c.path.rfind(L'\\') + 1) + L"UpgradeTool_ja.exe");
        const auto before = fixture::FolderContents(folder);
        Run(L"ja");
        if (c.expected.empty()) {
            EXPECT_EQ(fixture::FolderContents(folder), before) << ToUtf8(c.path);
        } else {
            EXPECT_EQ(fixture::ReadShortcut(folder + name),
                      (fixture::Shortcut{c.expected, c.arguments, L"Upgrade the edition", L"C:\\Apps"}))
                << ToUtf8(c.path);
        }
    }
    fixture::RemoveTree(L"C:\\Kits");
    for (const wchar_t* program : {L"C:\\UpgradeTool_de.exe", L"C:\\UpgradeTool_ja.exe", L"C:\\Setup.exe"})
        DeleteFileW(program);
}

TEST_F(EditionPass, SameCodeTwiceIsOnceAndAnotherCodeChangesOnlyCodeAndLastWord)
{
    const std::wstring folder = Folder();
    fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
    fixture::MakeShortcut(folder + L"TessaroCAD Summit 15.2 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe",
                          L"/edition:15.2");
    fixture::MakeShortcut(folder + L"TessaroCAD Summit 14.0.9 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");

    Run(L"es");
    const auto once = fixture::DescribeFolder(folder);
    Run(L"es");
    EXPECT_EQ(fixture::DescribeFolder(folder), once);

    Run(L"fr");
    const std::wstring french = fixture::ExpectedCaption(284, L"fr");
    EXPECT_EQ(fixture::DescribeFolder(folder),
              (std::vector<std::wstring>{
                  L"TessaroCAD Summit 14.0.9 Upgrade.lnk -> " + Upgrade + L"UpgradeTool_en.exe",
                  L"TessaroCAD Summit 15.2 " + french + L".lnk -> " + Upgrade + L"UpgradeTool_fr.exe /edition:15.2",
                  L"TessaroCAD Summit 16.0.1 " + french + L".lnk -> " + Upgrade + L"UpgradeTool_fr.exe",
              }));
}

TEST_F(EditionPass, LeavesToolShortcutsAndWhatDoesNotLoadAlone)
{
    const std::wstring folder = Folder();
    const std::wstring root = L"C:\\Apps\\Veltrano\\TessaroCAD\\";
    fixture::MakeShortcut(folder + L"Archive Admin.lnk", root + L"English\\archiveadmin.exe");
    fixture::MakeShortcut(folder + L"Station Setup.lnk", root + L"stationsetup.exe");
    fixture::MakeShortcut(folder + L"Preset Management.lnk", root + L"English\\PresetTool.exe",
                          L"/action:CopyPresetsUI");
    fixture::MakeShortcut(folder + L"TessaroCAD.lnk", root + L"TessaroCAD.exe");
    fixture::MakeShortcut(folder + L"Upgrade 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
    fixture::WriteFile(folder + L"Readme.txt", "TessaroCAD\r\n");
    fixture::WriteFile(folder + L"TessaroCAD Summit 16.0.1 A Text.lnk", "not a shortcut");
    fixture::WriteFile(folder + L"TessaroCAD Summit 16.0.1 An Empty.lnk", "");
    fixture::MakeFolder(folder + L"TessaroCAD Summit 16.0.1 Folder.lnk");
    fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
    auto before = fixture::FolderContents(folder);

    Run(L"pt");

    const std::wstring renamed = L"TessaroCAD Summit 16.0.1 " + fixture::ExpectedCaption(284, L"pt") + L".lnk";
    auto after = fixture::FolderContents(folder);
    ASSERT_EQ(after.count(renamed), 1u);
    EXPECT_EQ(fixture::ReadShortcut(folder + renamed)->path, Upgrade + L"UpgradeTool_pt.exe");
    after.erase(renamed);
    before.erase(L"TessaroCAD Summit 16.0.1 Upgrade.lnk");
    EXPECT_EQ(after, before);
}

// When the new name is taken, the shortcut still starts the new tool but
// keeps its name, and the other file stays as it was.
TEST_F(EditionPass, NameClashKeepsTheOldName)
{
    const std::wstring folder = Folder();
    const std::wstring taken = L"TessaroCAD Summit 16.0.1 " + fixture::ExpectedCaption(284, L"pl") + L".lnk";
    fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
    fixture::WriteFile(folder + taken, "notes");
    Run(L"pl");
    EXPECT_EQ(fixture::DescribeFolder(folder),
              (std::vector<std::wstring>{
                  taken,
                  L"TessaroCAD Summit 16.0.1 Upgrade.lnk -> " + Upgrade + L"UpgradeTool_pl.exe",
              }));
    EXPECT_EQ(fixture::ReadFile(folder + taken), "notes");
}

// Targets near the shell's limit. A target the shell cannot hand over whole
// leaves the shortcut entirely as it was (Wine's shortcut object hands back
// an empty path for one of MAX_PATH characters or more); a new target too
// long for the shell is never saved, and the shortcut is renamed all the same.
TEST_F(EditionPass, LongTargetsAreNeverCut)
{
    enum Outcome { Handled, RenamedOnly, Untouched };
    const struct {
        size_t length; // of the current target
        const wchar_t* tail;
        Outcome outcome;
    } cases[] = {
        {MAX_PATH - 1, L"UpgradeTool_en.exe", Handled},
        {MAX_PATH, L"UpgradeTool_en.exe", Untouched},
        {300, L"UpgradeTool_en.exe", Untouched},
        // The upgrade tool of another language is as long; a program that
        // is no upgrade tool is no edition's shortcut, however short.
        {MAX_PATH - 1, L"Setup.exe", Untouched},
        {MAX_PATH - 10, L"Setup.exe", Untouched},
    };
    for (const auto& c : cases) {
        for (const std::wstring arguments : {L"", L"/edition:16.0.1"}) {
            const std::wstring folder = Folder();
            const std::wstring path = fixture::PathOfLength(c.length, c.tail);
            fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", path, arguments);
            const std::wstring german = path.substr(0, path.rfind(L'\\') + 1) + L"UpgradeTool_de.exe";
            if (c.outcome == Handled)
                fixture::MakeProgram(german);
            const auto before = fixture::FolderContents(folder);

            Run(L"de");

            const std::wstring name = L"TessaroCAD Summit 16.0.1 " + fixture::ExpectedCaption(284, L"de") + L".lnk -> ";
            std::wstring target = c.outcome == Handled ? german : path;
            if (!arguments.empty())
                target += L" " + arguments;
            const std::string what = std::to_string(c.length) + " " + ToUtf8(c.tail);
            if (c.outcome == Untouched) {
                EXPECT_EQ(fixture::FolderContents(folder), before) << what;
            } else {
                EXPECT_EQ(fixture::DescribeFolder(folder), std::vector<std::wstring>{name + target}) << what;
            }
        }
    }
}

} // namespace
