// The relabel run over the prefix's real all-users Start menu and desktop,
// in-process through CParloxDlg: which folders get which passes and in which
// order, every language over the sample installation, the shell's
// notification, and one run at a time.

#include "Fixtures.h"
#include "PassRun.h"
#include "platform/MachineLock.h"

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using fixture::Desktop;
using fixture::Programs32;
using fixture::Programs64;
using fixture::Root32;
using fixture::Root64;
using fixture::ToUtf8;

// What fixture::DescribeShortcuts lists for the sample installation after a
// run for `code`: the three tools of either bitness in the Start menu and
// Archive Admin of either bitness on the desktop bear the language's
// captions, the tools built per language and the editions after 14.0.9
// start the language's build or upgrade tool, and the rest is as installed.
std::vector<std::wstring> SampleListing(const std::wstring& code)
{
    const std::wstring admin = fixture::ExpectedCaption(130, code);
    const std::wstring station = fixture::ExpectedCaption(144, code);
    const std::wstring preset = fixture::ExpectedCaption(186, code);
    const std::wstring upgrade = fixture::ExpectedCaption(284, code);
    const std::wstring build = fixture::ExpectedInstallFolder(code) + L"\\";
    const std::wstring upgradeTool = Root32 + L"Upgrade\\UpgradeTool_" + code + L".exe";
    const std::pair<const wchar_t*, std::vector<std::wstring>> folders[] = {
        {L"TessaroCAD64\\",
         {
             admin + L" (64).lnk -> " + Root64 + build + L"archiveadmin.exe",
             station + L" (64).lnk -> " + Root64 + L"stationsetup.exe",
             preset + L" (64).lnk -> " + Root64 + build + L"PresetTool.exe /action:CopyPresetsUI",
             L"Preset Import (64).lnk -> " + Root64 + L"English\\PresetTool.exe /action:ImportPresets",
             L"TessaroCAD (64).lnk -> " + Root64 + L"TessaroCAD.exe",
         }},
        {L"TessaroCAD\\",
         {
             admin + L".lnk -> " + Root32 + build + L"archiveadmin.exe",
             station + L".lnk -> " + Root32 + L"stationsetup.exe",
             preset + L".lnk -> " + Root32 + build + L"PresetTool.exe /action:CopyPresetsUI",
             L"Preset Import.lnk -> " + Root32 + L"English\\PresetTool.exe /action:ImportPresets",
             L"Readme.txt",
             L"TessaroCAD Summit 14.0.9 Upgrade.lnk -> " + Root32 + L"Upgrade\\UpgradeTool_en.exe",
             L"TessaroCAD Summit 15.2 " + upgrade + L".lnk -> " + upgradeTool + L" /edition:15.2",
             L"TessaroCAD Summit 16.0.1 " + upgrade + L".lnk -> " + upgradeTool,
             L"TessaroCAD.lnk -> " + Root32 + L"TessaroCAD.exe",
         }},
        {L"Desktop\\",
         {
             admin + L" (64).lnk -> " + Root64 + build + L"archiveadmin.exe",
             admin + L".lnk -> " + Root32 + build + L"archiveadmin.exe",
             L"Preset Management (64).lnk -> " + Root64 + L"English\\PresetTool.exe /action:CopyPresetsUI",
             L"Station Setup.lnk -> " + Root32 + L"stationsetup.exe",
         }},
    };
    std::vector<std::wstring> listing;
    for (auto [label, lines] : folders) {
        // In the order of the names, as the listing has them (no name here
        // begins with another one, so the lines sort as their names do).
        std::sort(lines.begin(), lines.end());
        for (const std::wstring& line : lines)
            listing.push_back(label + line);
    }
    return listing;
}

