// The relabel run over the prefix's real all-users Start menu and desktop:
// which folders get which passes, in-process through CParloxDlg.

#include "Fixtures.h"
#include "framework/MachineLock.h"
#include "ui/ParloxDlg.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::wstring Root64 = L"C:\\Program Files\\Veltrano\\TessaroCAD\\";
const std::wstring Root32 = L"C:\\Program Files (x86)\\Veltrano\\TessaroCAD\\";

std::string Utf8(const std::wstring& text) { return fixture::ToUtf8(text); }

std::wstring Programs64() { return fixture::CommonPrograms() + L"\\Veltrano\\TessaroCAD64\\"; }
std::wstring Programs32() { return fixture::CommonPrograms() + L"\\Veltrano\\TessaroCAD\\"; }
std::wstring Desktop() { return fixture::CommonDesktop() + L"\\"; }

class RelabelRun : public ::testing::Test {
protected:
    void SetUp() override { fixture::RemoveSample(); }
    void TearDown() override { fixture::RemoveSample(); }

    // Every file of the managed folders and the Veltrano folder above them.
    static std::vector<std::wstring> Everything()
    {
        std::vector<std::wstring> lines = fixture::DescribeShortcuts();
        for (const std::wstring& line : fixture::DescribeFolder(fixture::CommonPrograms() + L"\\Veltrano"))
            lines.push_back(L"Veltrano\\" + line);
        return lines;
    }

    static size_t CountAllShortcuts()
    {
        return fixture::CountShortcuts(Programs64()) + fixture::CountShortcuts(Programs32()) +
               fixture::CountShortcuts(Desktop());
    }

    void Relabel(const std::wstring& code)
    {
        const size_t entries = fixture::DescribeShortcuts().size();
        const size_t shortcuts = CountAllShortcuts();
        m_dlg.RelabelShortcuts(code);
        EXPECT_EQ(fixture::DescribeShortcuts().size(), entries) << "an entry came or went with " << Utf8(code);
        EXPECT_EQ(CountAllShortcuts(), shortcuts) << "a shortcut no longer loads after " << Utf8(code);
    }

    CParloxDlg m_dlg;
};

