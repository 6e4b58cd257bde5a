// The edition shortcut pass over one folder: which names it takes, how the
// upgrade tool of the language replaces the target and the last word of the
// name, and what it leaves alone. Real shortcut files in a fresh folder.

#include "FolderTest.h"
#include "ui/ParloxDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::wstring Upgrade = L"C:\\Apps\\Veltrano\\TessaroCAD\\Upgrade\\";

std::string Utf8(const std::wstring& text) { return fixture::ToUtf8(text); }

class EditionPass : public FolderTest {
protected:
    // One call of the pass, checking what every call must keep: the number
    // of entries and of loadable shortcuts.
    void Run(const std::wstring& code)
    {
        const size_t entries = fixture::ListFolder(m_folder).size();
        const size_t shortcuts = fixture::CountShortcuts(m_folder);
        m_dlg.RelabelEditionShortcuts(m_folder, code);
        EXPECT_EQ(fixture::ListFolder(m_folder).size(), entries) << "an entry came or went";
        EXPECT_EQ(fixture::CountShortcuts(m_folder), shortcuts) << "a shortcut no longer loads";
    }

    CParloxDlg m_dlg;
};

// Names after "TessaroCAD Summit ": the version up to the first blank, taken
// apart as the installer writes it, must be after 14.0.9.
TEST_F(EditionPass, TakesEditionsAfter14_0_9ByName)
{
    const struct {
        const wchar_t* name;
        const wchar_t* renamed; // empty: left alone
    } cases[] = {
        {L"TessaroCAD Summit 14.0.9 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 14.0.10 Upgrade.lnk", L"TessaroCAD Summit 14.0.10 Aktualisierung.lnk"},
        {L"TessaroCAD Summit 14.1 Upgrade.lnk", L"TessaroCAD Summit 14.1 Aktualisierung.lnk"},
        {L"TessaroCAD Summit 14.0 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 14.10.0 Upgrade.lnk", L"TessaroCAD Summit 14.10.0 Aktualisierung.lnk"},
        {L"TessaroCAD Summit 13.9.99 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 16.1.2 Upgrade.lnk", L"TessaroCAD Summit 16.1.2 Aktualisierung.lnk"},
        {L"TessaroCAD Summit 15.2 Upgrade.lnk", L"TessaroCAD Summit 15.2 Aktualisierung.lnk"},
        // A leading zero counts for nothing; 14.01 is 14.1.1.
        {L"TessaroCAD Summit 14.0.09 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 14.01 Upgrade.lnk", L"TessaroCAD Summit 14.01 Aktualisierung.lnk"},
        {L"TessaroCAD Summit 16 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 16.0.lnk", L""},
        {L"TessaroCAD Summit  16.0.1 Upgrade.lnk", L""},
        {L"tessarocad summit 16.0.1 Upgrade.lnk", L""},
        {L"TessaroCAD SUMMIT 16.0.1 Upgrade.lnk", L""},
        {L"TessaroCAD Summit16.0.1 Upgrade.lnk", L""},
        {L"Copy of TessaroCAD Summit 16.0.1 Upgrade.lnk", L""},
        {L"TessaroCAD Summit 16.0.1 Upgrade.LNK", L"TessaroCAD Summit 16.0.1 Aktualisierung.lnk"},
        {L"TessaroCAD Summit 16.0.1 Upgrade.txt", L""},
        {L"TessaroCAD Summit 16.0.1 Old Name.lnk", L"TessaroCAD Summit 16.0.1 Old Aktualisierung.lnk"},
        {L"TessaroCAD Summit 16.0.1 Upgrade (64).lnk", L"TessaroCAD Summit 16.0.1 Upgrade Aktualisierung.lnk"},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + c.name, Upgrade + L"UpgradeTool_en.exe");
        const auto before = fixture::FolderContents(folder);
        Run(L"de");
        if (c.renamed[0]) {
            EXPECT_EQ(fixture::DescribeFolder(folder),
                      std::vector<std::wstring>{c.renamed + std::wstring(L" -> ") + Upgrade + L"UpgradeTool_de.exe"})
                << Utf8(c.name);
        } else {
            EXPECT_EQ(fixture::FolderContents(folder), before) << Utf8(c.name);
        }
    }
}

