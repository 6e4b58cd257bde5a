#include "run/LanguageRun.h"

#include "platform/MachineLock.h"

RunReport RunLanguage(RunMode mode, const std::wstring& code, DWORD lockTimeoutMs, const platform::RunLog& log,
                      const std::function<void(RunPlan&)>& decide)
{
    const bool check = mode == RunMode::Check;
    RunReport report;
    log.Add((check ? L"check of code: " : L"code: ") + code);

    const platform::MachineLock lock(RunLockName, check ? 0 : lockTimeoutMs);
    switch (lock.GetState()) {
    case platform::MachineLock::State::Held:
        break;
    case platform::MachineLock::State::Busy:
        log.Add(check ? L"another Parlox run is under way: nothing checked"
                      : L"another Parlox run did not finish in time: nothing changed");
        if (check)
            report.cause = std::wstring(CauseCheckBusy);
        report.status = StatusBusy;
        return report;
    case platform::MachineLock::State::Foreign:
        // Not a run to retry: somebody has to remove that object.
        log.Add(L"the lock against overlapping runs is not Parlox's own: " + lock.ForeignObject());
        report.cause = std::wstring(CauseForeignLock);
        report.status = StatusFailed;
        return report;
    }
    if (lock.Waited())
        log.Add(L"waited for another Parlox run to finish");

    RunPlan plan;
    decide(plan);
    const RunPlan::Outcome outcome = check ? plan.Report(log) : plan.CarryOut(log);
    report.counts = {outcome.changes, outcome.removed, outcome.leftAlone};

    if (!outcome.productFound) {
        report.status = StatusNotInstalled;
    } else if (check) {
        report.status = outcome.changes != 0 ? StatusWouldChange : StatusSuccess;
    } else if (outcome.refused != 0) {
        // The status line names what was refused first, the log all of it.
        report.status = StatusFailed;
        report.cause = L"a change was refused (" + outcome.firstRefused + L")";
    } else if (outcome.changes == 0) {
        // A run ends where its own check finds nothing to change.
        report.cause = std::wstring(CauseNothingToChange);
    }
    return report;
}
