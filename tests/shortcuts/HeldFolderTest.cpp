// A run works in the folders it held when it made its plan, and only on the
// files it read there: a folder or a file put in their place before the run
// carries its plan out is left as it is, and a copy goes only while the
// shortcut kept in its place is held as the run left it. Real shortcut files
// in a fresh folder of this test program; the plan is decided and carried
// out in-process, with the folders changed between the two.

#include "FolderTest.h"
#include "PassRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using fixture::ToUtf8;

constexpr wchar_t Keeper[] = L"Archive Admin (64).lnk";
constexpr wchar_t Copy[] = L"Copy (64).lnk";

size_t Count(const std::vector<std::wstring>& texts, const std::wstring& start)
{
    return static_cast<size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::wstring& t) { return t.starts_with(start); }));
}

FILETIME LastWrite(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << ToUtf8(path);
    return data.ftLastWriteTime;
}

void SetLastWrite(const std::wstring& path, const FILETIME& time)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ToUtf8(path);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
}

// Puts another file at `path`: `content`, given the name, size and last
// write time of the file there now, as whoever wants it taken for that one
// would.
void PutInPlace(const std::wstring& path, std::string content)
{
    const FILETIME written = LastWrite(path);
    content.resize(fixture::ReadFile(path).size(), ' ');
    const std::wstring other = path + L".other";
    fixture::WriteFile(other, content);
    ASSERT_TRUE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) << ToUtf8(path);
    SetLastWrite(path, written);
}

class HeldFolders : public FolderTest {
protected:
    void SetUp() override
    {
        m_root = Folder();
        m_builds = m_root + L"Tessaro\\";
        fixture::MakeBuilds(m_builds);
        m_folder64 = m_root + L"Veltrano\\TessaroCAD64\\";
        fixture::MakeFolder(m_folder64);
        // The kept shortcut and a plain copy of it, as a repair leaves them.
        for (const wchar_t* name : {Keeper, Copy})
            fixture::MakeShortcut(m_folder64 + name, m_builds + L"English\\archiveadmin.exe", L"",
                                  L"Manage the drawing archive");
    }

    // The tool pass for Archive Admin's 64-bit shortcuts and `code`, with
    // `between` run after the plan is made and before it is carried out.
    RunPlan::Outcome Run(const std::wstring& code, const std::function<void()>& between)
    {
        return m_run.CarryOutAfter(
            [&](CParloxDlg& dlg, RunPlan& plan) {
                dlg.RelabelToolShortcuts(plan, m_folder64, ToolRow(L"archiveadmin.exe"), true, LanguageRow(code));
            },
            between);
    }

    PassRun m_run;
    std::wstring m_root;
    std::wstring m_builds;
    std::wstring m_folder64;
};

// Finding: a text file in another folder, given a copy's name, size and
// write time, was deleted as "a plain copy" once the managed folder had been
// swapped for that folder between the plan and the removal.
TEST_F(HeldFolders, AFolderSwappedBetweenPlanAndCarryOutIsLeftAlone)
{
    const std::wstring held = m_root + L"Veltrano.read\\TessaroCAD64\\";
    std::map<std::wstring, std::string> swappedIn;
    std::map<std::wstring, std::string> heldBefore;
    const RunPlan::Outcome outcome = Run(L"de", [&] {
        heldBefore = fixture::FolderContents(m_folder64);
        // The folder that was read goes elsewhere (a rename of the folder
        // above it, while the run holds it); another stands at its path
        // with files of the same names, sizes and write times.
        ASSERT_TRUE(MoveFileW((m_root + L"Veltrano").c_str(), (m_root + L"Veltrano.read").c_str()));
        fixture::MakeFolder(m_folder64);
        for (const auto& [name, bytes] : heldBefore) {
            fixture::WriteFile(m_folder64 + name, std::string(bytes.size(), 'x'));
            SetLastWrite(m_folder64 + name, LastWrite(held + name));
        }
        swappedIn = fixture::FolderContents(m_folder64);
    });
    const std::vector<std::wstring> texts = m_run.NewTexts();

    EXPECT_EQ(fixture::FolderContents(m_folder64), swappedIn) << "the folder put in its place was changed";
    EXPECT_EQ(fixture::FolderContents(held), heldBefore) << "the folder that was read was changed";
    for (const wchar_t* name : {Keeper, Copy})
        EXPECT_EQ(Count(texts, L"left alone: " + m_folder64 + name + L": changed since it was read"), 1u)
            << ToUtf8(name) << "\n"
            << fixture::Indented(texts);
    EXPECT_EQ(Count(texts, L"removing: "), 0u) << fixture::Indented(texts);
    EXPECT_GT(outcome.refused, 0u);
    EXPECT_EQ(outcome.changes, 0u);
}

