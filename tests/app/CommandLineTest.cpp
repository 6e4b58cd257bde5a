// How command lines become a run mode and a language argument.

#include "app/PRXCommandLineInfo.h"
#include "app/RunChoice.h"
#include "framework/Application.h"
#include "run/ExitStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a command line gives when nothing in it is refused: the one argument
// that is no switch is the code, exactly as written.
TEST(CommandLine, TheOneArgumentThatIsNoSwitchIsTheCode)
{
    const struct {
        const wchar_t* commandLine;
        bool given;
        const wchar_t* code;
    } cases[] = {
        {L"Parlox.exe", false, L""},
        {L"Parlox.exe de", true, L"de"},
        {L"Parlox.exe DE", true, L"DE"}, // the case is kept; silent mode lower-cases a valid code
        {L"Parlox.exe de-DE", true, L"de-DE"},
        {L"Parlox.exe auto", true, L"auto"},
        {L"Parlox.exe \"\"", true, L""},
        {L"Parlox.exe \"de \"", true, L"de "},
        {L"Parlox.exe \"de\"", true, L"de"},
        {L"Parlox.exe x\\\"de", true, L"x\"de"},
        {L"\"C:\\Program Files\\Parlox\\Parlox.exe\" ja", true, L"ja"},
        {L"\"C:\\Program Files\\Parlox\\Parlox.exe\"", false, L""},
        {L"Parlox.exe   de   ", true, L"de"},
    };
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(std::wstring(c.commandLine));
        PRXCommandLineInfo info;
        framework::ParseCommandLine(info, c.commandLine);
        EXPECT_FALSE(info.Refused()) << what << ": " << testing::PrintToString(info.m_strRefused);
        EXPECT_EQ(info.m_bLangCode, c.given) << what;
        EXPECT_EQ(info.m_strLangCode, c.code) << what;
    }
}

// Parlox's own switches stand anywhere, the last place included, in any case
// and with "/" or "-".
TEST(CommandLine, OwnSwitchesStandAnywhere)
{
    const struct {
        const wchar_t* commandLine;
        const wchar_t* code;    // null: none given
        const wchar_t* logFile; // null: no /log:
        bool check;
        bool help;
        long wait; // -1: no /wait:
    } cases[] = {
        {L"Parlox.exe /log:C:\\Logs\\parlox.log de", L"de", L"C:\\Logs\\parlox.log", false, false, -1},
        {L"Parlox.exe de /log:C:\\Logs\\parlox.log", L"de", L"C:\\Logs\\parlox.log", false, false, -1},
        {L"Parlox.exe -LOG:x.log de", L"de", L"x.log", false, false, -1},
        {L"Parlox.exe /log:\"C:\\My Logs\\p.log\" de", L"de", L"C:\\My Logs\\p.log", false, false, -1},
        {L"Parlox.exe \"/log:C:\\My Logs\\p.log\" de", L"de", L"C:\\My Logs\\p.log", false, false, -1},
        {L"Parlox.exe /log:%ProgramData%\\p.log de", L"de", L"%ProgramData%\\p.log", false, false, -1},
        {L"Parlox.exe /log:x.log", nullptr, L"x.log", false, false, -1}, // no code: the window
        {L"Parlox.exe /check de", L"de", nullptr, true, false, -1},
        {L"Parlox.exe de -CHECK", L"de", nullptr, true, false, -1},
        {L"Parlox.exe /check de /log:c.log", L"de", L"c.log", true, false, -1},
        {L"Parlox.exe /check", nullptr, nullptr, true, false, -1},
        {L"Parlox.exe /check auto", L"auto", nullptr, true, false, -1},
        {L"Parlox.exe /?", nullptr, nullptr, false, true, -1},
        {L"Parlox.exe -?", nullptr, nullptr, false, true, -1},
        {L"Parlox.exe /HELP", nullptr, nullptr, false, true, -1},
        {L"Parlox.exe de -Help", L"de", nullptr, false, true, -1},
        {L"Parlox.exe /check de /?", L"de", nullptr, true, true, -1}, // refused by the start-up: no window
        {L"Parlox.exe /wait:0 de", L"de", nullptr, false, false, 0},
        {L"Parlox.exe de -WAIT:60", L"de", nullptr, false, false, 60},
        {L"Parlox.exe /wait:3600 de", L"de", nullptr, false, false, 3600},
        {L"Parlox.exe /wait:0030 de", L"de", nullptr, false, false, 30},
        {L"Parlox.exe /wait:10 /check de", L"de", nullptr, true, false, 10}, // a check never waits
        {L"Parlox.exe /wait:45", nullptr, nullptr, false, false, 45},        // for the window's OK
    };
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(std::wstring(c.commandLine));
        PRXCommandLineInfo info;
        framework::ParseCommandLine(info, c.commandLine);
        EXPECT_FALSE(info.Refused()) << what << ": " << testing::PrintToString(info.m_strRefused);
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
        EXPECT_EQ(info.m_waitSeconds.has_value(), c.wait >= 0) << what;
        if (c.wait >= 0 && info.m_waitSeconds) {
            EXPECT_EQ(*info.m_waitSeconds, static_cast<unsigned long>(c.wait)) << what;
        }
        EXPECT_TRUE(info.m_accepted.empty()) << what;
    }
}

