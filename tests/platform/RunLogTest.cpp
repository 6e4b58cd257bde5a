// The run's log against real files of this test program's prefix.

#include "Fixtures.h"
#include "platform/AccessList.h"
#include "platform/RunLog.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// Every text reads back one way: control, format and separator characters
// are escaped, and so is whatever would read as an escape or as the result
// line, so that a reader decoding "<U+XXXX>" gets the text exactly and no
// text can reorder, hide or forge a line.
TEST_F(RunLogFile, EveryTextReadsBackExactlyAndNothingReadsAsAnEscapeOrAResult)
{
    const struct {
        const char* what;
        std::wstring text;
        std::wstring logged; // empty: only read back
    } cases[] = {
        {"a C1 control (a terminal's CSI)",
         L"a\x9B"
         L"31mb",
         L"a<U+009B>31mb"},
        {"the first and last C1 controls", L"\x80\x9F", L"<U+0080><U+009F>"},
        {"right-to-left override and pop", L"evil\u202Etxt.exe\u202C", L"evil<U+202E>txt.exe<U+202C>"},
        {"isolates and marks", L"\u2066a\u2069\u200F\u200E\u061C", L"<U+2066>a<U+2069><U+200F><U+200E><U+061C>"},
        {"zero-width and invisible characters", L"a\u200Bb\u2060c\uFEFFd\u00ADe",
         L"a<U+200B>b<U+2060>c<U+FEFF>d<U+00AD>e"},
        {"tag characters beyond the BMP", L"x\U000E0041\U000E007F", L"x<U+E0041><U+E007F>"},
        {"a lone surrogate", std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b", L"a<U+D800>b"},
        {"a literal escape", L"name<U+000A>.lnk", L"name<U+003C>U+000A>.lnk"},
        {"a literal escape in small letters", L"<u+000a>", L"<U+003C>u+000a>"},
        {"an escape's opening alone, doubled", L"<<U+", L"<<U+003C>U+"},
        {"a forged result", L"x result: mode=run code=de status=0 (ok)",
         L"x result<U+003A> mode=run code=de status=0 (ok)"},
        {"a forged result in capitals", L"RESULT: MODE=RUN", L"RESULT<U+003A> MODE=RUN"},
        {"quotes and angle brackets stay", L"\"a\" <b> U+0041", L"\"a\" <b> U+0041"},
        {"a character outside the BMP stays", L"\U0001F600", L"\U0001F600"},
    };
    const std::wstring path = m_folder + L"oneway.log";
    platform::RunLog log;
    ASSERT_EQ(log.Open(path), S_OK);
    for (const auto& c : cases)
        log.Add(c.text);
    const std::vector<std::wstring> texts = fixture::LogTexts(path);
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(texts[i], c.logged) << c.what;
        const std::optional<std::wstring> back = fixture::Unescaped(texts[i]);
        ASSERT_TRUE(back.has_value()) << c.what << ": a \"<U+\" that is no escape";
        EXPECT_EQ(*back, c.text) << c.what;
        std::wstring lower = texts[i];
        std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t ch) { return towlower(ch); });
        EXPECT_EQ(lower.find(L"result:"), std::wstring::npos) << c.what;
    }
}

// Fields of a recipe ("target "...", arguments "..."") hold quotation marks
// of their own only escaped: each field ends where its closing mark is.
TEST_F(RunLogFile, FieldsAreQuotedWithTheirOwnQuotesEscaped)
{
    const struct {
        const char* what;
        std::wstring text;
        std::wstring field;
    } cases[] = {
        {"quotes", L"/source \"C:\\a b\"", L"\"/source <U+0022>C:\\a b<U+0022>\""},
        {"a forged next field", L"x\", working folder \"C:\\", L"\"x<U+0022>, working folder <U+0022>C:\\\""},
        {"a control and a literal escape", L"a\tb<U+0022>", L"\"a<U+0009>b<U+003C>U+0022>\""},
        {"nothing", L"", L"\"\""},
    };
    for (const auto& c : cases) {
        const std::wstring field = platform::RunLog::EscapeField(c.text);
        EXPECT_EQ(field, c.field) << c.what;
        ASSERT_GE(field.size(), 2u) << c.what;
        const std::wstring inside = field.substr(1, field.size() - 2);
        EXPECT_EQ(inside.find(L'"'), std::wstring::npos) << c.what;
        EXPECT_EQ(fixture::Unescaped(inside), std::optional<std::wstring>(c.text)) << c.what;
    }
}