// Counts the shell's notifications of an association change from the moment
// it is made, through a hidden top-level window of this thread (a
// message-only window gets no shell notifications).
class AssociationChanges {
public:
    AssociationChanges()
    {
        static const ATOM windowClass = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ParloxTestShellChanges";
            return RegisterClassW(&wc);
        }();
        m_window = CreateWindowExW(0, MAKEINTATOM(windowClass), L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (m_window == nullptr)
            return;
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        PIDLIST_ABSOLUTE desktop = nullptr;
        if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop)))
            return;
        SHChangeNotifyEntry entry{desktop, TRUE};
        m_registration = SHChangeNotifyRegister(m_window, SHCNRF_ShellLevel | SHCNRF_NewDelivery, SHCNE_ASSOCCHANGED,
                                                Message, 1, &entry);
        CoTaskMemFree(desktop);
    }
    ~AssociationChanges()
    {
        if (m_registration != 0)
            SHChangeNotifyDeregister(m_registration);
        if (m_window != nullptr)
            DestroyWindow(m_window);
    }
    AssociationChanges(const AssociationChanges&) = delete;
    AssociationChanges& operator=(const AssociationChanges&) = delete;

    bool Registered() const { return m_registration != 0; }

    // The notifications so far, after handing this thread's messages to the
    // window for half a second (the shell may deliver them late).
    int Count()
    {
        const ULONGLONG end = GetTickCount64() + 500;
        while (GetTickCount64() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(10);
        }
        return m_count;
    }

private:
    static constexpr UINT Message = WM_APP + 1;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != Message)
            return DefWindowProcW(window, message, wParam, lParam);
        auto* self = reinterpret_cast<AssociationChanges*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        PIDLIST_ABSOLUTE* items = nullptr;
        LONG event = 0;
        if (HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wParam), static_cast<DWORD>(lParam),
                                                    &items, &event)) {
            if (self != nullptr && (event & SHCNE_ASSOCCHANGED) != 0)
                ++self->m_count;
            SHChangeNotification_Unlock(lock);
        }
        return 0;
    }

    HWND m_window = nullptr;
    ULONG m_registration = 0;
    int m_count = 0;
};

// Moves a folder aside for its lifetime, so that the shell cannot find it;
// an empty path moves nothing.
class FolderAway {
public:
    explicit FolderAway(std::wstring path) : m_path(std::move(path))
    {
        if (!m_path.empty()) {
            m_moved = MoveFileW(m_path.c_str(), (m_path + L".away").c_str()) != FALSE;
            EXPECT_TRUE(m_moved) << "could not move " << fixture::ToUtf8(m_path) << " aside";
        }
    }
    ~FolderAway()
    {
        if (m_moved) {
            EXPECT_TRUE(MoveFileW((m_path + L".away").c_str(), m_path.c_str()))
                << "could not move " << fixture::ToUtf8(m_path) << " back";
        }
    }
    FolderAway(const FolderAway&) = delete;
    FolderAway& operator=(const FolderAway&) = delete;

private:
    std::wstring m_path;
    bool m_moved = false;
};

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

    void Relabel(const std::wstring& code)
    {
        const size_t entries = fixture::DescribeShortcuts().size();
        const size_t shortcuts = fixture::CountManagedShortcuts();
        m_texts =
            m_run.CarryOut([&](CParloxDlg& dlg, RunPlan& plan) { dlg.RelabelShortcuts(plan, LanguageRow(code)); });
        EXPECT_EQ(fixture::DescribeShortcuts().size(), entries) << "an entry came or went with " << ToUtf8(code);
        EXPECT_EQ(fixture::CountManagedShortcuts(), shortcuts) << "a shortcut no longer loads after " << ToUtf8(code);
    }

    PassRun m_run;
    std::vector<std::wstring> m_texts; // the log of the last run
};

