// Whole silent runs of Parlox over the sample installation in this test
// program's prefix: every code is applied to the registry and the shortcuts,
// an unknown one changes nothing, and /log: tells what a run did. The runs
// are the application object's, in this program (InProcessRun.h), but for
// the one whose working folder counts.

#include "Fixtures.h"
#include "InProcessRun.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using fixture::ManagedFolders;
using fixture::Root32;
using fixture::Root64;
using fixture::ToUtf8;

class ShortcutRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        fixture::RemoveSample();
        fixture::InstallSample();
        m_entries = fixture::DescribeShortcuts().size();
        m_shortcuts = fixture::CountManagedShortcuts();
    }
    void TearDown() override
    {
        fixture::RemoveSample();
        CoUninitialize();
    }

    // A silent run; afterwards the managed folders hold as many entries and
    // loadable shortcuts as the installation made.
    DWORD RunParlox(const std::wstring& code)
    {
        const fixture::RunResult result = apptest::RunInProcess(code);
        EXPECT_TRUE(result.finished) << "Parlox.exe " << ToUtf8(code) << " did not end";
        EXPECT_EQ(fixture::DescribeShortcuts().size(), m_entries) << "an entry came or went with " << ToUtf8(code);
        EXPECT_EQ(fixture::CountManagedShortcuts(), m_shortcuts) << "a shortcut no longer loads after " << ToUtf8(code);
        return result.exitCode;
    }

    size_t m_entries = 0;
    size_t m_shortcuts = 0;
};

// Every code in turn, then English, each a silent run of Parlox.exe: the run
// succeeds, both registry views hold the code, and each of the run's passes
// has been over its folder (a shortcut of each shows it; the relabel run's
// tests check every shortcut). English at the end gives back every name and
// target, and what Parlox never manages stays as the installer left it.
TEST_F(ShortcutRun, EveryCodeInTurnThenEnglishRestoresTheInstallation)
{
    const auto english = fixture::DescribeShortcuts();
    const std::wstring programs64 = ManagedFolders()[0];
    const std::wstring programs32 = ManagedFolders()[1];
    const std::wstring desktop = ManagedFolders()[2];
    std::map<std::wstring, std::string> unmanaged;
    for (const std::wstring& path : {programs64 + L"TessaroCAD (64).lnk", programs64 + L"Preset Import (64).lnk",
                                     programs32 + L"TessaroCAD.lnk", programs32 + L"Preset Import.lnk",
                                     programs32 + L"Readme.txt", programs32 + L"TessaroCAD Summit 14.0.9 Upgrade.lnk",
                                     desktop + L"Station Setup.lnk", desktop + L"Preset Management (64).lnk"})
        unmanaged[path] = fixture::ReadFile(path);

    std::vector<std::wstring> codes = fixture::AllCodes();
    codes.push_back(L"en");
    for (const std::wstring& code : codes) {
        EXPECT_EQ(RunParlox(code), 0u) << ToUtf8(code);
        EXPECT_EQ(fixture::StoredCode(fixture::Native), code);
        EXPECT_EQ(fixture::StoredCode(fixture::Bits32), code);

        const std::wstring build = fixture::ExpectedInstallFolder(code) + L"\\";
        const std::wstring signs[] = {
            L"TessaroCAD64\\" + fixture::ExpectedCaption(186, code) + L" (64).lnk -> " + Root64 + build +
                L"PresetTool.exe /action:CopyPresetsUI",
            L"TessaroCAD\\" + fixture::ExpectedCaption(144, code) + L".lnk -> " + Root32 + L"stationsetup.exe",
            L"TessaroCAD\\TessaroCAD Summit 16.0.1 " + fixture::ExpectedCaption(284, code) + L".lnk -> " + Root32 +
                L"Upgrade\\UpgradeTool_" + code + L".exe",
            L"Desktop\\" + fixture::ExpectedCaption(130, code) + L" (64).lnk -> " + Root64 + build +
                L"archiveadmin.exe",
        };
        const auto listing = fixture::DescribeShortcuts();
        for (const std::wstring& sign : signs)
            EXPECT_NE(std::find(listing.begin(), listing.end(), sign), listing.end()) << "missing: " << ToUtf8(sign);
    }
    EXPECT_EQ(fixture::DescribeShortcuts(), english);
    for (const auto& [path, bytes] : unmanaged) {
        ASSERT_TRUE(fixture::Exists(path)) << ToUtf8(path);
        EXPECT_EQ(fixture::ReadFile(path), bytes) << ToUtf8(path);
    }
}

// /log:FILE: an account of the run an administrator reads without a manual,
// appended run after run, and nothing else changes with it.
class LoggedRun : public ShortcutRun {
protected:
    void SetUp() override
    {
        ShortcutRun::SetUp();
        m_folder = fixture::TempFolder();
        m_log = m_folder + L"parlox.log";
    }
    void TearDown() override
    {
        fixture::RemoveTree(m_folder);
        ShortcutRun::TearDown();
    }

