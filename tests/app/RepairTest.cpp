// After a repair of TessaroCAD: the installer puts English shortcuts back
// beside the switched ones and leaves the registry as it is. A check finds
// each difference, one run brings every folder back to one shortcut per tool
// and edition, and the check after it finds nothing. In-process runs of the
// object every run works on, over the sample installation in the prefix.

#include "Fixtures.h"
#include "ui/ParloxDlg.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using fixture::ToUtf8;

class Repair : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_folder = fixture::TempFolder();
    }
    void TearDown() override
    {
        fixture::RemoveSample();
        fixture::RemoveTree(m_folder);
        CoUninitialize();
    }

    struct Result {
        DWORD status;
        std::vector<std::wstring> texts; // the log of this run alone
    };

    // One run or check, as Parlox.exe makes it, with a log of its own.
    Result Apply(const std::wstring& code, RunMode mode)
    {
        const std::wstring path = m_folder + L"run" + std::to_wstring(++m_runs) + L".log";
        platform::RunLog log;
        EXPECT_EQ(log.Open(path), S_OK);
        CParloxDlg dlg(log);
        const LanguageEntry& language = *FindLanguage(code);
        const DWORD status = mode == RunMode::Check ? dlg.CheckLanguage(language) : dlg.SwitchLanguage(language);
        return {status, fixture::LogTexts(path)};
    }
    Result Run(const std::wstring& code) { return Apply(code, RunMode::Switch); }
    Result Check(const std::wstring& code) { return Apply(code, RunMode::Check); }

    static size_t Count(const std::vector<std::wstring>& texts, const std::wstring& start)
    {
        return static_cast<size_t>(
            std::count_if(texts.begin(), texts.end(), [&](const std::wstring& t) { return t.starts_with(start); }));
    }

    // The changes a run's log tells: renamed, re-targeted, removed.
    static std::vector<std::wstring> Changes(const std::vector<std::wstring>& texts)
    {
        std::vector<std::wstring> changes;
        for (const std::wstring& t : texts) {
            if (t.starts_with(L"renamed: ") || t.starts_with(L"re-targeted: ") || t.starts_with(L"removed: ") ||
                t.starts_with(L"stored: "))
                changes.push_back(t);
        }
        return changes;
    }

    std::wstring m_folder;
    int m_runs = 0;
};

// The put-back shortcuts of one kind of repair.
bool AnyShortcut(const std::wstring&) { return true; }
bool StationSetup(const std::wstring& path) { return path.find(L"Station Setup") != std::wstring::npos; }
bool DesktopOnly(const std::wstring& path) { return path.starts_with(fixture::Desktop()); }
bool EditionsOnly(const std::wstring& path) { return path.find(L"TessaroCAD Summit ") != std::wstring::npos; }

