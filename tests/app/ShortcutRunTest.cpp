// Whole silent runs of Parlox.exe over the sample installation in this test
// program's prefix: every code is applied to the registry and the shortcuts,
// an unknown one changes nothing, and /log: tells what a run did.

#include "Fixtures.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

const std::wstring Root64 = L"C:\\Program Files\\Veltrano\\TessaroCAD\\";
const std::wstring Root32 = L"C:\\Program Files (x86)\\Veltrano\\TessaroCAD\\";

std::string Utf8(const std::wstring& text) { return fixture::ToUtf8(text); }

std::vector<std::wstring> ManagedFolders()
{
    return {fixture::CommonPrograms() + L"\\Veltrano\\TessaroCAD64\\",
            fixture::CommonPrograms() + L"\\Veltrano\\TessaroCAD\\", fixture::CommonDesktop() + L"\\"};
}

// Every file of the managed folders by its full path, with its bytes.
std::map<std::wstring, std::string> AllBytes()
{
    std::map<std::wstring, std::string> all;
    for (const std::wstring& folder : ManagedFolders())
        for (const auto& [name, bytes] : fixture::FolderContents(folder))
            all[folder + name] = bytes;
    return all;
}

size_t CountAllShortcuts()
{
    size_t count = 0;
    for (const std::wstring& folder : ManagedFolders())
        count += fixture::CountShortcuts(folder);
    return count;
}

class ShortcutRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        fixture::RemoveSample();
        fixture::InstallSample();
        m_entries = fixture::DescribeShortcuts().size();
        m_shortcuts = CountAllShortcuts();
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
        const fixture::RunResult result = fixture::RunParlox(code);
        EXPECT_TRUE(result.finished) << "Parlox.exe " << Utf8(code) << " did not end";
        EXPECT_EQ(fixture::DescribeShortcuts().size(), m_entries) << "an entry came or went with " << Utf8(code);
        EXPECT_EQ(CountAllShortcuts(), m_shortcuts) << "a shortcut no longer loads after " << Utf8(code);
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
    for (const std::wstring& path :
         {programs64 + L"TessaroCAD (64).lnk", programs64 + L"Preset Import (64).lnk", programs32 + L"TessaroCAD.lnk",
          programs32 + L"Preset Import.lnk", programs32 + L"Readme.txt",
          programs32 + L"TessaroCAD Summit 14.0.9 Upgrade.lnk", desktop + L"Station Setup.lnk",
          desktop + L"Preset Management (64).lnk"})
        unmanaged[path] = fixture::ReadFile(path);

    std::vector<std::wstring> codes = fixture::AllCodes();
    codes.push_back(L"en");
    for (const std::wstring& code : codes) {
        EXPECT_EQ(RunParlox(code), 0u) << Utf8(code);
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
            EXPECT_NE(std::find(listing.begin(), listing.end(), sign), listing.end()) << "missing: " << Utf8(sign);
    }
    EXPECT_EQ(fixture::DescribeShortcuts(), english);
    for (const auto& [path, bytes] : unmanaged) {
        ASSERT_TRUE(fixture::Exists(path)) << Utf8(path);
        EXPECT_EQ(fixture::ReadFile(path), bytes) << Utf8(path);
    }
}

// An argument that is none of the 13 codes changes no file and no value.
TEST_F(ShortcutRun, UnknownCodeChangesNothingAnywhere)
{
    const auto before = AllBytes();
    for (const wchar_t* arguments : {L"xx", L"\"\"", L"\"de \"", L"german", L"de-DE"}) {
        EXPECT_EQ(RunParlox(arguments), 2u) << Utf8(arguments);
        EXPECT_EQ(AllBytes(), before) << Utf8(arguments);
        EXPECT_EQ(fixture::StoredCode(fixture::Native), L"en") << Utf8(arguments);
        EXPECT_EQ(fixture::StoredCode(fixture::Bits32), L"en") << Utf8(arguments);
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
    }
    void TearDown() override
    {
        fixture::RemoveTree(m_folder);
        ShortcutRun::TearDown();
    }

    // The log's lines, without the byte-order mark a new file begins with.
    std::vector<std::wstring> LogLines() const
    {
        std::string bytes = fixture::ReadFile(m_folder + L"parlox.log");
        EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "a UTF-8 log begins with its byte-order mark";
        bytes.erase(0, 3);
        const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        std::wstring text(static_cast<size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
        std::vector<std::wstring> lines;
        for (size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    static size_t CountStarting(const std::vector<std::wstring>& lines, const std::wstring& start)
    {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::wstring& line) { return line.starts_with(start); }));
    }

    std::wstring m_folder;
};