// Administrators' installer habits are taken and mean nothing; the quiet ones
// say that the caller expects no window.
TEST(CommandLine, InstallerSwitchesAreAcceptedAndNamed)
{
    const struct {
        const wchar_t* commandLine;
        std::vector<std::wstring> accepted;
        bool quiet;
        const wchar_t* code; // null: none given
    } cases[] = {
        {L"Parlox.exe /qn de", {L"/qn"}, true, L"de"},
        {L"Parlox.exe /quiet /norestart de", {L"/quiet", L"/norestart"}, true, L"de"},
        {L"Parlox.exe de -Q", {L"-Q"}, true, L"de"},
        {L"Parlox.exe /PASSIVE /check fr", {L"/PASSIVE"}, true, L"fr"},
        {L"Parlox.exe -NoRestart ja", {L"-NoRestart"}, false, L"ja"},
        {L"Parlox.exe /norestart", {L"/norestart"}, false, nullptr},
        {L"Parlox.exe /qn", {L"/qn"}, true, nullptr}, // refused by the start-up: quiet, yet no code
    };
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(std::wstring(c.commandLine));
        PRXCommandLineInfo info;
        framework::ParseCommandLine(info, c.commandLine);
        EXPECT_FALSE(info.Refused()) << what;
        EXPECT_EQ(info.m_accepted, c.accepted) << what;
        EXPECT_EQ(info.m_bQuiet, c.quiet) << what;
        EXPECT_EQ(info.m_bLangCode, c.code != nullptr) << what;
        if (c.code) {
            EXPECT_EQ(info.m_strLangCode, c.code) << what;
        }
    }
}

