#include "run/LanguageRun.h"

RunLockWait::RunLockWait(RunMode mode, DWORD timeoutMs)
    : m_mode(mode),
      m_lock(mode == RunMode::Check ? platform::MachineLock::Hold::Shared : platform::MachineLock::Hold::Exclusive),
      m_end(GetTickCount64() + (mode == RunMode::Check ? 0 : timeoutMs))
{
    const platform::MachineLock::State state = m_lock.GetState();
    m_waited = state == platform::MachineLock::State::Busy;
    m_step = StepOf(state);
}

RunLockWait::Step RunLockWait::StepOf(platform::MachineLock::State state) const
{
    switch (state) {
    case platform::MachineLock::State::Held:
        return Step::Held;
    case platform::MachineLock::State::Foreign:
        return Step::Foreign;
    case platform::MachineLock::State::Busy:
        break;
    }
    return GetTickCount64() < m_end ? Step::Waiting : Step::Busy;
}

RunLockWait::Step RunLockWait::Try()
{
    if (m_step != Step::Waiting)
        return m_step;
    m_step = StepOf(m_lock.Try());
    return m_step;
}

RunLockWait::Step RunLockWait::Finish()
{
    while (m_step == Step::Waiting) {
        Sleep(PollMs);
        Try();
    }
    return m_step;
}

RunReport RunLanguage(RunMode mode, const std::wstring& code, DWORD lockTimeoutMs, platform::RunLog& log,
                      const std::function<void(RunPlan&)>& decide)
{
    RunLockWait wait(mode, lockTimeoutMs);
    return RunLanguage(wait, code, log, decide);
}

RunReport RunLanguage(RunLockWait& wait, const std::wstring& code, platform::RunLog& log,
                      const std::function<void(RunPlan&)>& decide)
{
    const bool check = wait.Mode() == RunMode::Check;
    RunReport report;
    log.Add((check ? L"check of code: " : L"code: ") + code);

    switch (wait.Finish()) {
    case RunLockWait::Step::Held:
    case RunLockWait::Step::Waiting:
        break;
    case RunLockWait::Step::Busy:
        log.Add(check ? L"another Parlox run is under way: nothing checked"
                      : L"another Parlox run did not finish in time: nothing changed");
        if (check)
            report.cause = std::wstring(CauseCheckBusy);
        report.status = StatusBusy;
        return report;
    case RunLockWait::Step::Foreign:
        // Not a run to retry: an administrator has to mend the lock file.
        log.Add(L"the lock against overlapping runs is not Parlox's own: " + wait.Lock().ForeignObject());
        report.cause = std::wstring(CauseForeignLock);
        report.status = StatusFailed;
        return report;
    }
    if (wait.Waited())
        log.Add(L"waited for another Parlox run to finish");

    RunPlan plan;
    decide(plan);
    const RunPlan::Outcome outcome = check ? plan.Report(log) : plan.CarryOut(log);
    report.counts = {outcome.changes, outcome.removed, outcome.leftAlone};
    report.views = outcome.views;

    // A refused change outweighs a missing product key: the shortcuts are
    // relabelled without one, and what was refused must not hide behind 1605.
    if (!check && outcome.refused != 0) {
        // The status line names what was refused first, the log all of it.
        report.status = StatusFailed;
        report.cause = std::wstring(ExitStatusMeaning(StatusFailed)) + L" (" + outcome.firstRefused + L")";
    } else if (check && outcome.wouldFail != 0) {
        // A run would fail: a detection script must remediate and see that.
        report.status = StatusWouldChange;
        report.cause = std::wstring(CauseCheckWouldFail);
    } else if (!outcome.productFound) {
        report.status = StatusNotInstalled;
    } else if (check && outcome.changes != 0) {
        report.status = StatusWouldChange;
    } else if (check) {
        report.cause = std::wstring(CauseCheckNothingToChange);
    } else if (outcome.changes == 0) {
        // A run ends where its own check finds nothing to change.
        report.cause = std::wstring(CauseNothingToChange);
    }
    return report;
}
