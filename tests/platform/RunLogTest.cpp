// The run's log against real files of this test program's prefix.

#include "Fixtures.h"
#include "platform/RunLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

class RunLogFile : public ::testing::Test {
protected:
    void SetUp() override { m_folder = fixture::TempFolder(); }
    void TearDown() override { fixture::RemoveTree(m_folder); }
    std::wstring m_folder;
};

// A run that finds the log being made by another waits until the other has
// written its byte-order mark, then appends: one mark, at the start.
TEST_F(RunLogFile, ALogBeingMadeByAnotherRunIsWaitedFor)
{
    const std::wstring path = m_folder + L"shared.log";
    const HANDLE making = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(making, INVALID_HANDLE_VALUE);

    HRESULT opened = E_FAIL;
    platform::RunLog log;
    std::thread other([&] { opened = log.Open(path); });
    // Long enough for the other run to find the file held; the result does
    // not depend on it.
    Sleep(200);
    DWORD written = 0;
    WriteFile(making, "\xEF\xBB\xBF", 3, &written, nullptr);
    CloseHandle(making);
    other.join();

    ASSERT_EQ(opened, S_OK);
    log.Add(L"appended");
    const std::string bytes = fixture::ReadFile(path);
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 1), std::string::npos) << "a second mark";
    EXPECT_EQ(fixture::LogTexts(path), std::vector<std::wstring>{L"appended"});
}