// Anything Parlox does not know refuses the whole command line, whatever
// else it holds and wherever it stands; the first such argument is named as
// written. The first /log: is kept, so that the refusal can be logged.
TEST(CommandLine, AnythingElseIsRefusedAndNamed)
{
    const struct {
        const wchar_t* commandLine;
        const wchar_t* refused;
        const wchar_t* logFile; // null: none kept
    } cases[] = {
        {L"Parlox.exe /chek de", L"/chek", nullptr},
        {L"Parlox.exe --check de", L"--check", nullptr},
        {L"Parlox.exe \u2013check de", L"de", nullptr}, // an en dash: no switch, so "de" is a second argument
        {L"Parlox.exe de \u2013check", L"\u2013check", nullptr},
        {L"Parlox.exe /x", L"/x", nullptr},
        {L"Parlox.exe de /x", L"/x", nullptr},
        {L"Parlox.exe /x de", L"/x", nullptr},
        {L"Parlox.exe -de", L"-de", nullptr},
        {L"Parlox.exe /de", L"/de", nullptr},
        {L"Parlox.exe \"/de\"", L"/de", nullptr},
        {L"Parlox.exe -", L"-", nullptr},
        {L"Parlox.exe /checked de", L"/checked", nullptr},
        {L"Parlox.exe /logx.log de", L"/logx.log", nullptr},
        {L"Parlox.exe /qb de", L"/qb", nullptr},
        {L"Parlox.exe /quiet! de", L"/quiet!", nullptr},
        {L"Parlox.exe fr de", L"de", nullptr},
        {L"Parlox.exe de \"\"", L"", nullptr},
        {L"Parlox.exe de de", L"de", nullptr},
        {L"Parlox.exe log:x.log de", L"de", nullptr},
        {L"Parlox.exe /check de fr /log:c.log", L"fr", L"c.log"},
        {L"Parlox.exe /log:a.log /log:b.log de", L"/log:b.log", L"a.log"},
        {L"Parlox.exe de /log:a.log -LOG:a.log", L"-LOG:a.log", L"a.log"},
        {L"Parlox.exe /log:a.log /chek de", L"/chek", L"a.log"},
        {L"Parlox.exe /log: de", L"/log:", L""}, // a log asked for, with no path
        {L"Parlox.exe /log:a.log /log: de", L"/log:", L"a.log"},
        {L"Parlox.exe /wait: de", L"/wait:", nullptr},
        {L"Parlox.exe /wait:3601 de", L"/wait:3601", nullptr},
        {L"Parlox.exe /wait:-1 de", L"/wait:-1", nullptr},
        {L"Parlox.exe /wait:+5 de", L"/wait:+5", nullptr},
        {L"Parlox.exe /wait:1.5 de", L"/wait:1.5", nullptr},
        {L"Parlox.exe /wait:10s de", L"/wait:10s", nullptr},
        {L"Parlox.exe \"/wait: 10\" de", L"/wait: 10", nullptr},
        {L"Parlox.exe /wait:99999999999999999999 de", L"/wait:99999999999999999999", nullptr},
        {L"Parlox.exe /wait:ten de", L"/wait:ten", nullptr},
        {L"Parlox.exe /wait:5 /wait:5 de", L"/wait:5", nullptr},
        {L"Parlox.exe /wait de", L"/wait", nullptr},
        {L"Parlox.exe /chek /x de", L"/chek", nullptr}, // the first is named
    };
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(std::wstring(c.commandLine));
        PRXCommandLineInfo info;
        framework::ParseCommandLine(info, c.commandLine);
        EXPECT_TRUE(info.Refused()) << what;
        EXPECT_FALSE(info.m_strRefusedWhy.empty()) << what;
        EXPECT_EQ(info.m_strRefused, c.refused) << what;
        EXPECT_EQ(info.m_strLogFile.has_value(), c.logFile != nullptr) << what;
        if (c.logFile && info.m_strLogFile) {
            EXPECT_EQ(*info.m_strLogFile, c.logFile) << what;
        }
    }
}