// One shortcut at a time in one of the places the run looks at (or near
// them): what it is after a run for "de".
TEST_F(RelabelRun, EachPlaceGetsItsPasses)
{
    const std::wstring archive64 = Root64 + L"English\\archiveadmin.exe";
    const std::wstring archive32 = Root32 + L"English\\archiveadmin.exe";
    const std::wstring preset64 = Root64 + L"English\\PresetTool.exe";
    const std::wstring upgrade = Root32 + L"Upgrade\\UpgradeTool_en.exe";
    const struct {
        std::wstring folder;
        const wchar_t* name;
        std::wstring target;
        const wchar_t* arguments;
        std::wstring expected; // "<name> -> <target>" afterwards; empty: left alone
    } cases[] = {
        // The 64-bit Start-menu folder: all three tools, 64-bit names only.
        {Programs64(), L"Archive Admin (64).lnk", archive64, L"",
         L"Archivverwaltung (64).lnk -> " + Root64 + L"German\\archiveadmin.exe"},
        {Programs64(), L"Station Setup (64).lnk", Root64 + L"stationsetup.exe", L"",
         L"Arbeitsplatz einrichten (64).lnk -> " + Root64 + L"stationsetup.exe"},
        {Programs64(), L"Preset Management (64).lnk", preset64, L"/action:CopyPresetsUI",
         L"Voreinstellungsverwaltung (64).lnk -> " + Root64 + L"German\\PresetTool.exe /action:CopyPresetsUI"},
        {Programs64(), L"Archive Admin.lnk", archive64, L"", L""},
        {Programs64(), L"TessaroCAD Summit 16.0.1 Upgrade.lnk", upgrade, L"", L""},
        // The 32-bit one: all three tools, 32-bit names only, and the editions.
        {Programs32(), L"Archive Admin.lnk", archive32, L"",
         L"Archivverwaltung.lnk -> " + Root32 + L"German\\archiveadmin.exe"},
        {Programs32(), L"Station Setup.lnk", Root32 + L"stationsetup.exe", L"",
         L"Arbeitsplatz einrichten.lnk -> " + Root32 + L"stationsetup.exe"},
        {Programs32(), L"Preset Management.lnk", Root32 + L"English\\PresetTool.exe", L"/action:CopyPresetsUI",
         L"Voreinstellungsverwaltung.lnk -> " + Root32 + L"German\\PresetTool.exe /action:CopyPresetsUI"},
        {Programs32(), L"Archive Admin (64).lnk", archive64, L"", L""},
        {Programs32(), L"TessaroCAD Summit 16.0.1 Upgrade.lnk", upgrade, L"",
         L"TessaroCAD Summit 16.0.1 Aktualisierung.lnk -> " + Root32 + L"Upgrade\\UpgradeTool_de.exe"},
        // The desktop: Archive Admin of either bitness, nothing else.
        {Desktop(), L"Archive Admin (64).lnk", archive64, L"",
         L"Archivverwaltung (64).lnk -> " + Root64 + L"German\\archiveadmin.exe"},
        {Desktop(), L"Archive Admin.lnk", archive32, L"",
         L"Archivverwaltung.lnk -> " + Root32 + L"German\\archiveadmin.exe"},
        {Desktop(), L"Station Setup.lnk", Root32 + L"stationsetup.exe", L"", L""},
        {Desktop(), L"Station Setup (64).lnk", Root64 + L"stationsetup.exe", L"", L""},
        {Desktop(), L"Preset Management (64).lnk", preset64, L"/action:CopyPresetsUI", L""},
        {Desktop(), L"TessaroCAD Summit 16.0.1 Upgrade.lnk", upgrade, L"", L""},
        // Folders beside or below the managed ones are never looked at.
        {fixture::CommonPrograms() + L"\\Veltrano\\", L"Archive Admin.lnk", archive32, L"", L""},
        {Programs32() + L"Tools\\", L"Archive Admin.lnk", archive32, L"", L""},
        {Programs32() + L"Tools\\", L"TessaroCAD Summit 16.0.1 Upgrade.lnk", upgrade, L"", L""},
        {fixture::CommonPrograms() + L"\\Veltrano\\TessaroCAD 64\\", L"Archive Admin (64).lnk", archive64, L"", L""},
    };
    for (const auto& c : cases) {
        fixture::RemoveSample();
        fixture::MakeFolder(Programs64());
        fixture::MakeFolder(Programs32());
        fixture::MakeFolder(c.folder);
        fixture::MakeShortcut(c.folder + c.name, c.target, c.arguments);
        const std::string bytes = fixture::ReadFile(c.folder + c.name);

        Relabel(L"de");

        const std::wstring what = c.folder + c.name;
        if (c.expected.empty()) {
            ASSERT_TRUE(fixture::Exists(c.folder + c.name)) << Utf8(what);
            EXPECT_EQ(fixture::ReadFile(c.folder + c.name), bytes) << Utf8(what);
        } else {
            EXPECT_EQ(fixture::DescribeFolder(c.folder), std::vector<std::wstring>{c.expected}) << Utf8(what);
        }
    }
}