TEST_F(LoggedRun, TellsWhatWasStoredChangedAndLeftAloneAndWhy)
{
    const std::wstring programs32 = ManagedFolders()[1];
    const std::wstring desktop = ManagedFolders()[2];
    // Candidates that are no shortcuts, one listed first, one with the name
    // the desktop's Archive Admin would take.
    fixture::WriteFile(desktop + L"Aaa broken.lnk", "not a shortcut");
    fixture::WriteFile(desktop + L"Archivverwaltung.lnk", "not a shortcut");
    m_shortcuts = CountAllShortcuts();
    m_entries = fixture::DescribeShortcuts().size();

    EXPECT_EQ(RunParlox(L"/log:\"" + m_folder + L"parlox.log\" de"), 0u);
    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].find(L" Parlox 1.0.0.11 on ") != std::wstring::npos) << Utf8(lines[0]);
    EXPECT_TRUE(lines[0].find(L"/log:") != std::wstring::npos) << "the header holds the command line";
    const std::vector<std::wstring> expected = {
        L"  code: de",
        L"  registry, 64-bit view: stored",
        L"  registry, 32-bit view: stored",
        L"  renamed: " + ManagedFolders()[0] + L"Archive Admin (64).lnk -> Archivverwaltung (64).lnk",
        L"  re-targeted: " + programs32 + L"TessaroCAD Summit 16.0.1 Upgrade.lnk: " + Root32 +
            L"Upgrade\\UpgradeTool_en.exe -> " + Root32 + L"Upgrade\\UpgradeTool_de.exe",
        L"  renamed: " + programs32 + L"TessaroCAD Summit 16.0.1 Upgrade.lnk -> TessaroCAD Summit 16.0.1 Aktualisierung.lnk",
        L"  re-targeted: " + desktop + L"Archive Admin.lnk: " + Root32 + L"English\\archiveadmin.exe -> " + Root32 +
            L"German\\archiveadmin.exe",
        L"  left alone: " + desktop + L"Aaa broken.lnk: target unreadable or cut (0x80004005)",
        L"  not renamed: " + desktop + L"Archive Admin.lnk: new name \"Archivverwaltung.lnk\" is taken",
        L"  shell notified of the change",
        L"  exit status: 0",
    };
    for (const std::wstring& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing: " << Utf8(line);
    // Every managed shortcut but the one whose name is taken, and every
    // target of a tool built per language or of an edition.
    EXPECT_EQ(CountStarting(lines, L"  renamed: "), 9u);
    EXPECT_EQ(CountStarting(lines, L"  re-targeted: "), 8u);
    EXPECT_EQ(lines.back(), L"  exit status: 0");

    // A second run appends its own account after the first.
    EXPECT_EQ(RunParlox(L"/log:\"" + m_folder + L"parlox.log\" xx"), 2u);
    const auto both = LogLines();
    ASSERT_GT(both.size(), lines.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), both.begin()));
    EXPECT_EQ(std::vector<std::wstring>(both.begin() + static_cast<std::ptrdiff_t>(lines.size()) + 1, both.end()),
              (std::vector<std::wstring>{L"  \"xx\" is none of the 13 codes: nothing changed", L"  exit status: 2"}));
}

// A log that cannot be written changes nothing about the run, and without the
// switch no file is written.
TEST_F(LoggedRun, AnUnwritableLogOrNoneChangesNothingElse)
{
    for (const std::wstring& arguments :
         {L"/log:\"" + m_folder + L"missing\\parlox.log\" de", std::wstring(L"de")}) {
        fixture::RemoveSample();
        fixture::InstallSample();
        EXPECT_EQ(fixture::Run(L"\"" + fixture::ParloxExe() + L"\" " + arguments, m_folder).exitCode, 0u)
            << Utf8(arguments);
        EXPECT_TRUE(fixture::Exists(ManagedFolders()[2] + fixture::ExpectedCaption(130, L"de") + L".lnk"))
            << Utf8(arguments);
        EXPECT_EQ(fixture::StoredCode(fixture::Bits32), L"de");
        EXPECT_EQ(fixture::ListFolder(m_folder), std::vector<std::wstring>{}) << Utf8(arguments);
    }
}

} // namespace