// One shortcut at a time in one of the places the run looks at (or near
// them): what it is after a run for "de".
TEST_F(RelabelRun, EachPlaceGetsItsPasses)
{
    const std::wstring archive64 = Root64 + L"English\\archiveadmin.exe";
    const std::wstring archive32 = Root32 + L"English\\archiveadmin.exe";
    const std::wstring preset64 = Root64 + L"English\\PresetTool.exe";
    const std::wstring upgrade = Root32 + L"Upgrade\\UpgradeTool_en.exe";
    // The German captions of the three tools and of the upgrade tool.
    const std::wstring admin = fixture::ExpectedCaption(130, L"de");
    const std::wstring station = fixture::ExpectedCaption(144, L"de");
    const std::wstring preset = fixture::ExpectedCaption(186, L"de");
    const std::wstring upgradeWord = fixture::ExpectedCaption(284, L"de");
    const struct {
        std::wstring folder;
        const wchar_t* name;
        std::wstring target;
        const wchar_t* arguments;
        std::wstring expected; // "<name> -> <target>" afterwards; empty: left alone
    } cases[] = {
        // The 64-bit Start-menu folder: all three tools, 64-bit names only.
        {Programs64(), L"Archive Admin (64).lnk", archive64, L"",
         admin + L" (64).lnk -> " + Root64 + L"German\\archiveadmin.exe"},
        {Programs64(), L"Station Setup (64).lnk", Root64 + L"stationsetup.exe", L"",
         station + L" (64).lnk -> " + Root64 + L"stationsetup.exe"},
        {Programs64(), L"Preset Management (64).lnk", preset64, L"/action:CopyPresetsUI",
         preset + L" (64).lnk -> " + Root64 + L"German\\PresetTool.exe /action:CopyPresetsUI"},
        {Programs64(), L"Archive Admin.lnk", archive64, L"", L""},
        {Programs64(), L"TessaroCAD Summit 16.0.1 Upgrade.lnk", upgrade, L"", L""},
        // The 32-bit one: all three tools, 32-bit names only, and the editions.
        {Programs32(), L"Archive Admin.lnk", archive32, L"",
         admin + L".lnk -> " + Root32 + L"German\\archiveadmin.exe"},
        {Programs32(), L"Station Setup.lnk", Root32 + L"stationsetup.exe", L"",
         station + L".lnk -> " + Root32 + L"stationsetup.exe"},
        {Programs32(), L"Preset Management.lnk", Root32 + L"English\\PresetTool.exe", L"/action:CopyPresetsUI",
         preset + L".lnk -> " + Root32 + L"German\\PresetTool.exe /action:CopyPresetsUI"},
        {Programs32(), L"Archive Admin (64).lnk", archive64, L"", L""},
        {Programs32(), L"TessaroCAD Summit 16.0.1 Upgrade.lnk", upgrade, L"",
         L"TessaroCAD Summit 16.0.1 " + upgradeWord + L".lnk -> " + Root32 + L"Upgrade\\UpgradeTool_de.exe"},
        // There the tool passes come before the edition pass: a tool's
        // shortcut with an edition's name becomes the tool's, not an upgrade.
        {Programs32(), L"TessaroCAD Summit 16.0.1 Archive Admin.lnk", archive32, L"",
         admin + L".lnk -> " + Root32 + L"German\\archiveadmin.exe"},
        // The desktop: Archive Admin of either bitness, nothing else.
        {Desktop(), L"Archive Admin (64).lnk", archive64, L"",
         admin + L" (64).lnk -> " + Root64 + L"German\\archiveadmin.exe"},
        {Desktop(), L"Archive Admin.lnk", archive32, L"", admin + L".lnk -> " + Root32 + L"German\\archiveadmin.exe"},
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
        fixture::InstallPrograms();
        fixture::MakeFolder(Programs64());
        fixture::MakeFolder(Programs32());
        fixture::MakeFolder(c.folder);
        fixture::MakeShortcut(c.folder + c.name, c.target, c.arguments);
        const std::string bytes = fixture::ReadFile(c.folder + c.name);

        Relabel(L"de");

        const std::wstring what = c.folder + c.name;
        if (c.expected.empty()) {
            ASSERT_TRUE(fixture::Exists(c.folder + c.name)) << ToUtf8(what);
            EXPECT_EQ(fixture::ReadFile(c.folder + c.name), bytes) << ToUtf8(what);
        } else {
            EXPECT_EQ(fixture::DescribeFolder(c.folder), std::vector<std::wstring>{c.expected}) << ToUtf8(what);
        }
    }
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
            EXPECT_TRUE(fixture::Exists(Programs32() + L"TessaroCAD Summit 16.0.1 " +
                                        fixture::ExpectedCaption(284, L"cn") + L".lnk"))
                << c.what;
        }
        EXPECT_EQ(fixture::ReadShortcut(Desktop() + admin + L" (64).lnk").value_or(fixture::Shortcut{}).path,
                  Root64 + L"Chinese\\archiveadmin.exe")
            << c.what;
        EXPECT_EQ(fixture::ReadShortcut(Desktop() + admin + L".lnk").value_or(fixture::Shortcut{}).path,
                  Root32 + L"Chinese\\archiveadmin.exe")
            << c.what;
    }
}