// The sample installation in Japanese: every managed shortcut is renamed and,
// for the tools built per language, re-targeted; nothing else changes.
TEST_F(RelabelRun, SampleInstallationInJapanese)
{
    fixture::InstallSample();
    const std::wstring jaAdmin = L"\u30a2\u30fc\u30ab\u30a4\u30d6\u7ba1\u7406";
    const std::wstring jaStation = L"\u30b9\u30c6\u30fc\u30b7\u30e7\u30f3\u306e\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7";
    const std::wstring jaPreset = L"\u30d7\u30ea\u30bb\u30c3\u30c8\u7ba1\u7406";
    const std::wstring jaUpgrade = L"\u30a2\u30c3\u30d7\u30b0\u30ec\u30fc\u30c9";
    auto unmanaged = [](const std::wstring& folder, std::vector<std::wstring> names) {
        std::vector<std::pair<std::wstring, std::string>> files;
        for (const std::wstring& name : names)
            files.emplace_back(folder + name, fixture::ReadFile(folder + name));
        return files;
    };
    auto kept = unmanaged(Programs64(), {L"TessaroCAD (64).lnk", L"Preset Import (64).lnk"});
    for (auto& file : unmanaged(Programs32(), {L"TessaroCAD.lnk", L"Preset Import.lnk", L"Readme.txt",
                                               L"TessaroCAD Summit 14.0.9 Upgrade.lnk"}))
        kept.push_back(file);
    for (auto& file : unmanaged(Desktop(), {L"Station Setup.lnk", L"Preset Management (64).lnk"}))
        kept.push_back(file);

    Relabel(L"ja");

    std::vector<std::wstring> expected = {
        L"TessaroCAD64\\Preset Import (64).lnk -> " + Root64 + L"English\\PresetTool.exe /action:ImportPresets",
        L"TessaroCAD64\\TessaroCAD (64).lnk -> " + Root64 + L"TessaroCAD.exe",
        L"TessaroCAD64\\" + jaAdmin + L" (64).lnk -> " + Root64 + L"Japanese\\archiveadmin.exe",
        L"TessaroCAD64\\" + jaStation + L" (64).lnk -> " + Root64 + L"stationsetup.exe",
        L"TessaroCAD64\\" + jaPreset + L" (64).lnk -> " + Root64 + L"Japanese\\PresetTool.exe /action:CopyPresetsUI",
        L"TessaroCAD\\Preset Import.lnk -> " + Root32 + L"English\\PresetTool.exe /action:ImportPresets",
        L"TessaroCAD\\Readme.txt",
        L"TessaroCAD\\TessaroCAD Summit 14.0.9 Upgrade.lnk -> " + Root32 + L"Upgrade\\UpgradeTool_en.exe",
        L"TessaroCAD\\TessaroCAD Summit 15.2 " + jaUpgrade + L".lnk -> " + Root32 +
            L"Upgrade\\UpgradeTool_ja.exe /edition:15.2",
        L"TessaroCAD\\TessaroCAD Summit 16.0.1 " + jaUpgrade + L".lnk -> " + Root32 + L"Upgrade\\UpgradeTool_ja.exe",
        L"TessaroCAD\\TessaroCAD.lnk -> " + Root32 + L"TessaroCAD.exe",
        L"TessaroCAD\\" + jaAdmin + L".lnk -> " + Root32 + L"Japanese\\archiveadmin.exe",
        L"TessaroCAD\\" + jaStation + L".lnk -> " + Root32 + L"stationsetup.exe",
        L"TessaroCAD\\" + jaPreset + L".lnk -> " + Root32 + L"Japanese\\PresetTool.exe /action:CopyPresetsUI",
        L"Desktop\\Preset Management (64).lnk -> " + Root64 + L"English\\PresetTool.exe /action:CopyPresetsUI",
        L"Desktop\\Station Setup.lnk -> " + Root32 + L"stationsetup.exe",
        L"Desktop\\" + jaAdmin + L" (64).lnk -> " + Root64 + L"Japanese\\archiveadmin.exe",
        L"Desktop\\" + jaAdmin + L".lnk -> " + Root32 + L"Japanese\\archiveadmin.exe",
    };
    EXPECT_EQ(fixture::DescribeShortcuts(), expected);
    for (const auto& [path, bytes] : kept)
        EXPECT_EQ(fixture::ReadFile(path), bytes) << Utf8(path);
}

// With only the 64-bit build installed (no TessaroCAD folder in the Start
// menu), or neither, the rest is still relabelled and no folder is made.
TEST_F(RelabelRun, MissingStartMenuFoldersLeaveTheRestWorking)
{
    const struct {
        const char* what;
        bool keep64;
        bool keep32;
    } cases[] = {
        {"only the 64-bit build", true, false},
        {"only the 32-bit build", false, true},
        {"the desktop alone", false, false},
    };
    for (const auto& c : cases) {
        fixture::RemoveSample();
        fixture::InstallSample();
        if (!c.keep64)
            fixture::RemoveTree(Programs64());
        if (!c.keep32)
            fixture::RemoveTree(Programs32());

        Relabel(L"cn");

        EXPECT_EQ(fixture::Exists(Programs64()), c.keep64) << c.what;
        EXPECT_EQ(fixture::Exists(Programs32()), c.keep32) << c.what;
        const std::wstring admin = fixture::ExpectedCaption(130, L"cn");
        if (c.keep64) {
            EXPECT_TRUE(fixture::Exists(Programs64() + admin + L" (64).lnk")) << c.what;
        }
        if (c.keep32) {
            EXPECT_TRUE(fixture::Exists(Programs32() + admin + L".lnk")) << c.what;
            EXPECT_TRUE(fixture::Exists(Programs32() + L"TessaroCAD Summit 16.0.1 \u5347\u7ea7.lnk")) << c.what;
        }
        EXPECT_EQ(fixture::ReadShortcut(Desktop() + admin + L" (64).lnk").value_or(fixture::Shortcut{}).path,
                  Root64 + L"Chinese\\archiveadmin.exe")
            << c.what;
        EXPECT_EQ(fixture::ReadShortcut(Desktop() + admin + L".lnk").value_or(fixture::Shortcut{}).path,
                  Root32 + L"Chinese\\archiveadmin.exe")
            << c.what;
    }
}