    // A run with the log; the log's texts of it.
    std::vector<std::wstring> Logged(const std::wstring& arguments, DWORD status)
    {
        const size_t earlier = fixture::LogTexts(m_log).size();
        EXPECT_EQ(RunParlox(L"/log:\"" + m_log + L"\" " + arguments), status) << ToUtf8(arguments);
        std::vector<std::wstring> texts = fixture::LogTexts(m_log);
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(earlier));
        return texts;
    }

    static size_t CountStarting(const std::vector<std::wstring>& lines, const std::wstring& start)
    {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::wstring& line) { return line.starts_with(start); }));
    }

    static std::vector<std::wstring> Starting(const std::vector<std::wstring>& lines, const std::wstring& start)
    {
        std::vector<std::wstring> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::wstring& line) { return line.starts_with(start); });
        return found;
    }

    std::wstring m_folder;
    std::wstring m_log;
};

TEST_F(LoggedRun, TellsWhatWasStoredChangedAndLeftAloneAndWhy)
{
    const std::wstring programs32 = ManagedFolders()[1];
    const std::wstring desktop = ManagedFolders()[2];
    // Candidates that are no shortcuts, one listed first, one with the name
    // the desktop's Archive Admin would take.
    fixture::WriteFile(desktop + L"Aaa broken.lnk", "not a shortcut");
    fixture::WriteFile(desktop + L"Archivverwaltung.lnk", "not a shortcut");
    m_shortcuts = fixture::CountManagedShortcuts();
    m_entries = fixture::DescribeShortcuts().size();

    // The caption the desktop's Archive Admin is to bear is taken by a file
    // that is no shortcut: the run cannot finish the job and says so.
    const auto lines = Logged(L"de", 1603);
    ASSERT_FALSE(lines.empty());
    const std::vector<std::wstring> expected = {
        L"code: de",
        L"stored: 64-bit view held \"en\"",
        L"stored: 32-bit view held \"en\"",
        L"renamed: " + ManagedFolders()[0] + L"Archive Admin (64).lnk -> Archivverwaltung (64).lnk",
        L"re-targeted: " + programs32 + L"TessaroCAD Summit 16.0.1 Upgrade.lnk: " + Root32 +
            L"Upgrade\\UpgradeTool_en.exe -> " + Root32 + L"Upgrade\\UpgradeTool_de.exe",
        L"renamed: " + programs32 +
            L"TessaroCAD Summit 16.0.1 Upgrade.lnk -> TessaroCAD Summit 16.0.1 Aktualisierung.lnk",
        L"re-targeted: " + desktop + L"Archive Admin.lnk: " + Root32 + L"English\\archiveadmin.exe -> " + Root32 +
            L"German\\archiveadmin.exe",
        L"left alone: " + desktop + L"Aaa broken.lnk: target unreadable or cut (",
        L"not renamed: " + desktop + L"Archive Admin.lnk: new name \"Archivverwaltung.lnk\" is taken",
        L"shell notified of the change",
        L"result: mode=run code=de views=64:de,32:de change=",
    };
    for (const std::wstring& line : expected)
        EXPECT_EQ(CountStarting(lines, line), 1u) << "missing: " << ToUtf8(line);
    // Every managed shortcut but the one whose name is taken, and every
    // target of a tool built per language or of an edition.
    EXPECT_EQ(CountStarting(lines, L"renamed: "), 9u);
    EXPECT_EQ(CountStarting(lines, L"re-targeted: "), 8u);
    EXPECT_TRUE(lines.back().starts_with(L"result: mode=run code=de ")) << ToUtf8(lines.back());
    EXPECT_NE(lines.back().find(L" status=1603 (a change was refused ("), std::wstring::npos);

    // A second run appends its own account after the first.
    const auto second = Logged(L"xx", 1639);
    EXPECT_EQ(fixture::LogTexts(m_log).size(), lines.size() + second.size());
    EXPECT_EQ(second[second.size() - 2], L"\"xx\" is none of the 13 codes: nothing changed");
}

// Texts from outside break no line of the log: a shortcut whose arguments
// hold a line break (a copy of it is removed, and its removal tells its
// arguments) and a command-line argument with a tab each stay within their
// own line, escaped.
TEST_F(LoggedRun, ALineBreakInAShortcutOrAnArgumentStaysWithinItsLine)
{
    const std::wstring desktop = ManagedFolders()[2];
    const std::wstring forged = L"/x\r\n2026-01-01T00:00:00.000+00:00 PC 1 stored: forged";
    for (const wchar_t* name : {L"Archive Admin.lnk", L"Archive Admin (2).lnk"})
        fixture::MakeShortcut(desktop + name, Root32 + L"English\\archiveadmin.exe", forged);
    m_entries = fixture::DescribeShortcuts().size();
    m_shortcuts = fixture::CountManagedShortcuts();

    const auto argument = Logged(L"\"d\te\"", 1639);
    ASSERT_FALSE(argument.empty());
    EXPECT_NE(argument.front().find(L"\"d<U+0009>e\""), std::wstring::npos) << ToUtf8(argument.front());
    EXPECT_EQ(CountStarting(argument, L"\"d<U+0009>e\" is none of the 13 codes"), 1u);

    // The run removes the copy.
    --m_entries;
    --m_shortcuts;
    const auto lines = Logged(L"de", 0);
    const std::wstring escaped = L"/x<U+000D><U+000A>2026-01-01T00:00:00.000+00:00 PC 1 stored: forged";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::wstring& line) { return line.find(escaped) != std::wstring::npos; }),
              1)
        << "the removed copy's arguments";
    EXPECT_EQ(CountStarting(lines, L"forged"), 0u);
    EXPECT_EQ(CountStarting(lines, L"stored: forged"), 0u);
    // Every line of the file is one event, stamped as the log stamps them.
    const std::string bytes = fixture::ReadFile(m_log);
    size_t count = 0;
    for (size_t start = 3, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2, ++count) {
        const std::string line = bytes.substr(start, end - start);
        EXPECT_TRUE(line.starts_with("20") && line.size() > 23 && (line[23] == '+' || line[23] == '-')) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    EXPECT_EQ(count, argument.size() + lines.size());
}

