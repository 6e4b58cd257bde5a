#include "app/RunChoice.h"

#include "run/ExitStatus.h"

#include <utility>

std::wstring_view RunChoice::ModeText() const
{
    switch (mode) {
    case Mode::Usage:
        return L"usage";
    case Mode::Run:
        return L"run";
    case Mode::Check:
        return L"check";
    case Mode::Window:
        return L"window";
    case Mode::None:
        break;
    }
    return L"none";
}

namespace {

using Mode = RunChoice::Mode;

RunChoice Refused(Mode mode, std::wstring logText, std::wstring_view cause)
{
    RunChoice choice;
    choice.mode = mode;
    choice.refusal = RunChoice::Refusal{std::move(logText), cause};
    return choice;
}

RunChoice Taken(Mode mode, const LanguageArgument& language, bool logFailureOnScreen)
{
    RunChoice choice;
    choice.mode = mode;
    choice.language = language;
    choice.logFailureOnScreen = logFailureOnScreen;
    return choice;
}

} // namespace

RunChoice ChooseRunOf(const PRXCommandLineInfo& cmdInfo, bool canShowWindows)
{
    // msiexec's rule: a command line with anything Parlox does not know is
    // refused whole, before anything changes. A mistyped switch or a stray
    // word could otherwise turn a check into a switch of the machine.
    if (cmdInfo.Refused())
        return Refused(Mode::None,
                       L"refused argument: \"" + cmdInfo.m_strRefused + L"\" (" + cmdInfo.m_strRefusedWhy +
                           L"): nothing changed",
                       CauseRefusedArgument);
    if (cmdInfo.m_bHelp && cmdInfo.m_bCheck)
        return Refused(Mode::None, L"/check shows no window, so no usage text either: nothing checked, nothing changed",
                       CauseCheckWithUsage);
    if (cmdInfo.m_bHelp) {
        if (!canShowWindows)
            return Refused(Mode::Usage, L"usage text asked for where nobody can see it: nothing shown",
                           CauseNobodySees);
        // A usage text asked for beside a code or a quiet switch is shown,
        // but a log that cannot be opened stops it silently.
        return Taken(Mode::Usage, {}, !cmdInfo.m_bLangCode && !cmdInfo.m_bQuiet);
    }
    if (cmdInfo.m_bLangCode) {
        const Mode mode = cmdInfo.m_bCheck ? Mode::Check : Mode::Run;
        const LanguageArgument language = FindLanguageArgument(cmdInfo.m_strLangCode);
        if (language.kind == LanguageArgument::Unknown)
            return Refused(mode, L"\"" + cmdInfo.m_strLangCode + L"\" is none of the 13 codes: nothing changed",
                           CauseUnknownCode);
        return Taken(mode, language, false);
    }
    if (cmdInfo.m_bCheck)
        return Refused(Mode::None, L"/check needs a language code: nothing checked", CauseCheckWithoutCode);
    if (cmdInfo.m_bQuiet)
        return Refused(Mode::None,
                       L"a quiet switch asks for no window, and no language code was given: nothing shown, nothing "
                       L"changed",
                       CauseQuietWithoutCode);
    // Run as a service or as SYSTEM by a deployment engine, a window would
    // wait for a click that never comes until the engine kills the run.
    if (!canShowWindows)
        return Refused(Mode::Window,
                       L"the language window was asked for (no language code) where nobody can answer it: nothing "
                       L"shown",
                       CauseNobodySees);
    return Taken(Mode::Window, {}, true);
}
