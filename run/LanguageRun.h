#pragma once
// The rules of a run and of a check for one language code: while no other run
// holds the machine, decide one plan of every step, then carry it out (a run)
// or report it (a check), and end with the status that says how it went.

#include "platform/RunLog.h"
#include "run/ExitStatus.h"
#include "run/RunPlan.h"

#include <windows.h>

#include <functional>
#include <string>

// The machine-wide lock against overlapping runs. Two runs at once would each
// rename what the other has just loaded and save it again under its old name.
constexpr wchar_t RunLockName[] = L"Veltrano.Parlox.Relabel";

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
};

// Runs or checks `code`: `decide` records every step into the plan while the
// lock is held. A run waits `lockTimeoutMs` at most for another one; a check
// only reads what a finished run left and never waits.
//
// A run: StatusSuccess, StatusFailed when a step was refused (the others are
// made all the same), StatusNotInstalled when no registry view holds
// TessaroCAD's key (the shortcuts are relabelled all the same). A check:
// StatusSuccess when nothing would change, StatusWouldChange, or
// StatusNotInstalled. Both: StatusBusy when another run holds the machine,
// StatusFailed when the lock's name is taken by an object not Parlox's.
RunReport RunLanguage(RunMode mode, const std::wstring& code, DWORD lockTimeoutMs, const platform::RunLog& log,
                      const std::function<void(RunPlan&)>& decide);