// A removal, a rename and a re-target go only to the file that was read:
// another file under its name, however like it, is left as it is.
TEST_F(HeldFolders, AFileSwappedUnderItsNameIsLeftAlone)
{
    const struct {
        const char* what;
        const wchar_t* swapped;
        bool shortcutBytes; // the file put in its place holds the very bytes of the one read
    } cases[] = {
        {"a text file in a copy's place", Copy, false},
        {"a byte-for-byte copy in a copy's place", Copy, true},
        {"a text file in the kept shortcut's place", Keeper, false},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::wstring path = m_folder64 + c.swapped;
        std::map<std::wstring, std::string> swappedIn;
        const RunPlan::Outcome outcome = Run(L"de", [&] {
            PutInPlace(path, c.shortcutBytes ? fixture::ReadFile(path) : "a text file of somebody else's");
            swappedIn = fixture::FolderContents(m_folder64);
        });
        const std::vector<std::wstring> texts = m_run.NewTexts();
        EXPECT_EQ(Count(texts, L"left alone: " + path + L": changed since it was read"), 1u)
            << c.what << "\n"
            << fixture::Indented(texts);
        EXPECT_EQ(fixture::FolderContents(m_folder64).count(c.swapped), 1u) << c.what;
        EXPECT_EQ(fixture::FolderContents(m_folder64)[c.swapped], swappedIn[c.swapped]) << c.what;
        EXPECT_GT(outcome.refused, 0u) << c.what;
        // A copy stays beside a kept shortcut that was not the one read.
        if (std::wstring(c.swapped) == Keeper) {
            EXPECT_EQ(fixture::FolderContents(m_folder64).count(Copy), 1u) << c.what;
        }
    }
}

// Finding: two runs on one folder, one switching to de and one to en after a
// repair, each removed the other's kept shortcut as "a plain copy" of its
// own. A copy goes only while its keeper, as this run left it, is held:
// gone, changed or held by another, the copy stays and the run says why.
TEST_F(HeldFolders, ACopyGoesOnlyWhileItsKeeperIsHeldAsTheRunLeftIt)
{
    HANDLE other = INVALID_HANDLE_VALUE;
    std::wstring keeper; // in the case's own folder
    const struct {
        const char* what;
        std::function<void()> between;
        const wchar_t* why; // the end of the "not removed:" line; null: the copy goes
    } cases[] = {
        {"the keeper as the run read it", [] {}, nullptr},
        {"the keeper gone", [&] { DeleteFileW(keeper.c_str()); }, L"is gone"},
        {"the keeper written since", [&] { fixture::WriteFile(keeper, fixture::ReadFile(keeper) + "more"); },
         L"changed since this run left it"},
        {"the keeper given another write time",
         [&] {
             FILETIME time = LastWrite(keeper);
             time.dwHighDateTime -= 1;
             SetLastWrite(keeper, time);
         },
         L"changed since this run left it"},
        {"the keeper held open by another program",
         [&] {
             other = CreateFileW(keeper.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 0, nullptr);
         },
         L"is held open by another program"},
    };
    for (const auto& c : cases) {
        SetUp();
        keeper = m_folder64 + Keeper;
        // English: the kept shortcut needs no change, only its copy goes.
        const RunPlan::Outcome outcome = Run(L"en", c.between);
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
            other = INVALID_HANDLE_VALUE;
        }
        const std::vector<std::wstring> texts = m_run.NewTexts();
        const bool copyStays = fixture::Exists(m_folder64 + Copy);
        if (c.why == nullptr) {
            EXPECT_FALSE(copyStays) << c.what << "\n" << fixture::Indented(texts);
            EXPECT_EQ(outcome.refused, 0u) << c.what;
            EXPECT_EQ(Count(texts, L"removed: " + m_folder64 + Copy + L": a plain copy of " + Keeper), 1u) << c.what;
            continue;
        }
        EXPECT_TRUE(copyStays) << c.what << "\n" << fixture::Indented(texts);
        EXPECT_EQ(
            Count(texts, L"not removed: " + m_folder64 + Copy + L": " + Keeper + L", kept in its place, " + c.why), 1u)
            << c.what << "\n"
            << fixture::Indented(texts);
        EXPECT_EQ(Count(texts, L"removing: "), 0u) << c.what;
        EXPECT_GT(outcome.refused, 0u) << c.what;
    }
}

// A run that holds a kept shortcut while it removes a copy marks it (its last
// write moves), so that a run elsewhere that read it as a copy of its own
// kept shortcut finds it changed and leaves it.
TEST_F(HeldFolders, AKeeperHeldForARemovalIsNoLongerAsAnotherRunReadIt)
{
    const std::wstring keeper = m_folder64 + Keeper;
    const std::string bytes = fixture::ReadFile(keeper);
    const FILETIME before = LastWrite(keeper);
    Run(L"en", [] {});
    EXPECT_FALSE(fixture::Exists(m_folder64 + Copy));
    EXPECT_EQ(fixture::ReadFile(keeper), bytes);
    const FILETIME after = LastWrite(keeper);
    EXPECT_NE(CompareFileTime(&before, &after), 0);
}

} // namespace