TEST_F(Repair, OneRunAfterARepairLeavesTheStateOfAFirstSwitch)
{
    const struct {
        const char* what;
        bool (*which)(const std::wstring&);
        bool customised; // the put-back 64-bit Archive Admin is given other arguments
    } repairs[] = {
        {"every shortcut put back", AnyShortcut, false},
        {"one tool's shortcuts put back", StationSetup, false},
        {"the desktop's alone", DesktopOnly, false},
        {"the edition shortcuts alone", EditionsOnly, false},
        {"a put-back shortcut given other arguments", AnyShortcut, true},
    };
    // German sorts after the English caption, French before it, Japanese
    // in another script.
    for (const wchar_t* code : {L"de", L"fr", L"ja"}) {
        for (const auto& repair : repairs) {
            const std::string what = ToUtf8(code) + ", " + repair.what;
            fixture::RemoveSample();
            fixture::InstallSample();
            ASSERT_EQ(Run(code).status, 0u) << what;
            const std::vector<std::wstring> switched = fixture::DescribeShortcuts();
            const std::set<std::wstring> before(switched.begin(), switched.end());

            // The paths the repair adds beside the switched shortcuts.
            std::vector<std::wstring> added;
            for (const std::wstring& path : fixture::RepairSample(
                     [&](const std::wstring& path) { return !fixture::Exists(path) && repair.which(path); }))
                added.push_back(path);
            ASSERT_FALSE(added.empty()) << what;
            const std::wstring customised = fixture::Programs64() + L"Archive Admin (64).lnk";
            if (repair.customised)
                fixture::MakeShortcut(customised, fixture::Root64 + L"English\\archiveadmin.exe", L"/readonly",
                                      L"Manage the drawing archive", fixture::Root64 + L"English");
            const auto repaired = fixture::ManagedContents();

            // The check names each difference and changes nothing.
            const Result check = Check(code);
            EXPECT_EQ(check.status, 1u) << what;
            EXPECT_EQ(fixture::ManagedContents(), repaired) << what << ": the check changed a file";
            for (const std::wstring& path : added) {
                const bool kept = repair.customised && path == customised;
                EXPECT_EQ(Count(check.texts, (kept ? L"would re-target: " : L"would remove: ") + path + L": "), 1u)
                    << what << ": " << ToUtf8(path);
            }

            // One run reaches the state a check calls 0.
            const Result run = Run(code);
            EXPECT_EQ(run.status, 0u) << what;
            const Result again = Check(code);
            EXPECT_EQ(again.status, 0u) << what;
            EXPECT_EQ(Count(again.texts, L"would "), 0u) << what;

            // Each folder as after the first switch: one shortcut per tool,
            // bitness and edition, with the caption and the build; the
            // customised one kept under its own name, starting the build.
            std::multiset<std::wstring> expected(switched.begin(), switched.end());
            if (repair.customised)
                expected.insert(L"TessaroCAD64\\Archive Admin (64).lnk -> " + fixture::Root64 +
                                fixture::ExpectedInstallFolder(code) + L"\\archiveadmin.exe /readonly");
            const std::vector<std::wstring> now = fixture::DescribeShortcuts();
            EXPECT_EQ(std::multiset<std::wstring>(now.begin(), now.end()), expected) << what;

            // A second run changes nothing.
            EXPECT_EQ(Changes(Run(code).texts), std::vector<std::wstring>{}) << what;
        }
    }
}