// Every language in turn over the sample installation, each twice: the
// managed names follow the language, a second run changes nothing, and
// English at the end gives back the installation exactly.
TEST_F(RelabelRun, EveryLanguageInTurnThenEnglishRestoresTheInstallation)
{
    fixture::InstallSample();
    const auto english = Everything();

    std::vector<std::wstring> codes = fixture::AllCodes();
    std::reverse(codes.begin(), codes.end()); // tw first, en last
    for (const std::wstring& code : codes) {
        Relabel(code);
        const auto once = Everything();
        Relabel(code);
        EXPECT_EQ(Everything(), once) << "a second run of " << Utf8(code);

        const std::wstring admin = fixture::ExpectedCaption(130, code);
        const std::wstring folder = fixture::ExpectedInstallFolder(code);
        EXPECT_EQ(fixture::ReadShortcut(Programs64() + admin + L" (64).lnk").value_or(fixture::Shortcut{}).path,
                  Root64 + folder + L"\\archiveadmin.exe")
            << Utf8(code);
        EXPECT_EQ(fixture::ReadShortcut(Programs32() + fixture::ExpectedCaption(186, code) + L".lnk")
                      .value_or(fixture::Shortcut{})
                      .path,
                  Root32 + folder + L"\\PresetTool.exe")
            << Utf8(code);
        EXPECT_TRUE(fixture::Exists(Programs64() + fixture::ExpectedCaption(144, code) + L" (64).lnk")) << Utf8(code);
        EXPECT_EQ(fixture::ReadShortcut(Programs32() + L"TessaroCAD Summit 16.0.1 " +
                                        fixture::ExpectedCaption(284, code) + L".lnk")
                      .value_or(fixture::Shortcut{})
                      .path,
                  Root32 + L"Upgrade\\UpgradeTool_" + code + L".exe")
            << Utf8(code);
    }
    EXPECT_EQ(Everything(), english);
}

TEST_F(RelabelRun, UnknownCodeChangesNothing)
{
    fixture::InstallSample();
    const auto before = {fixture::FolderContents(Programs64()), fixture::FolderContents(Programs32()),
                         fixture::FolderContents(Desktop())};
    for (const wchar_t* code : {L"xx", L"", L"EN ", L"chinese"})
        Relabel(code);
    const auto after = {fixture::FolderContents(Programs64()), fixture::FolderContents(Programs32()),
                        fixture::FolderContents(Desktop())};
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}


