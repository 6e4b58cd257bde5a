#pragma once
// The application object. Its start-up routine does Parlox's whole job: with
// a language code on the command line it applies that code silently, or
// checks it; without one it shows the language selection window.

#include "framework/Application.h"
#include "platform/RunLog.h"
#include "run/ExitStatus.h"
#include "settings/LanguageSetting.h"

#include <map>
#include <string>

class PRXCommandLineInfo;
struct RunChoice;
struct LanguageEntry;
struct RunReport;

class CParloxApp : public framework::Application {
public:
    CParloxApp();

    bool InitInstance() override;

private:
    // Opens the log the command line asks for, if any; false when it cannot
    // be opened (said in a message first where `onScreen`: the choice's
    // logFailureOnScreen).
    bool OpenLog(const PRXCommandLineInfo& cmdInfo, platform::RunLog& log, bool onScreen) const;

    // Runs what the choice of a command line that is not refused names.
    ExitStatus ChooseRun(const RunChoice& choice, const PRXCommandLineInfo& cmdInfo, platform::RunLog& log);

    // The three things a run can be, each returning the exit status.
    ExitStatus ShowUsage(platform::RunLog& log);
    // Applies (or checks) the command line's code, as the choice looked it
    // up: one of the 13 in any case, a language tag, or "auto". A run waits
    // `lockTimeoutMs` at most for another one.
    ExitStatus RunSilent(const RunChoice& choice, const PRXCommandLineInfo& cmdInfo, DWORD lockTimeoutMs,
                         platform::RunLog& log);
    ExitStatus RunWindow(DWORD lockTimeoutMs, platform::RunLog& log);
    // The run's cause, counts and readings of the views for the result line.
    void TakeReport(const RunReport& report);

    // The row of the display language the machine gives its users ("auto"),
    // with where it was found, told in the log.
    static const LanguageEntry& MachineDisplayLanguage(platform::RunLog& log);

    // Loads the satellite library of the window language, once, where one of
    // its texts can be shown: silent runs and checks load none. A failure
    // goes to `log` when there is one; the texts are then English.
    void LoadWindowTexts(platform::RunLog* log) const;

    // The satellite library of the window language, loaded on first use and
    // kept until the process ends; null when not (yet) loaded.
    mutable HMODULE m_hLangRes = nullptr;
    // The run's own cause of its status, where the status has several.
    std::wstring m_statusCause;
    // The result line's fields the run fills in; the views are read at its end
    // where the run did not read them.
    RunResult m_result;
    // What each registry view held when the run last read it.
    std::map<RegistryView, StoredLanguage> m_viewsRead;
};