// Cases that once needed a second run, or never settled: each ends after one
// run either with a check of 0, or with the run's 1603 naming what was
// refused and a check of 1.
TEST_F(Repair, OneRunSettlesOrSaysWhatWasRefused)
{
    const std::wstring adminDesktop = fixture::Desktop() + L"Archive Admin.lnk";
    const std::wstring admin64 = fixture::Programs64() + L"Archive Admin (64).lnk";
    const std::wstring leftover = fixture::Desktop() + L"~parlox-4242-1.tmp";
    // An hour old: older than any run takes.
    const auto age = [](const std::wstring& path) {
        HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
        t.QuadPart -= 36000000000ULL;
        const FILETIME old{t.LowPart, t.HighPart};
        SetFileTime(file, nullptr, nullptr, &old);
        CloseHandle(file);
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    const struct {
        const char* what;
        std::function<void()> arrange;
        DWORD runStatus;
        const wchar_t* runLine;   // the start of a line the run must hold (with 1603: the refused change's)
        const wchar_t* leftAlone; // the start of a line every run and check must hold
    } cases[] = {
        {"a read-only shortcut", [&] { SetFileAttributesW(adminDesktop.c_str(), FILE_ATTRIBUTE_READONLY); }, 0, nullptr,
         L"left alone: "},
        {"a shortcut held open without delete sharing",
         [&] {
             held = CreateFileW(admin64.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         1603, L"not re-targeted: ", nullptr},
        {"a read-only leftover",
         [&] {
             fixture::WriteFile(leftover, "half a shortcut");
             age(leftover);
             SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_READONLY);
         },
         0, nullptr, L"left alone: "},
        // A temporary file younger than any run takes may be a run's under
        // way on another machine that shares the desktop: it stays.
        {"a young leftover", [&] { fixture::WriteFile(leftover, "half a shortcut"); }, 0, nullptr, L"left alone: "},
        {"an old leftover",
         [&] {
             fixture::WriteFile(leftover, "half a shortcut");
             age(leftover);
         },
         0, L"removed: ", nullptr},
        {"a leftover that is a second name of a shortcut",
         [&] {
             CreateHardLinkW(leftover.c_str(), adminDesktop.c_str(), nullptr);
             age(leftover);
         },
         0, nullptr, L"left alone: "},
        {"a registry view that takes LANGCODE but does not give it back",
         [&] { fixture::AllowOnly(fixture::Native, KEY_SET_VALUE); }, 1603, L"not stored: 64-bit view: written, but ",
         nullptr},
        {"a copy under a name that sorts first",
         [&] {
             fixture::MakeShortcut(fixture::Programs64() + L"Alpha (64).lnk",
                                   fixture::Root64 + L"English\\archiveadmin.exe", L"", L"Manage the drawing archive",
                                   fixture::Root64 + L"English");
         },
         0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        fixture::RemoveSample();
        fixture::InstallSample();
        c.arrange();
        const Result run = Run(L"de");
        EXPECT_EQ(run.status, c.runStatus) << c.what;
        if (c.runLine != nullptr) {
            EXPECT_GE(Count(run.texts, c.runLine), 1u) << c.what;
        }
        const Result check = Check(L"de");
        EXPECT_EQ(check.status, c.runStatus == 0 ? 0u : 1u) << c.what;
        if (c.leftAlone != nullptr) {
            EXPECT_GE(Count(run.texts, c.leftAlone), 1u) << c.what;
            EXPECT_GE(Count(check.texts, c.leftAlone), 1u) << c.what;
        }
        // Nothing lost: each tool of each bitness still has its shortcut.
        EXPECT_EQ(fixture::CountShortcuts(fixture::Programs64().substr(0, fixture::Programs64().size() - 1)), 5u)
            << c.what;
        if (held != INVALID_HANDLE_VALUE) {
            // Once the other program lets go, the next run finishes the job.
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
            EXPECT_EQ(Run(L"de").status, 0u) << c.what;
            EXPECT_EQ(Check(L"de").status, 0u) << c.what;
        }
        fixture::AllowAllAccess(fixture::Native);
        SetFileAttributesW(adminDesktop.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(leftover.c_str());
    }
}

// Shortcuts that look like copies of the product's own but start something
// else: an uninstaller and a text file beside the upgrade tools under an
// edition's name, the tools in a folder beside the languages' install folders
// (a backup, a beta). Made with what the product's own shortcuts hold beside
// their targets, under names that sort first. On an English installation and
// on a switched one after a repair, none is removed, renamed or re-targeted,
// none is kept in the place of the product's own shortcut, and every folder
// ends as it does without them.
TEST_F(Repair, LookAlikesAreNeitherRemovedNorKept)
{
    using fixture::Root32;
    using fixture::Root64;
    struct LookAlike {
        std::wstring link;
        std::wstring target;
        const wchar_t* arguments;
        const wchar_t* description;
        std::wstring workingFolder;
        const wchar_t* leftAlone; // the reason the log gives, where it names it
    };
    const std::vector<LookAlike> lookAlikes = {
        {fixture::Programs32() + L"TessaroCAD Summit 16.0.1 Uninstall.lnk", Root32 + L"Upgrade\\Uninstall.exe", L"",
         L"", L"", nullptr},
        {fixture::Programs32() + L"TessaroCAD Summit 16.0.1 Notes.lnk", Root32 + L"Upgrade\\UpgradeTool_en.txt", L"",
         L"", L"", nullptr},
        {fixture::Desktop() + L"Admin (64).lnk", Root64 + L"Backup\\archiveadmin.exe", L"", L"", L"",
         L"which is none of the languages' install folders"},
        {fixture::Programs64() + L"Admin (64).lnk", Root64 + L"Beta\\archiveadmin.exe", L"",
         L"Manage the drawing archive", Root64 + L"English", L"which is none of the languages' install folders"},
        {fixture::Programs32() + L"0 Presets.lnk", Root32 + L"Backup\\PresetTool.exe", L"/action:CopyPresetsUI", L"",
         L"", L"which is none of the languages' install folders"},
        // Station Setup is built once: a copy of it elsewhere is its shortcut,
        // but never a plain copy of the product's own, nor kept in its place.
        {fixture::Programs64() + L"0 Setup (64).lnk", Root64 + L"Backup\\stationsetup.exe", L"", L"", L"", nullptr},
    };
    const auto addLookAlikes = [&] {
        std::vector<std::string> bytes;
        for (const LookAlike& l : lookAlikes) {
            fixture::MakeProgram(l.target);
            fixture::MakeShortcut(l.link, l.target, l.arguments, l.description, l.workingFolder);
            bytes.push_back(fixture::ReadFile(l.link));
        }
        return bytes;
    };
    const auto withLookAlikes = [&](std::vector<std::wstring> listing) {
        for (const LookAlike& l : lookAlikes) {
            // "<folder's name>\\<name> -> <target>[ <arguments>]", as DescribeShortcuts lists it.
            const std::wstring folder = l.link.substr(0, l.link.rfind(L'\\'));
            listing.push_back(folder.substr(folder.rfind(L'\\') + 1) + l.link.substr(l.link.rfind(L'\\')) + L" -> " +
                              l.target + (*l.arguments ? std::wstring(L" ") + l.arguments : L""));
        }
        return std::multiset<std::wstring>(listing.begin(), listing.end());
    };

    // The folders as runs leave them without look-alikes.
    fixture::RemoveSample();
    fixture::InstallSample();
    const std::vector<std::wstring> english = fixture::DescribeShortcuts();
    ASSERT_EQ(Run(L"de").status, 0u);
    const std::vector<std::wstring> german = fixture::DescribeShortcuts();

    const struct {
        const char* what;
        bool switched; // switched to German and repaired before the look-alikes come
    } cases[] = {{"an English installation", false}, {"a switched installation after a repair", true}};
    for (const auto& c : cases) {
        fixture::RemoveSample();
        fixture::InstallSample();
        if (c.switched) {
            ASSERT_EQ(Run(L"de").status, 0u) << c.what;
            fixture::RepairSample([](const std::wstring& path) { return !fixture::Exists(path); });
        }
        const std::vector<std::string> made = addLookAlikes();

        const Result run = Run(L"de");
        EXPECT_EQ(run.status, 0u) << c.what;
        EXPECT_EQ(Check(L"de").status, 0u) << c.what;
        const std::vector<std::wstring> now = fixture::DescribeShortcuts();
        EXPECT_EQ(std::multiset<std::wstring>(now.begin(), now.end()), withLookAlikes(german)) << c.what;
        for (size_t i = 0; i < lookAlikes.size(); ++i) {
            const LookAlike& l = lookAlikes[i];
            ASSERT_TRUE(fixture::Exists(l.link)) << c.what << ": " << ToUtf8(l.link);
            EXPECT_EQ(fixture::ReadFile(l.link), made[i]) << c.what << ": " << ToUtf8(l.link);
            for (const std::wstring& text : run.texts) {
                if (text.find(l.link) == std::wstring::npos)
                    continue;
                // Only a tool's own shortcut outside the language builds is
                // named, as left alone, and one of a tool built once as kept
                // under its own name.
                const bool leftAlone = l.leftAlone != nullptr && text.starts_with(L"left alone: " + l.link + L": ") &&
                                       text.ends_with(l.leftAlone);
                EXPECT_TRUE(leftAlone ||
                            text.starts_with(L"kept under its own name: " + l.link + L": made otherwise than "))
                    << c.what << ": " << ToUtf8(text);
            }
            if (l.leftAlone != nullptr) {
                EXPECT_EQ(Count(run.texts, L"left alone: " + l.link + L": starts "), 1u)
                    << c.what << ": " << ToUtf8(l.link);
            }
        }

        // And back to English: the product's shortcuts as installed.
        EXPECT_EQ(Run(L"en").status, 0u) << c.what;
        const std::vector<std::wstring> back = fixture::DescribeShortcuts();
        EXPECT_EQ(std::multiset<std::wstring>(back.begin(), back.end()), withLookAlikes(english)) << c.what;
    }
}

} // namespace