TEST_F(EditionPass, GivesEachLanguageItsUpgradeToolAndCaption)
{
    for (const std::wstring& code : fixture::AllCodes()) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Old Name.lnk", Upgrade + L"UpgradeTool_en.exe",
                              L"/edition:16.0.1", L"Upgrade the edition", L"C:\\Apps");
        Run(code);
        const std::wstring name = L"TessaroCAD Summit 16.0.1 Old " + fixture::ExpectedCaption(284, code) + L".lnk";
        ASSERT_EQ(fixture::ListFolder(folder), std::vector<std::wstring>{name}) << Utf8(code);
        EXPECT_EQ(fixture::ReadShortcut(folder + name),
                  (fixture::Shortcut{Upgrade + L"UpgradeTool_" + code + L".exe", L"/edition:16.0.1",
                                     L"Upgrade the edition", L"C:\\Apps"}))
            << Utf8(code);
    }
}

// The upgrade tool is looked for beside the current target, whatever that is;
// the arguments stay as they are, backslashes and all.
TEST_F(EditionPass, TakesTheFolderFromTheTargetPathNeverFromTheArguments)
{
    const struct {
        std::wstring path;
        const wchar_t* arguments;
        std::wstring expected;
    } cases[] = {
        {Upgrade + L"UpgradeTool_en.exe", L"/log:C:\\Logs\\upgrade.txt", Upgrade + L"UpgradeTool_ja.exe"},
        {Upgrade + L"UpgradeTool_en.exe", L"\"D:\\Kits\\Summit 16\\setup.ini\"", Upgrade + L"UpgradeTool_ja.exe"},
        {L"C:\\Kits\\Summit\\Setup.exe", L"/from:D:\\Media\\", L"C:\\Kits\\Summit\\UpgradeTool_ja.exe"},
        {L"C:\\Setup.exe", L"", L"C:\\UpgradeTool_ja.exe"},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", c.path, c.arguments);
        Run(L"ja");
        const std::wstring name = L"TessaroCAD Summit 16.0.1 \u30a2\u30c3\u30d7\u30b0\u30ec\u30fc\u30c9.lnk";
        const auto read = fixture::ReadShortcut(folder + name);
        ASSERT_TRUE(read.has_value()) << Utf8(c.path);
        EXPECT_EQ(read->path, c.expected);
        EXPECT_EQ(read->arguments, c.arguments);
    }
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
    EXPECT_EQ(fixture::DescribeFolder(folder),
              (std::vector<std::wstring>{
                  L"TessaroCAD Summit 14.0.9 Upgrade.lnk -> " + Upgrade + L"UpgradeTool_en.exe",
                  L"TessaroCAD Summit 15.2 \u00c9volution.lnk -> " + Upgrade + L"UpgradeTool_fr.exe /edition:15.2",
                  L"TessaroCAD Summit 16.0.1 \u00c9volution.lnk -> " + Upgrade + L"UpgradeTool_fr.exe",
              }));
}