// Every language over the sample installation, each from English and back:
// every managed shortcut of either bitness in the Start menu and on the
// desktop bears its tool's caption in that language and starts the
// language's build or upgrade tool, with its arguments, description and
// working folder as they were; what is not managed stays byte for byte; a
// second run changes nothing; and English gives back the installation.
TEST_F(RelabelRun, EveryLanguageFromEnglishAndBack)
{
    fixture::InstallSample();
    const auto english = Everything();
    ASSERT_EQ(fixture::DescribeShortcuts(), SampleListing(L"en")) << "the listing below describes another sample";
    std::vector<std::pair<std::wstring, std::string>> unmanaged;
    for (const std::wstring& path :
         {Programs64() + L"TessaroCAD (64).lnk", Programs64() + L"Preset Import (64).lnk",
          Programs32() + L"TessaroCAD.lnk", Programs32() + L"Preset Import.lnk", Programs32() + L"Readme.txt",
          Programs32() + L"TessaroCAD Summit 14.0.9 Upgrade.lnk", Desktop() + L"Station Setup.lnk",
          Desktop() + L"Preset Management (64).lnk"})
        unmanaged.emplace_back(path, fixture::ReadFile(path));

    for (const std::wstring& code : fixture::AllCodes()) {
        Relabel(code);
        EXPECT_EQ(fixture::DescribeShortcuts(), SampleListing(code)) << ToUtf8(code);
        for (const auto& [path, bytes] : unmanaged) {
            ASSERT_TRUE(fixture::Exists(path)) << ToUtf8(path) << " after " << ToUtf8(code);
            EXPECT_EQ(fixture::ReadFile(path), bytes) << ToUtf8(path) << " after " << ToUtf8(code);
        }
        for (const bool is64 : {true, false}) {
            const std::wstring root = is64 ? Root64 : Root32;
            const std::wstring name = fixture::ExpectedCaption(130, code) + (is64 ? L" (64).lnk" : L".lnk");
            const auto admin = fixture::ReadShortcut((is64 ? Programs64() : Programs32()) + name);
            ASSERT_TRUE(admin.has_value()) << ToUtf8(name);
            EXPECT_EQ(admin->description, L"Manage the drawing archive") << ToUtf8(name);
            EXPECT_EQ(admin->workingFolder, root + L"English") << ToUtf8(name);
        }

        const auto once = Everything();
        Relabel(code);
        EXPECT_EQ(Everything(), once) << "a second run of " << ToUtf8(code);

        Relabel(L"en");
        EXPECT_EQ(Everything(), english) << "English after " << ToUtf8(code);
    }
}

// The shell hears of the change once when the run found the all-users
// programs folder or the all-users desktop, and not at all when it found
// neither. A folder moved aside is one the shell cannot find; the run must
// not make it again (moving it back would then fail).
TEST_F(RelabelRun, TellsTheShellOnceWhenItFoundAFolder)
{
    const struct {
        const char* what;
        bool programs;
        bool desktop;
        int notifications;
    } cases[] = {
        {"both folders", true, true, 1},
        {"the Start menu alone", true, false, 1},
        {"the desktop alone", false, true, 1},
        {"neither folder", false, false, 0},
    };
    const std::wstring programs = fixture::CommonPrograms();
    const std::wstring desktop = fixture::CommonDesktop();
    for (const auto& c : cases) {
        fixture::RemoveSample();
        fixture::InstallSample();
        AssociationChanges changes;
        ASSERT_TRUE(changes.Registered()) << "SHChangeNotifyRegister failed";
        {
            const FolderAway noPrograms(c.programs ? L"" : programs);
            const FolderAway noDesktop(c.desktop ? L"" : desktop);
            m_run.CarryOut([](CParloxDlg& dlg, RunPlan& plan) { dlg.RelabelShortcuts(plan, LanguageRow(L"de")); });
        }
        EXPECT_EQ(changes.Count(), c.notifications) << c.what;
        EXPECT_EQ(fixture::Exists(Desktop() + fixture::ExpectedCaption(130, L"de") + L".lnk"), c.desktop) << c.what;
    }
}