// Without the switch no file is written.
TEST_F(LoggedRun, NoLogWithoutTheSwitch)
{
    fixture::RunOptions options;
    options.workingFolder = m_folder;
    EXPECT_EQ(fixture::Run(fixture::ParloxCommand(L"de"), options).exitCode, 0u);
    EXPECT_TRUE(fixture::Exists(ManagedFolders()[2] + fixture::ExpectedCaption(130, L"de") + L".lnk"));
    EXPECT_EQ(fixture::ListFolder(m_folder), std::vector<std::wstring>{});
}

// A repair of TessaroCAD puts every English shortcut back beside the
// switched ones and leaves LANGCODE as it was. The check finds each
// difference and names what a run would change; the run then does exactly
// that, and leaves the folders as the first switch did; a second check finds
// nothing left to change. (Every language and kind of repair: RepairTest.)
TEST_F(LoggedRun, ACheckAfterARepairNamesWhatTheNextRunChanges)
{
    ASSERT_EQ(RunParlox(L"de"), 0u);
    const auto switched = fixture::DescribeShortcuts();
    fixture::RepairSample([](const std::wstring& path) { return !fixture::Exists(path); });
    const auto before = fixture::ManagedContents();
    m_entries = fixture::DescribeShortcuts().size();
    m_shortcuts = fixture::CountManagedShortcuts();

    const auto check = Logged(L"/check de", 1);
    EXPECT_EQ(fixture::ManagedContents(), before) << "the check changed a file";
    const DWORD status = apptest::RunInProcess(L"/log:\"" + m_log + L"\" de").exitCode;
    EXPECT_EQ(status, 0u);
    m_entries = fixture::DescribeShortcuts().size();
    m_shortcuts = fixture::CountManagedShortcuts();
    std::vector<std::wstring> run = fixture::LogTexts(m_log);
    run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(check.size()));
    const auto again = Logged(L"/check de", 0);

    // The changes, as the check announced them and as the run made them.
    std::vector<std::wstring> expected;
    for (const std::wstring& line : check) {
        for (const wchar_t* verb : {L"rename: ", L"re-target: ", L"remove: "}) {
            if (line.starts_with(std::wstring(L"would ") + verb))
                expected.push_back(line.substr(6));
        }
    }
    std::vector<std::wstring> made;
    for (const std::wstring& line : run) {
        for (const auto& [done, todo] :
             {std::pair{L"renamed: ", L"rename: "}, std::pair{L"re-targeted: ", L"re-target: "},
              std::pair{L"removed: ", L"remove: "}}) {
            if (line.starts_with(done))
                made.push_back(todo + line.substr(wcslen(done)));
        }
    }
    // A removal's line in the check also tells how to make the copy again.
    for (std::wstring& line : expected) {
        if (line.starts_with(L"remove: "))
            line = line.substr(0, line.find(L"; target "));
    }
    std::sort(made.begin(), made.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(CountStarting(check, L"would remove: "), 10u);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(fixture::DescribeShortcuts(), switched);
    EXPECT_EQ(CountStarting(again, L"would "), 0u);
}

// A hard link to a managed shortcut (a second name of the same file, here
// made outside the managed folders): the file is changed through neither
// name, and the log says why.
TEST_F(LoggedRun, AShortcutWithAnotherNameIsLeftAlone)
{
    const std::wstring desktop = ManagedFolders()[2];
    const std::wstring elsewhere = m_folder + L"elsewhere.lnk";
    ASSERT_TRUE(CreateHardLinkW(elsewhere.c_str(), (desktop + L"Archive Admin.lnk").c_str(), nullptr));
    const std::string bytes = fixture::ReadFile(elsewhere);

    const auto lines = Logged(L"de", 0);
    EXPECT_EQ(fixture::ReadFile(elsewhere), bytes);
    EXPECT_EQ(fixture::ReadFile(desktop + L"Archive Admin.lnk"), bytes);
    EXPECT_EQ(CountStarting(lines, L"left alone: " + desktop + L"Archive Admin.lnk: has other names (hard links)"), 1u);
    EXPECT_TRUE(fixture::Exists(desktop + fixture::ExpectedCaption(130, L"de") + L" (64).lnk"));
}

} // namespace
