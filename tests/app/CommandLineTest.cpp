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

// /log:FILE anywhere: the last argument still decides the mode.
TEST(CommandLine, LogSwitchNamesTheLogFile)
{
    const struct {
        const wchar_t* commandLine;
        bool given;
        const wchar_t* logFile;
    } cases[] = {
        {L"Parlox.exe de", true, L""},
        {L"Parlox.exe /log:C:\\Logs\\parlox.log de", true, L"C:\\Logs\\parlox.log"},
        {L"Parlox.exe -LOG:x.log fr de", true, L"x.log"},
        {L"Parlox.exe /log:\"C:\\My Logs\\p.log\" de", true, L"C:\\My Logs\\p.log"},
        {L"Parlox.exe \"/log:C:\\My Logs\\p.log\" de", true, L"C:\\My Logs\\p.log"},
        {L"Parlox.exe /log:a.log /log:b.log de", true, L"b.log"},
        {L"Parlox.exe /log:x.log", false, L"x.log"}, // the last argument is a switch: the window
        {L"Parlox.exe de /log:x.log", false, L"x.log"},
        {L"Parlox.exe /logx.log de", true, L""},
        {L"Parlox.exe log:x.log de", true, L""},
        {L"Parlox.exe /log: de", true, L""},
    };
    for (const auto& c : cases) {
        PRXCommandLineInfo info;
        fx::ParseCommandLine(info, c.commandLine);
        EXPECT_EQ(info.m_bLangCode, c.given) << testing::PrintToString(std::wstring(c.commandLine));
        EXPECT_EQ(info.m_strLogFile, c.logFile) << testing::PrintToString(std::wstring(c.commandLine));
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
