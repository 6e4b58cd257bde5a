// Two silent runs of Parlox.exe started at the same moment over the sample
// installation, as two deployment jobs on one machine might: whatever the
// order of their steps, every managed shortcut must end up once, in one
// language, and no file may be made or lost.

#include "Fixtures.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using fixture::ToUtf8;

// The managed folders' names in reports, in the order of fixture::ManagedFolders().
const wchar_t* const Labels[] = {L"TessaroCAD64", L"TessaroCAD", L"Desktop"};

// How many entries, and how many of them load as shortcuts, each managed
// folder holds: "TessaroCAD64: 5 entries, 5 shortcuts".
std::vector<std::wstring> Counts()
{
    std::vector<std::wstring> lines;
    const std::vector<std::wstring> folders = fixture::ManagedFolders();
    for (size_t i = 0; i < folders.size(); ++i)
        lines.push_back(std::wstring(Labels[i]) + L": " + std::to_wstring(fixture::ListFolder(folders[i]).size()) +
                        L" entries, " + std::to_wstring(fixture::CountShortcuts(folders[i])) + L" shortcuts");
    return lines;
}

// The managed shortcuts of the sample, one per tool and bitness in each
// folder, and how many of them each folder holds now: one line per kind
// that is not there exactly once, e.g. "TessaroCAD64 archiveadmin.exe (64): 2".
std::vector<std::wstring> ManagedCountsOtherThanOne()
{
    struct Kind {
        size_t folder;
        const wchar_t* targetEnd; // the end of the target text, ignoring case
        bool is64;
    };
    const Kind kinds[] = {
        {0, L"\\archiveadmin.exe", true},
        {0, L"\\stationsetup.exe", true},
        {0, L"\\PresetTool.exe /action:CopyPresetsUI", true},
        {1, L"\\archiveadmin.exe", false},
        {1, L"\\stationsetup.exe", false},
        {1, L"\\PresetTool.exe /action:CopyPresetsUI", false},
        {2, L"\\archiveadmin.exe", true},
        {2, L"\\archiveadmin.exe", false},
    };
    const std::vector<std::wstring> folders = fixture::ManagedFolders();
    std::vector<std::wstring> lines;
    for (const Kind& kind : kinds) {
        const std::wstring end = kind.targetEnd;
        size_t count = 0;
        for (const std::wstring& name : fixture::ListFolder(folders[kind.folder])) {
            const bool named64 = name.size() >= 8 && _wcsicmp(name.c_str() + name.size() - 8, L"(64).lnk") == 0;
            if (named64 != kind.is64)
                continue;
            const auto link = fixture::ReadShortcut(folders[kind.folder] + name);
            if (!link)
                continue;
            const std::wstring target = link->arguments.empty() ? link->path : link->path + L" " + link->arguments;
            if (target.size() >= end.size() && _wcsicmp(target.c_str() + target.size() - end.size(), end.c_str()) == 0)
                ++count;
        }
        if (count != 1)
            lines.push_back(std::wstring(Labels[kind.folder]) + L" " + end.substr(1) + (kind.is64 ? L" (64)" : L"") +
                            L": " + std::to_wstring(count));
    }
    return lines;
}

class ConcurrentRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        fixture::RemoveSample();
    }
    void TearDown() override
    {
        fixture::RemoveSample();
        CoUninitialize();
    }

    static void Reinstall()
    {
        fixture::RemoveSample();
        fixture::InstallSample();
    }

    // The managed folders after a run of `code` alone over a fresh sample.
    static std::vector<std::wstring> AfterAlone(const std::wstring& code)
    {
        Reinstall();
        const fixture::RunResult run = fixture::RunParlox(code);
        EXPECT_TRUE(run.finished && run.exitCode == 0) << "Parlox.exe " << ToUtf8(code) << " alone";
        return fixture::DescribeShortcuts();
    }
};

// When nothing keeps two runs apart, about two pairs in three break under
// Wine (from three in eight to nine in ten, as the machine is loaded), half
// of them by making a shortcut twice: ten pairs show such a fault all but
// surely.
TEST_F(ConcurrentRuns, TwoLanguagesAtOnceLeaveEveryShortcutOnceInOneLanguage)
{
    constexpr int Pairs = 10;
    const std::vector<std::wstring> german = AfterAlone(L"de");
    const std::vector<std::wstring> french = AfterAlone(L"fr");

    int broken = 0;
    std::string reports;
    for (int pair = 1; pair <= Pairs; ++pair) {
        Reinstall();
        const std::vector<std::wstring> installed = Counts();

        const std::vector<fixture::RunResult> runs =
            fixture::RunTogether({fixture::ParloxCommand(L"de"), fixture::ParloxCommand(L"fr")});

        std::string problems;
        const wchar_t* codes[] = {L"de", L"fr"};
        for (size_t i = 0; i < runs.size(); ++i) {
            if (!runs[i].finished)
                problems += "  Parlox.exe " + ToUtf8(codes[i]) + " did not end\n";
            else if (runs[i].exitCode != 0)
                problems += "  Parlox.exe " + ToUtf8(codes[i]) + " ended with " + std::to_string(runs[i].exitCode) +
                            "\n";
        }
        const std::vector<std::wstring> counts = Counts();
        if (counts != installed)
            problems += "  entries or shortcuts came or went; installed:\n" + fixture::Indented(installed) +
                        "  now:\n" + fixture::Indented(counts);
        const std::vector<std::wstring> managed = ManagedCountsOtherThanOne();
        if (!managed.empty())
            problems += "  managed shortcuts not there exactly once:\n" + fixture::Indented(managed);
        const std::vector<std::wstring> now = fixture::DescribeShortcuts();
        if (now != german && now != french)
            problems += "  the folders are neither as \"de\" alone nor as \"fr\" alone leaves them\n";
        for (const REGSAM view : {fixture::Native, fixture::Bits32}) {
            const std::wstring stored = fixture::StoredCode(view);
            if (stored != L"de" && stored != L"fr")
                problems += "  the registry holds \"" + ToUtf8(stored) + "\"\n";
        }

        if (!problems.empty()) {
            ++broken;
            reports += "pair " + std::to_string(pair) + ":\n" + problems;
            // The whole listing of the first broken pair is enough to see how.
            if (broken == 1)
                reports += "  the managed folders afterwards:\n" + fixture::Indented(now);
        }
    }
    EXPECT_EQ(broken, 0) << broken << " of " << Pairs << " pairs of runs (de and fr started together) broke:\n"
                         << reports << "as \"de\" alone leaves them:\n"
                         << fixture::Indented(german) << "as \"fr\" alone leaves them:\n"
                         << fixture::Indented(french);
}

} // namespace
