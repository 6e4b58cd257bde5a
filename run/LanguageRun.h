#pragma once
// The rules of a run and of a check for one language code: while no other run
// holds the machine, decide one plan of every step, then carry it out (a run)
// or report it (a check), and end with the status that says how it went.

#include "platform/MachineLock.h"
#include "platform/RunLog.h"
#include "run/ExitStatus.h"
#include "run/RunPlan.h"
#include "settings/LanguageSetting.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>

// How long a run waits for another one at most unless told otherwise:
// another run takes seconds.
constexpr DWORD DefaultLockTimeoutMs = 5 * 60 * 1000;

enum class RunMode {
    Switch, // change what is to change
    Check,  // tell it, changing nothing
};

// How a run or a check ended.
struct RunReport {
    ExitStatus status = StatusSuccess;
    // The cause of the status where it is not the status's first meaning;
    // empty otherwise.
    std::wstring cause;
    RunCounts counts;
    // What each registry view held when the run last read it (RunPlan's
    // Outcome); a view it did not read, or whose write was refused, is
    // missing.
    std::map<RegistryView, StoredLanguage> views;
};

// The wait for the machine-wide lock against overlapping runs, one for the
// silent run and for the window. Two runs at once would each rename what the
// other has just loaded and save it again under its old name; a check, which
// changes nothing, goes on beside other checks but never beside a run.
class RunLockWait {
public:
    enum class Step {
        Held,    // the run may go on
        Waiting, // another run holds the machine: try again in PollMs
        Busy,    // it did not finish within the wait (a check: it holds it)
        Foreign, // the lock is not Parlox's own (see MachineLock)
    };
    // How often a waiting run tries the lock again.
    static constexpr DWORD PollMs = 100;

    // Tries the lock once; a run waits `timeoutMs` at most, a check never.
    RunLockWait(RunMode mode, DWORD timeoutMs);

    // Tries once more where it was Waiting: the window calls it on a timer,
    // so that it stays responsive meanwhile.
    Step Try();
    // Tries every PollMs until the lock is held or the wait is over.
    Step Finish();

    RunMode Mode() const { return m_mode; }
    // True when another run held the lock at first, so this one waited.
    bool Waited() const { return m_waited; }
    const platform::MachineLock& Lock() const { return m_lock; }

private:
    // The step a state of the lock gives: held, foreign, or while busy still
    // waiting until the wait ends.
    Step StepOf(platform::MachineLock::State state) const;

    RunMode m_mode;
    platform::MachineLock m_lock;
    ULONGLONG m_end;
    Step m_step = Step::Waiting;
    bool m_waited = false;
};

// Runs or checks `code`: `decide` records every step into the plan while the
// lock is held. A run waits `lockTimeoutMs` at most for another run or the
// checks under way; a check only reads what a finished run left, goes on
// beside other checks and never waits for a run.
//
// A run: StatusSuccess, StatusFailed when a step was refused (the others are
// made all the same; also where no registry view holds TessaroCAD's key),
// StatusNotInstalled when no view holds the key and nothing was refused (the
// shortcuts are relabelled all the same). A check: StatusSuccess when nothing
// would change, StatusWouldChange (also where no view holds the key but a
// change would be refused), or StatusNotInstalled. Both: StatusBusy when
// another run holds the machine, StatusFailed when the lock file or its
// folder is not Parlox's own.
RunReport RunLanguage(RunMode mode, const std::wstring& code, DWORD lockTimeoutMs, platform::RunLog& log,
                      const std::function<void(RunPlan&)>& decide);
// The same after a wait for the lock begun elsewhere (the window's), which is
// finished here where it is not yet.
RunReport RunLanguage(RunLockWait& wait, const std::wstring& code, platform::RunLog& log,
                      const std::function<void(RunPlan&)>& decide);
