#pragma once
// Parlox's exit statuses, in both modes: Windows Installer's codes, which
// deployment engines, their consoles and administrators already read (the
// engines retry 1618 by themselves), and 1 for a check that finds work to do,
// as detection scripts report "remediate".

#include <windows.h>

#include <string_view>

enum ExitStatus : DWORD {
    StatusApplied = ERROR_SUCCESS,                    // 0
    StatusWouldChange = 1,                            // /check: a run would change something
    StatusCancelled = ERROR_INSTALL_USEREXIT,         // 1602
    StatusFailed = ERROR_INSTALL_FAILURE,             // 1603
    StatusNotInstalled = ERROR_UNKNOWN_PRODUCT,       // 1605
    StatusBusy = ERROR_INSTALL_ALREADY_RUNNING,       // 1618
    StatusLogFailed = ERROR_INSTALL_LOG_FAILURE,      // 1622
    StatusBadCommandLine = ERROR_INVALID_COMMAND_LINE, // 1639
};

struct ExitStatusMeaning {
    ExitStatus status;
    std::wstring_view meaning;
};

// What each status means, as the log's last line says it.
constexpr ExitStatusMeaning ExitStatusMeanings[] = {
    {StatusApplied, L"the code is stored in every registry view that holds TessaroCAD's key; shortcuts relabelled"},
    {StatusWouldChange, L"a run would change something"},
    {StatusCancelled, L"cancelled: nothing changed"},
    {StatusFailed, L"a registry view that holds TessaroCAD's key refused the write"},
    {StatusNotInstalled, L"TessaroCAD is not installed: no registry view holds its key"},
    {StatusBusy, L"another Parlox run did not finish within the wait: nothing changed"},
    {StatusLogFailed, L"the log file cannot be opened for appending: nothing changed"},
    {StatusBadCommandLine, L"the command line asks for no known code, or for a window where nobody can "
                           L"answer it: nothing changed"},
};

// Causes of a status that has more than one, which a run names on the log's
// last line in place of the status's first meaning above.
constexpr std::wstring_view CauseForeignLock =
    L"the lock against overlapping runs is an object that is not Parlox's own (its owner is in the log): "
    L"nothing changed";
constexpr std::wstring_view CauseLogIncomplete =
    L"the log could not be written to its end (a full disk?), so it is incomplete; the run itself finished";

// The meaning of `status`, or the run's own `cause` of it where it gives one;
// a check's 0 says that a run would change nothing.
constexpr std::wstring_view ExitStatusMeaning(ExitStatus status, bool check = false, std::wstring_view cause = {})
{
    if (!cause.empty())
        return cause;
    if (check && status == StatusApplied)
        return L"a run would change nothing";
    for (const auto& row : ExitStatusMeanings) {
        if (row.status == status)
            return row.meaning;
    }
    return L"";
}