// Which characters are escaped: every control character (C0, DEL, C1), the
// two separators and every format character (Unicode's Cf), each range at
// both of its ends; their neighbours are not.
TEST_F(RunLogFile, ControlSeparatorAndFormatCharactersAreEscapedTheirNeighboursNot)
{
    const char32_t escaped[] = {
        0x0000,  0x001F,  0x007F,  0x0080,  0x0085,  0x009B,  0x009F,  0x00AD,  0x0600,  0x0605,  0x061C,
        0x06DD,  0x070F,  0x0890,  0x0891,  0x08E2,  0x180E,  0x200B,  0x200F,  0x2028,  0x2029,  0x202A,
        0x202E,  0x2060,  0x2064,  0x2066,  0x2069,  0x206F,  0xFEFF,  0xFFF9,  0xFFFB,  0x110BD, 0x110CD,
        0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A, 0xE0001, 0xE0020, 0xE007F,
    };
    const char32_t kept[] = {
        0x0020, 0x007E,  0x00A0,  0x00AC,  0x00AE,  0x05FF,  0x0606,  0x061B,  0x061D,  0x06DC,  0x06DE,
        0x180D, 0x180F,  0x200A,  0x2010,  0x2027,  0x202F,  0x205F,  0x2070,  0xFEFE,  0xFF00,  0xFFF8,
        0xFFFC, 0x110BC, 0x110BE, 0x1D172, 0x1D17B, 0xE0000, 0xE0002, 0xE001F, 0xE0080, 0x1F600,
    };
    const auto text = [](char32_t c) {
        std::wstring t;
        if (c > 0xFFFF) {
            t += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            t += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            t += static_cast<wchar_t>(c);
        }
        return t;
    };
    for (const char32_t c : escaped) {
        const std::wstring hex = platform::Hex(static_cast<unsigned long>(c), 4);
        EXPECT_EQ(platform::RunLog::Escape(text(c)), L"<U+" + hex + L">") << "U+" << fixture::ToUtf8(hex);
    }
    for (const char32_t c : kept) {
        EXPECT_EQ(platform::RunLog::Escape(text(c)), text(c))
            << "U+" << fixture::ToUtf8(platform::Hex(static_cast<unsigned long>(c), 4));
    }
}

// A log Parlox makes is Administrators' and SYSTEM's alone; one that is
// there already with a looser list is used as it is, and the log says who
// else it lets in.
TEST_F(RunLogFile, ANewLogIsAdministratorsAloneALooserOneIsNamed)
{
    platform::RunLog made;
    ASSERT_EQ(made.Open(m_folder + L"made.log"), S_OK);
    EXPECT_EQ(made.OthersLetIn(), L"");
    const HANDLE file = CreateFileW((m_folder + L"made.log").c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::OthersLetIn(file, platform::Letting::AnyAccess), L"") << "its access list read back";
    CloseHandle(file);

    // A file every user may read, as one made without a list of its own is
    // here (Wine gives it Everyone's reading).
    fixture::WriteFile(m_folder + L"open.log", "");
    platform::RunLog open;
    ASSERT_EQ(open.Open(m_folder + L"open.log"), S_OK);
    EXPECT_NE(open.OthersLetIn().find(L"S-1-1-0"), std::wstring::npos) << fixture::ToUtf8(open.OthersLetIn());
    open.Add(L"used as it is");
    EXPECT_EQ(fixture::LogTexts(m_folder + L"open.log"), std::vector<std::wstring>{L"used as it is"});
}

// A reader that holds the log never holds a run long: a file held without
// write sharing is refused within the run's budget for the log; a lock byte
// held by a read-only handle is waited for once, within the budget, and
// every later line is written without it, the log saying so once. (The
// bound only guards against the minutes it once took.)
TEST_F(RunLogFile, AReaderHoldingTheLogCostsSecondsInAll)
{
    using Clock = std::chrono::steady_clock;
    const std::wstring path = m_folder + L"held.log";
    fixture::WriteFile(path, "");

    const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    Clock::time_point start = Clock::now();
    platform::RunLog refused;
    EXPECT_EQ(refused.Open(path), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    CloseHandle(reader);

    const HANDLE locker =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    OVERLAPPED range{};
    range.OffsetHigh = 0x7FFFFFF0;
    ASSERT_TRUE(LockFileEx(locker, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));
    start = Clock::now();
    platform::RunLog log;
    ASSERT_EQ(log.Open(path), S_OK);
    constexpr int Lines = 30;
    for (int i = 0; i < Lines; ++i)
        log.Add(L"line " + std::to_wstring(i));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    UnlockFileEx(locker, 0, 1, 0, &range);
    CloseHandle(locker);

    const std::vector<std::wstring> texts = fixture::LogTexts(path);
    ASSERT_EQ(texts.size(), static_cast<size_t>(Lines + 1)) << fixture::Indented(texts);
    EXPECT_TRUE(texts[0].starts_with(L"another process held the log's lock beyond the run's wait for the log"))
        << fixture::ToUtf8(texts[0]);
    for (int i = 0; i < Lines; ++i)
        EXPECT_EQ(texts[static_cast<size_t>(i) + 1], L"line " + std::to_wstring(i));
    EXPECT_FALSE(log.Incomplete());
}

} // namespace
