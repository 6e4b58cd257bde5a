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
    m_lastRun = RunReport{StatusFailed, std::wstring(CauseNoShell), {}};
    return false;
}

ExitStatus CParloxDlg::SwitchLanguage(const std::wstring& code)
{
    const auto plan = [&](RunPlan& steps) { PlanLanguage(steps, code); };
    // The window's OK has begun the wait, and holds the lock where it ended so.
    m_lastRun = m_wait ? RunLanguage(*m_wait, code, m_log, plan)
                       : RunLanguage(RunMode::Switch, code, m_lockTimeoutMs, m_log, plan);
    return m_lastRun.status;
}

ExitStatus CParloxDlg::CheckLanguage(const std::wstring& code)
{
    m_lastRun = RunLanguage(RunMode::Check, code, 0, m_log, [&](RunPlan& plan) { PlanLanguage(plan, code); });
    return m_lastRun.status;
}

void CParloxDlg::PlanLanguage(RunPlan& plan, const std::wstring& code)
{
    StoreLanguageCode(plan, code);
    RelabelShortcuts(plan, code);
}

void CParloxDlg::StoreLanguageCode(RunPlan& plan, const std::wstring& code)
{
    // A view without TessaroCAD's key is a view no TessaroCAD build reads (a
    // machine with the 64-bit build alone has none in the 32-bit view): it
    // takes no code and fails nothing. A view that holds the code already is
    // not written again.
    for (const RegistryView view : RegistryViews) {
        const std::wstring name(ViewName(view));
        const StoredLanguage stored = ReadStoredLanguage(view, m_strKeyPath, m_strValueName);
        if (!stored.hasKey) {
            plan.Note(name + L": no TessaroCAD key, nothing to store");
            continue;
        }
        plan.ProductFound();
        if (stored.Holds(code)) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one line of the log
            plan.Note(name + L": holds \"" + code + L"\" already");
            continue;
        }
        plan.Store(view, m_strKeyPath, m_strValueName, stored, code);
    }
}