TEST_F(EditionPass, LeavesToolShortcutsAndWhatDoesNotLoadAlone)
{
    const std::wstring folder = Folder();
    const std::wstring root = L"C:\\Apps\\Veltrano\\TessaroCAD\\";
    fixture::MakeShortcut(folder + L"Archive Admin.lnk", root + L"English\\archiveadmin.exe");
    fixture::MakeShortcut(folder + L"Station Setup.lnk", root + L"stationsetup.exe");
    fixture::MakeShortcut(folder + L"Preset Management.lnk", root + L"English\\PresetTool.exe", L"/action:CopyPresetsUI");
    fixture::MakeShortcut(folder + L"TessaroCAD.lnk", root + L"TessaroCAD.exe");
    fixture::MakeShortcut(folder + L"Upgrade 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
    fixture::WriteFile(folder + L"Readme.txt", "TessaroCAD\r\n");
    fixture::WriteFile(folder + L"TessaroCAD Summit 16.0.1 A Text.lnk", "not a shortcut");
    fixture::WriteFile(folder + L"TessaroCAD Summit 16.0.1 An Empty.lnk", "");
    fixture::MakeFolder(folder + L"TessaroCAD Summit 16.0.1 Folder.lnk");
    fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
    auto before = fixture::FolderContents(folder);

    Run(L"pt");

    auto after = fixture::FolderContents(folder);
    ASSERT_EQ(after.count(L"TessaroCAD Summit 16.0.1 Atualiza\u00e7\u00e3o.lnk"), 1u);
    EXPECT_EQ(fixture::ReadShortcut(folder + L"TessaroCAD Summit 16.0.1 Atualiza\u00e7\u00e3o.lnk")->path,
              Upgrade + L"UpgradeTool_pt.exe");
    after.erase(L"TessaroCAD Summit 16.0.1 Atualiza\u00e7\u00e3o.lnk");
    before.erase(L"TessaroCAD Summit 16.0.1 Upgrade.lnk");
    EXPECT_EQ(after, before);
}

// When the new name is taken, the shortcut still starts the new tool but
// keeps its name, and the other file stays as it was.
TEST_F(EditionPass, NameClashKeepsTheOldName)
{
    const std::wstring folder = Folder();
    fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
    fixture::WriteFile(folder + L"TessaroCAD Summit 16.0.1 Uaktualnienie.lnk", "notes");
    Run(L"pl");
    EXPECT_EQ(fixture::DescribeFolder(folder),
              (std::vector<std::wstring>{
                  L"TessaroCAD Summit 16.0.1 Uaktualnienie.lnk",
                  L"TessaroCAD Summit 16.0.1 Upgrade.lnk -> " + Upgrade + L"UpgradeTool_pl.exe",
              }));
    EXPECT_EQ(fixture::ReadFile(folder + L"TessaroCAD Summit 16.0.1 Uaktualnienie.lnk"), "notes");
}

TEST_F(EditionPass, UnknownCodeChangesNothing)
{
    for (const wchar_t* code : {L"xx", L"", L"en-US", L"upgrade"}) {
        const std::wstring folder = Folder();
        fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe");
        fixture::MakeShortcut(folder + L"TessaroCAD Summit 15.2 Upgrade.lnk", Upgrade + L"UpgradeTool_en.exe",
                              L"/edition:15.2");
        const auto before = fixture::FolderContents(folder);
        Run(code);
        EXPECT_EQ(fixture::FolderContents(folder), before) << "code \"" << Utf8(code) << "\"";
    }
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
        {MAX_PATH - 1, L"Setup.exe", RenamedOnly}, // the new path would be 9 longer
        {MAX_PATH - 10, L"Setup.exe", Handled},
    };
    for (const auto& c : cases) {
        for (const std::wstring arguments : {L"", L"/edition:16.0.1"}) {
            const std::wstring folder = Folder();
            const std::wstring path = fixture::PathOfLength(c.length, c.tail);
            fixture::MakeShortcut(folder + L"TessaroCAD Summit 16.0.1 Upgrade.lnk", path, arguments);
            const auto before = fixture::FolderContents(folder);

            Run(L"de");

            const std::wstring name = L"TessaroCAD Summit 16.0.1 Aktualisierung.lnk -> ";
            std::wstring target = c.outcome == Handled ? path.substr(0, path.rfind(L'\\') + 1) + L"UpgradeTool_de.exe" : path;
            if (!arguments.empty())
                target += L" " + arguments;
            const std::string what = std::to_string(c.length) + " " + Utf8(c.tail);
            if (c.outcome == Untouched) {
                EXPECT_EQ(fixture::FolderContents(folder), before) << what;
            } else {
                EXPECT_EQ(fixture::DescribeFolder(folder), std::vector<std::wstring>{name + target}) << what;
            }
        }
    }
}

} // namespace
