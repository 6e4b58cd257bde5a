#pragma once
// Parlox's command line, read strictly: a mistyped switch or a stray word
// must never let a run go ahead on a guess. Switches stand anywhere, with "/"
// or "-", in any case:
//   /log:FILE     an account of the run in FILE (once only)
//   /check        a check that changes nothing
//   /wait:SECONDS how long a run waits for another one, 0 to 3600
//   /? or /help   the usage text
//   /quiet /qn /q /passive /norestart  administrators' installer habits,
//                 accepted and meaning nothing here: a run with a code is
//                 always silent and never restarts anything
// and at most one argument that is no switch: the language code (checked by
// the start-up). Anything else refuses the whole command line.

#include "framework/CommandLineInfo.h"

#include <optional>
#include <string>
#include <vector>

class PRXCommandLineInfo : public framework::CommandLineInfo {
public:
    void ParseParam(const wchar_t* param, bool isSwitch, bool isLast) override;

    std::wstring m_strLangCode; // the argument exactly as given
    bool m_bLangCode = false;
    std::optional<std::wstring> m_strLogFile; // the first /log:'s path as given, possibly empty
    bool m_bCheck = false;
    bool m_bHelp = false;
    std::optional<unsigned long> m_waitSeconds; // /wait:, when given and valid
    std::vector<std::wstring> m_accepted;       // the installer switches given, as written
    // The first argument that refuses the command line, as written, and why;
    // empty when none does.
    std::wstring m_strRefused;
    std::wstring m_strRefusedWhy;

    // A quiet installer switch (/quiet, /qn, /q, /passive) was given: the
    // caller expects no window.
    bool m_bQuiet = false;

    bool Refused() const { return !m_strRefusedWhy.empty(); }

    static constexpr unsigned long DefaultWaitSeconds = 300;
    static constexpr unsigned long MaxWaitSeconds = 3600;

private:
    void Refuse(const wchar_t* why);
};
