// The object's run: a code's registry stores and the relabelling of the
// shortcuts, decided into one plan under the rules of run/LanguageRun.

#include "ui/ParloxDlg.h"

#include "platform/Error.h"
#include "platform/ShellObjects.h"
#include "settings/LanguageSetting.h"

bool CParloxDlg::StartShell()
{
    const HRESULT started = platform::StartShellObjects();
    if (SUCCEEDED(started))
        return true;
    m_log.Add(L"the system's shell libraries could not be started: " + platform::ErrorText(started) +
              L": nothing changed");
    m_lastRun = RunReport{StatusFailed, std::wstring(CauseNoShell), {}, {}};
    return false;
}

ExitStatus CParloxDlg::SwitchLanguage(const LanguageEntry& language)
{
    const std::wstring code(language.code);
    const auto plan = [&](RunPlan& steps) { PlanLanguage(steps, language); };
    // The window's OK has begun the wait, and holds the lock where it ended so.
    m_lastRun = m_wait ? RunLanguage(*m_wait, code, m_log, plan)
                       : RunLanguage(RunMode::Switch, code, m_lockTimeoutMs, m_log, plan);
    return m_lastRun.status;
}

ExitStatus CParloxDlg::CheckLanguage(const LanguageEntry& language)
{
    m_lastRun = RunLanguage(RunMode::Check, std::wstring(language.code), 0, m_log,
                            [&](RunPlan& plan) { PlanLanguage(plan, language); });
    return m_lastRun.status;
}

void CParloxDlg::PlanLanguage(RunPlan& plan, const LanguageEntry& language)
{
    StoreLanguageCode(plan, language);
    RelabelShortcuts(plan, language);
}

void CParloxDlg::StoreLanguageCode(RunPlan& plan, const LanguageEntry& language)
{
    // A view without TessaroCAD's key is a view no TessaroCAD build reads (a
    // machine with the 64-bit build alone has none in the 32-bit view): it
    // takes no code and fails nothing. A view that holds the code already is
    // not written again.
    const std::wstring code(language.code);
    for (const RegistryView view : RegistryViews) {
        const std::wstring name(ViewName(view));
        const StoredLanguage stored = ReadStoredLanguage(view, m_strKeyPath, m_strValueName);
        plan.ViewRead(view, stored);
        if (!stored.hasKey) {
            plan.Note(name + L": no TessaroCAD key, nothing to store");
            continue;
        }
        if (stored.Holds(code)) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one line of the log
            plan.Note(name + L": holds \"" + code + L"\" already");
            continue;
        }
        plan.Store(view, m_strKeyPath, m_strValueName, stored, code);
    }
}