// What a command line that parses asks for, decided once: the result line's
// mode, the cause of a refusal, the code argument's kind, and whether a log
// that cannot be opened is said on screen (only where the window or the usage
// text would show and no code or quiet switch asks for silence).
TEST(CommandLine, OneChoiceGivesModeRefusalAndWhatIsShown)
{
    constexpr bool Visible = true;
    constexpr bool Invisible = false;
    const struct {
        const wchar_t* commandLine;
        bool canShowWindows;
        const wchar_t* mode;
        std::wstring_view cause; // empty: not refused
        LanguageArgument::Kind kind;
        bool logFailureOnScreen;
    } cases[] = {
        {L"Parlox.exe", Visible, L"window", {}, LanguageArgument::Unknown, true},
        {L"Parlox.exe /log:x.log /wait:45", Visible, L"window", {}, LanguageArgument::Unknown, true},
        {L"Parlox.exe /norestart", Visible, L"window", {}, LanguageArgument::Unknown, true},
        {L"Parlox.exe", Invisible, L"window", CauseNobodySees, LanguageArgument::Unknown, false},
        {L"Parlox.exe /qn", Visible, L"none", CauseQuietWithoutCode, LanguageArgument::Unknown, false},
        {L"Parlox.exe /check", Visible, L"none", CauseCheckWithoutCode, LanguageArgument::Unknown, false},
        {L"Parlox.exe /?", Visible, L"usage", {}, LanguageArgument::Unknown, true},
        {L"Parlox.exe /? /norestart", Visible, L"usage", {}, LanguageArgument::Unknown, true},
        {L"Parlox.exe /? de", Visible, L"usage", {}, LanguageArgument::Unknown, false},
        {L"Parlox.exe /? /quiet", Visible, L"usage", {}, LanguageArgument::Unknown, false},
        {L"Parlox.exe /?", Invisible, L"usage", CauseNobodySees, LanguageArgument::Unknown, false},
        {L"Parlox.exe /check de /?", Visible, L"none", CauseCheckWithUsage, LanguageArgument::Unknown, false},
        {L"Parlox.exe /? /chek", Visible, L"none", CauseRefusedArgument, LanguageArgument::Unknown, false},
        {L"Parlox.exe /chek de", Visible, L"none", CauseRefusedArgument, LanguageArgument::Unknown, false},
        {L"Parlox.exe de", Visible, L"run", {}, LanguageArgument::Code, false},
        {L"Parlox.exe DE", Invisible, L"run", {}, LanguageArgument::Code, false},
        {L"Parlox.exe /qn de", Visible, L"run", {}, LanguageArgument::Code, false},
        {L"Parlox.exe auto", Invisible, L"run", {}, LanguageArgument::Auto, false},
        {L"Parlox.exe zh-TW", Visible, L"run", {}, LanguageArgument::Tag, false},
        {L"Parlox.exe /check fr", Invisible, L"check", {}, LanguageArgument::Code, false},
        {L"Parlox.exe xx", Visible, L"run", CauseUnknownCode, LanguageArgument::Unknown, false},
        {L"Parlox.exe /check \"de \"", Visible, L"check", CauseUnknownCode, LanguageArgument::Unknown, false},
    };
    for (const auto& c : cases) {
        const std::string what = testing::PrintToString(std::wstring(c.commandLine)) +
                                 (c.canShowWindows ? " where windows show" : " where nobody sees windows");
        PRXCommandLineInfo info;
        framework::ParseCommandLine(info, c.commandLine);
        const RunChoice choice = ChooseRunOf(info, c.canShowWindows);
        EXPECT_EQ(choice.ModeText(), c.mode) << what;
        EXPECT_EQ(choice.refusal.has_value(), !c.cause.empty()) << what;
        if (choice.refusal) {
            EXPECT_EQ(choice.refusal->cause, c.cause) << what;
            EXPECT_FALSE(choice.refusal->logText.empty()) << what;
        }
        EXPECT_EQ(choice.language.kind, c.kind) << what;
        EXPECT_EQ(choice.logFailureOnScreen, c.logFailureOnScreen) << what;
    }
}

// Records every call, to show what the application hands to ParseParam.
struct RecordingInfo : framework::CommandLineInfo {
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
    framework::ParseCommandLine(info, L"Parlox.exe /a -b \"c d\" e");
    const std::vector<RecordingInfo::Call> expected = {
        {L"a", true, false}, {L"b", true, false}, {L"c d", false, false}, {L"e", false, true}};
    EXPECT_EQ(info.calls, expected);

    RecordingInfo none;
    framework::ParseCommandLine(none, L"Parlox.exe");
    EXPECT_TRUE(none.calls.empty());
}

// The application object parses the command line it is given, not the
// process's own, and its run gives back the status start-up set.
struct RecordingApp : framework::Application {
    RecordingInfo info;
    bool InitInstance() override
    {
        ParseCommandLine(info);
        SetExitCode(1600 + static_cast<int>(info.calls.size()));
        return false;
    }
};

TEST(CommandLine, TheApplicationTakesTheCommandLineItIsGiven)
{
    RecordingApp app;
    EXPECT_EQ(app.Run(L"\"C:\\Program Files\\Parlox\\Parlox.exe\" /check \"d e\""), 1602);
    const std::vector<RecordingInfo::Call> expected = {{L"check", true, false}, {L"d e", false, true}};
    EXPECT_EQ(app.info.calls, expected);
}

} // namespace