// A file that is there already, empty or not, gets no mark: only a new one.
TEST_F(RunLogFile, OnlyANewFileBeginsWithTheMark)
{
    for (const std::string& before : {std::string(), std::string("2026-01-01T00:00:00.000+00:00 PC 1 earlier\r\n")}) {
        const std::wstring path = m_folder + L"existing.log";
        fixture::WriteFile(path, before);
        platform::RunLog log;
        ASSERT_EQ(log.Open(path), S_OK);
        log.Add(L"appended");
        const std::string bytes = fixture::ReadFile(path);
        EXPECT_EQ(bytes.substr(0, before.size()), before);
        EXPECT_EQ(bytes.find("\xEF\xBB\xBF"), std::string::npos);
        DeleteFileW(path.c_str());
    }
    platform::RunLog fresh;
    ASSERT_EQ(fresh.Open(m_folder + L"new.log"), S_OK);
    fresh.Add(L"first");
    EXPECT_EQ(fixture::ReadFile(m_folder + L"new.log").rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(fresh.Path(), m_folder + L"new.log");
}

// The path is walked folder by folder from its root: a file lands where the
// path says, whatever its form; a path that is no file in folders is
// refused and makes nothing.
TEST_F(RunLogFile, PathsAreWalkedFromTheirRoot)
{
    fixture::MakeFolder(m_folder + L"a\\b\\c");
    fixture::WriteFile(m_folder + L"file.txt", "somebody's file\r\n");
    std::wstring upper = m_folder;
    CharUpperW(upper.data());
    const struct {
        const char* what;
        std::wstring path;
        std::wstring lands; // where the file must be; empty: refused
    } cases[] = {
        {"three folders deep", m_folder + L"a\\b\\c\\deep.log", m_folder + L"a\\b\\c\\deep.log"},
        {"another letter case", upper + L"A\\B\\case.log", m_folder + L"a\\b\\case.log"},
        {"the long form", L"\\\\?\\" + m_folder + L"a\\long.log", m_folder + L"a\\long.log"},
        {"dots on the way", m_folder + L"a\\..\\a\\b\\.\\dots.log", m_folder + L"a\\b\\dots.log"},
        {"forward slashes", m_folder + L"a/b/slash.log", m_folder + L"a\\b\\slash.log"},
        {"a file as a folder", m_folder + L"file.txt\\x.log", L""},
        {"a missing folder", m_folder + L"missing\\x.log", L""},
        {"a folder's own path", m_folder + L"a\\b", L""},
        {"a trailing backslash", m_folder + L"a\\trailing.log\\", L""},
        {"a device", L"\\\\.\\NUL", L""},
        {"the root", L"C:\\", L""},
    };
    for (const auto& c : cases) {
        platform::RunLog log;
        const HRESULT opened = log.Open(c.path);
        if (c.lands.empty()) {
            EXPECT_TRUE(FAILED(opened)) << c.what;
            EXPECT_TRUE(log.Path().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(opened, S_OK) << c.what;
        log.Add(L"here");
        EXPECT_EQ(fixture::LogTexts(c.lands), std::vector<std::wstring>{L"here"}) << c.what;
    }
    EXPECT_FALSE(fixture::Exists(m_folder + L"a\\trailing.log")) << "a trailing backslash made a file";
    EXPECT_EQ(fixture::ReadFile(m_folder + L"file.txt"), "somebody's file\r\n");
}

// A run's first line starts a line of its own whatever the file ends in; a
// file that ends in a line end, or holds only the mark, gets no blank line.
TEST_F(RunLogFile, ARunStartsOnALineOfItsOwn)
{
    const struct {
        const char* what;
        std::string before;
        std::string between; // what comes before the run's first line
    } cases[] = {
        {"an empty file", "", ""},
        {"the mark alone", "\xEF\xBB\xBF", ""},
        {"a whole line", "2026-01-01T00:00:00.000+00:00 PC 1 earlier\r\n", ""},
        {"a fragment", "2026-01-01T00:00:00.000+00:00 PC 1 ear", "\r\n"},
        {"the mark and a fragment",
         "\xEF\xBB\xBF"
         "2026-01-01T00:00:00.000+00:00 PC 1 ear",
         "\r\n"},
    };
    for (const auto& c : cases) {
        const std::wstring path = m_folder + L"fragment.log";
        fixture::WriteFile(path, c.before);
        platform::RunLog log;
        ASSERT_EQ(log.Open(path), S_OK) << c.what;
        // Each line says that it is in the file.
        EXPECT_TRUE(log.Add(L"first")) << c.what;
        EXPECT_TRUE(log.Add(L"second")) << c.what;
        const std::string bytes = fixture::ReadFile(path);
        ASSERT_GE(bytes.size(), c.before.size() + c.between.size()) << c.what;
        EXPECT_EQ(bytes.substr(0, c.before.size() + c.between.size()), c.before + c.between) << c.what;
        const std::string added = bytes.substr(c.before.size() + c.between.size());
        EXPECT_EQ(added.rfind("\r\n"), added.size() - 2) << c.what;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 2) << c.what << ": " << added;
        EXPECT_NE(added.find(" first\r\n"), std::string::npos) << c.what;
        EXPECT_FALSE(log.Incomplete()) << c.what;
        DeleteFileW(path.c_str());
    }
}

// Texts from outside hold characters that end or hide a line: each is written
// as <U+XXXX>, so that one Add is always one line of the file and no text can
// forge a line of its own; other characters stay as they are.
TEST_F(RunLogFile, EveryAddIsOneLineWhateverTheTextHolds)
{
    const struct {
        const char* what;
        std::wstring text;
        std::wstring logged;
    } cases[] = {
        {"a line feed", L"a\nb", L"a<U+000A>b"},
        {"a forged line", L"x\r\n2026-01-01T00:00:00.000+00:00 PC 1 stored: forged",
         L"x<U+000D><U+000A>2026-01-01T00:00:00.000+00:00 PC 1 stored: forged"},
        {"a tab and a nul", std::wstring(L"a\tb\0c", 5), L"a<U+0009>b<U+0000>c"},
        {"escape and delete", L"\x1B[2J\x7F", L"<U+001B>[2J<U+007F>"},
        {"next line, line and paragraph separators",
         L"a\x85"
         L"b\u2028c\u2029d",
         L"a<U+0085>b<U+2028>c<U+2029>d"},
        {"others as they are", L"C:\\Users\\J\u00FCrgen\\\u65E5\u672C <x> \U0001F600",
         L"C:\\Users\\J\u00FCrgen\\\u65E5\u672C <x> \U0001F600"},
    };
    const std::wstring path = m_folder + L"escaped.log";
    platform::RunLog log;
    ASSERT_EQ(log.Open(path), S_OK);
    for (const auto& c : cases)
        log.Add(c.text);
    const std::vector<std::wstring> texts = fixture::LogTexts(path);
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], cases[i].logged) << cases[i].what;
    const std::string bytes = fixture::ReadFile(path);
    EXPECT_EQ(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')), std::size(cases));
    EXPECT_EQ(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\r')), std::size(cases));
}

} // namespace