// The passes of a run decide in one plan, each seeing what the earlier ones
// decided before anything is written. Each set-up gives the same folders as
// the nine passes decided and carried out one by one, and the result written
// here.
TEST_F(RelabelRun, OnePlanGivesWhatThePassesOneByOneGive)
{
    const std::wstring preset32 = Root32 + L"English\\PresetTool.exe";
    const struct {
        const char* what;
        const wchar_t* name;
        std::wstring target;
        const wchar_t* arguments;
        bool heldOpen;                             // by another program that lets it be read and renamed, not written
        std::vector<std::wstring> expected;        // the 32-bit folder afterwards
        std::vector<std::wstring> passByPass = {}; // when it differs: a pass that does not know of an
                                                   // earlier pass's refusal
    } cases[] = {
        // The preset tool's pass re-targets it but cannot rename it (the name
        // is taken), so the edition pass reads it again as that pass left
        // it: it starts the preset tool, no upgrade tool, and the edition
        // pass leaves it.
        {"re-targeted, then read by the edition pass",
         L"TessaroCAD Summit 16.0.1 Upgrade.lnk",
         preset32,
         L"/action:CopyPresetsUI",
         false,
         {L"TessaroCAD Summit 16.0.1 Upgrade.lnk -> " + Root32 + L"German\\PresetTool.exe /action:CopyPresetsUI",
          L"Voreinstellungsverwaltung.lnk"}},
        // A re-target that fails leaves the shortcut whole as it was, its
        // name too, for every pass of the run.
        {"re-target refused",
         L"TessaroCAD Summit 16.0.1 Upgrade.lnk",
         preset32,
         L"/action:CopyPresetsUI",
         true,
         {L"TessaroCAD Summit 16.0.1 Upgrade.lnk -> " + preset32 + L" /action:CopyPresetsUI",
          L"Voreinstellungsverwaltung.lnk"}},
        // Renamed by the first tool's pass, read again by the next two under
        // its new name.
        {"renamed, then read under the new name",
         L"Archive Admin.lnk",
         Root32 + L"English\\archiveadmin.exe",
         L"",
         false,
         {L"Archivverwaltung.lnk -> " + Root32 + L"German\\archiveadmin.exe", L"Voreinstellungsverwaltung.lnk"}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::wstring>> results;
        for (const bool inOnePlan : {true, false}) {
            fixture::RemoveSample();
            fixture::InstallPrograms();
            fixture::MakeProgram(Root32 + L"German\\UpgradeTool_de.exe");
            fixture::MakeFolder(Programs64());
            fixture::MakeFolder(Programs32());
            fixture::WriteFile(Programs32() + L"Voreinstellungsverwaltung.lnk", "taken");
            fixture::MakeShortcut(Programs32() + c.name, c.target, c.arguments);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.heldOpen)
                held = CreateFileW((Programs32() + c.name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (inOnePlan) {
                Relabel(L"de");
            } else {
                const auto carryOut = [&](auto decide) { m_run.CarryOut(decide); };
                for (const ToolShortcut& tool : ToolTable)
                    carryOut([&](CParloxDlg& dlg, RunPlan& plan) {
                        dlg.RelabelToolShortcuts(plan, Programs64(), tool, true, LanguageRow(L"de"));
                    });
                for (const ToolShortcut& tool : ToolTable)
                    carryOut([&](CParloxDlg& dlg, RunPlan& plan) {
                        dlg.RelabelToolShortcuts(plan, Programs32(), tool, false, LanguageRow(L"de"));
                    });
                carryOut([&](CParloxDlg& dlg, RunPlan& plan) {
                    dlg.RelabelEditionShortcuts(plan, Programs32(), LanguageRow(L"de"));
                });
            }
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held);
            results.push_back(fixture::DescribeFolder(Programs32()));
        }
        EXPECT_EQ(results[0], c.expected) << c.what;
        EXPECT_EQ(results[1], c.passByPass.empty() ? c.expected : c.passByPass) << c.what << ", pass by pass";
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
            const platform::MachineLock lock(platform::MachineLock::Hold::Exclusive);
            m_held.set_value(lock.GetState() == platform::MachineLock::State::Held);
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
    PassRun run(300); // waits 300 ms at most
    EXPECT_EQ(run.Dialog().SwitchLanguage(LanguageRow(L"de")), StatusBusy);
    EXPECT_EQ(run.NewTexts().back(), L"another Parlox run did not finish in time: nothing changed");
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
        const ExitStatus status = m_run.Dialog().SwitchLanguage(LanguageRow(L"de"));
        CoUninitialize();
        return status;
    });
    EXPECT_EQ(applied.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(fixture::StoredCode(fixture::Native), L"en");
    Release();
    EXPECT_EQ(applied.get(), StatusSuccess);
    EXPECT_EQ(fixture::StoredCode(fixture::Native), L"de");
    EXPECT_TRUE(fixture::Exists(Desktop() + fixture::ExpectedCaption(130, L"de") + L".lnk"));
}

} // namespace