// Within a run each shortcut is read once and the run remembers what it
// wrote; a later pass must still see every shortcut as the file holds it.
// Each set-up gives the same folders as the nine passes called one by one
// outside a run, where nothing is remembered, and the result written here.
TEST_F(RelabelRun, RememberingTargetsChangesNoResult)
{
    const std::wstring preset32 = Root32 + L"English\\PresetTool.exe";
    const struct {
        const char* what;
        const wchar_t* name;
        std::wstring target;
        const wchar_t* arguments;
        bool heldOpen; // by another program that lets it be read and renamed, not written
        std::vector<std::wstring> expected; // the 32-bit folder afterwards
    } cases[] = {
        // The preset tool's pass re-targets it but cannot rename it (the name
        // is taken), so the edition pass reads it again: the upgrade tool is
        // looked for beside the target the tool's pass wrote.
        {"re-targeted, then read by the edition pass", L"TessaroCAD Summit 16.0.1 Upgrade.lnk", preset32,
         L"/action:CopyPresetsUI", false,
         {L"TessaroCAD Summit 16.0.1 Aktualisierung.lnk -> " + Root32 +
              L"German\\UpgradeTool_de.exe /action:CopyPresetsUI",
          L"Voreinstellungsverwaltung.lnk"}},
        // A re-target that fails leaves the target the file holds.
        {"re-target refused", L"TessaroCAD Summit 16.0.1 Upgrade.lnk", preset32, L"/action:CopyPresetsUI", true,
         {L"TessaroCAD Summit 16.0.1 Aktualisierung.lnk -> " + preset32 + L" /action:CopyPresetsUI",
          L"Voreinstellungsverwaltung.lnk"}},
        // Renamed by the first tool's pass, read again by the next two under
        // its new name.
        {"renamed, then read under the new name", L"Archive Admin.lnk", Root32 + L"English\\archiveadmin.exe", L"",
         false,
         {L"Archivverwaltung.lnk -> " + Root32 + L"German\\archiveadmin.exe", L"Voreinstellungsverwaltung.lnk"}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::wstring>> results;
        for (const bool inOneRun : {true, false}) {
            fixture::RemoveSample();
            fixture::MakeFolder(Programs64());
            fixture::MakeFolder(Programs32());
            fixture::WriteFile(Programs32() + L"Voreinstellungsverwaltung.lnk", "taken");
            fixture::MakeShortcut(Programs32() + c.name, c.target, c.arguments);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.heldOpen)
                held = CreateFileW((Programs32() + c.name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (inOneRun) {
                m_dlg.RelabelShortcuts(L"de");
            } else {
                for (const std::wstring& tool : m_dlg.m_strToolTargets)
                    m_dlg.RelabelToolShortcuts(Programs64(), tool, true, L"de");
                for (const std::wstring& tool : m_dlg.m_strToolTargets)
                    m_dlg.RelabelToolShortcuts(Programs32(), tool, false, L"de");
                m_dlg.RelabelEditionShortcuts(Programs32(), L"de");
            }
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held);
            results.push_back(fixture::DescribeFolder(Programs32()));
        }
        EXPECT_EQ(results[0], c.expected) << c.what;
        EXPECT_EQ(results[1], c.expected) << c.what << ", pass by pass";
    }
}

// One run at a time on the machine: a run waits while another process holds
// the lock, goes on once it is free, and after the time limit gives up with
// nothing changed.
class OneRunAtATime : public RelabelRun {
protected:
    // Another process's run, as far as this one can tell: a thread of this
    // test program holds the lock until Release().
    void HoldLock()
    {
        m_holder = std::thread([this] {
            const fx::MachineLock lock(L"Veltrano.Parlox.Relabel", 0);
            m_held.set_value(lock.IsHeld());
            m_release.get_future().wait();
        });
        ASSERT_TRUE(m_held.get_future().get());
    }
    void Release()
    {
        m_release.set_value();
        m_holder.join();
    }

    std::thread m_holder;
    std::promise<bool> m_held;
    std::promise<void> m_release;
};

TEST_F(OneRunAtATime, GivesUpAfterTheLimitWithNothingChanged)
{
    fixture::InstallSample();
    const auto before = Everything();
    HoldLock();
    m_dlg.m_lockTimeoutMs = 300;
    EXPECT_EQ(m_dlg.ApplyLanguage(L"de"), StatusFailed);
    Release();
    EXPECT_EQ(Everything(), before);
    EXPECT_EQ(fixture::StoredCode(fixture::Native), L"en");
    EXPECT_EQ(fixture::StoredCode(fixture::Bits32), L"en");
}

TEST_F(OneRunAtATime, WaitsForTheOtherRunAndThenApplies)
{
    fixture::InstallSample();
    HoldLock();
    auto applied = std::async(std::launch::async, [this] {
        // The apartment is the thread's own; the run needs one.
        CoInitialize(nullptr);
        const ExitStatus status = m_dlg.ApplyLanguage(L"de");
        CoUninitialize();
        return status;
    });
    EXPECT_EQ(applied.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(fixture::StoredCode(fixture::Native), L"en");
    Release();
    EXPECT_EQ(applied.get(), StatusApplied);
    EXPECT_EQ(fixture::StoredCode(fixture::Native), L"de");
    EXPECT_TRUE(fixture::Exists(Desktop() + L"Archivverwaltung.lnk"));
}

} // namespace
