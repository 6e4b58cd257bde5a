// How command lines become a run mode and a language argument.

#include "app/PRXCommandLineInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, LastArgumentUnlessASwitchIsTheLanguage)
{
    const struct {
        const wchar_t* commandLine;
        bool given;
        const wchar_t* code;
    } cases[] = {
        {L"Parlox.exe", false, L""},
        {L"Parlox.exe de", true, L"de"},
        {L"Parlox.exe DE", true, L"DE"}, // the case is kept; silent mode lower-cases a valid code
        {L"Parlox.exe fr de", true, L"de"},
        {L"Parlox.exe /x de", true, L"de"},
        {L"Parlox.exe de /x", false, L""},
        {L"Parlox.exe de /qn", false, L""},
        {L"Parlox.exe /de", false, L""},
        {L"Parlox.exe -de", false, L""},
        {L"Parlox.exe -", false, L""},
        {L"Parlox.exe \"\"", true, L""},
        {L"Parlox.exe \"de \"", true, L"de "},
        {L"Parlox.exe \"de\"", true, L"de"},
        {L"Parlox.exe de \"\"", true, L""},
        {L"Parlox.exe \"/de\"", false, L""},
        {L"Parlox.exe x\\\"de", true, L"x\"de"},
        {L"\"C:\\Program Files\\Parlox\\Parlox.exe\" ja", true, L"ja"},
        {L"\"C:\\Program Files\\Parlox\\Parlox.exe\"", false, L""},
        {L"Parlox.exe   de   ", true, L"de"},
    };
    for (const auto& c : cases) {
        PRXCommandLineInfo info;
        fx::ParseCommandLine(info, c.commandLine);
        EXPECT_EQ(info.m_bLangCode, c.given) << testing::PrintToString(std::wstring(c.commandLine));
        EXPECT_EQ(info.m_strLangCode, c.code) << testing::PrintToString(std::wstring(c.commandLine));
    }
}

// Parlox's own switches stand anywhere, the last place included, and the
// code is the last argument that is none of them.
TEST(CommandLine, OwnSwitchesStandAnywhere)
{
    const struct {
        const wchar_t* commandLine;
        const wchar_t* code; // null: none given
        const wchar_t* logFile; // null: no /log:
        bool check;
        bool help;
    } cases[] = {
        {L"Parlox.exe /log:C:\\Logs\\parlox.log de", L"de", L"C:\\Logs\\parlox.log", false, false},
        {L"Parlox.exe de /log:C:\\Logs\\parlox.log", L"de", L"C:\\Logs\\parlox.log", false, false},
        {L"Parlox.exe -LOG:x.log fr de", L"de", L"x.log", false, false},
        {L"Parlox.exe /log:\"C:\\My Logs\\p.log\" de", L"de", L"C:\\My Logs\\p.log", false, false},
        {L"Parlox.exe \"/log:C:\\My Logs\\p.log\" de", L"de", L"C:\\My Logs\\p.log", false, false},
        {L"Parlox.exe /log:%ProgramData%\\p.log de", L"de", L"%ProgramData%\\p.log", false, false},
        {L"Parlox.exe /log:a.log /log:b.log de", L"de", L"b.log", false, false},
        {L"Parlox.exe /log:x.log", nullptr, L"x.log", false, false}, // no code: the window
        {L"Parlox.exe /log: de", L"de", L"", false, false},          // asked for, with no path
        {L"Parlox.exe /logx.log de", L"de", nullptr, false, false},
        {L"Parlox.exe log:x.log de", L"de", nullptr, false, false},
        {L"Parlox.exe /check de", L"de", nullptr, true, false},
        {L"Parlox.exe de -CHECK", L"de", nullptr, true, false},
        {L"Parlox.exe /check de /log:c.log", L"de", L"c.log", true, false},
        {L"Parlox.exe /check", nullptr, nullptr, true, false},
        {L"Parlox.exe /checked de", L"de", nullptr, false, false},
        {L"Parlox.exe de /checked", nullptr, nullptr, false, false},
        {L"Parlox.exe /?", nullptr, nullptr, false, true},
        {L"Parlox.exe -?", nullptr, nullptr, false, true},
        {L"Parlox.exe /HELP", nullptr, nullptr, false, true},
        {L"Parlox.exe de -Help", L"de", nullptr, false, true},
    };
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(std::wstring(c.commandLine));
        PRXCommandLineInfo info;
        fx::ParseCommandLine(info, c.commandLine);
        EXPECT_EQ(info.m_bLangCode, c.code != nullptr) << what;
        if (c.code) {
            EXPECT_EQ(info.m_strLangCode, c.code) << what;
        }
        EXPECT_EQ(info.m_strLogFile.has_value(), c.logFile != nullptr) << what;
        if (c.logFile && info.m_strLogFile) {
            EXPECT_EQ(*info.m_strLogFile, c.logFile) << what;
        }
        EXPECT_EQ(info.m_bCheck, c.check) << what;
        EXPECT_EQ(info.m_bHelp, c.help) << what;
    }
}

// Records every call, to show what the application hands to ParseParam.
struct RecordingInfo : fx::CommandLineInfo {
    struct Call {
        std::wstring param;
        bool isSwitch;
        bool isLast;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    void ParseParam(const wchar_t* param, bool isSwitch, bool isLast) override
    {
        calls.push_back({param, isSwitch, isLast});
    }
};

TEST(CommandLine, OneCallPerArgumentAfterTheProgramName)
{
    RecordingInfo info;
    fx::ParseCommandLine(info, L"Parlox.exe /a -b \"c d\" e");
    const std::vector<RecordingInfo::Call> expected = {
        {L"a", true, false}, {L"b", true, false}, {L"c d", false, false}, {L"e", false, true}};
    EXPECT_EQ(info.calls, expected);

    RecordingInfo none;
    fx::ParseCommandLine(none, L"Parlox.exe");
    EXPECT_TRUE(none.calls.empty());
}

} // namespace
