#pragma once
// Parlox's exit statuses, in both modes: Windows Installer's codes, which
// deployment engines, their consoles and administrators already read (the
// engines retry 1618 by themselves), and 1 for a check that finds work to do,
// as detection scripts report "remediate".

#include "platform/RunLog.h"
#include "platform/Text.h"

#include <windows.h>

#include <string>
#include <string_view>

enum ExitStatus : DWORD {
    StatusSuccess = ERROR_SUCCESS,                     // 0 (a check: a run would change nothing)
    StatusWouldChange = 1,                             // /check: a run would change something
    StatusCancelled = ERROR_INSTALL_USEREXIT,          // 1602
    StatusFailed = ERROR_INSTALL_FAILURE,              // 1603
    StatusNotInstalled = ERROR_UNKNOWN_PRODUCT,        // 1605
    StatusBusy = ERROR_INSTALL_ALREADY_RUNNING,        // 1618
    StatusLogFailed = ERROR_INSTALL_LOG_FAILURE,       // 1622
    StatusBadCommandLine = ERROR_INVALID_COMMAND_LINE, // 1639
};

struct ExitStatusRow {
    ExitStatus status;
    std::wstring_view meaning;
};

// What each status means, as the log's last line says it where the run names
// no cause of its own (below). 1603's is said with the first refused change
// after it in brackets (RunLanguage); its other causes are below.
constexpr ExitStatusRow ExitStatusTable[] = {
    {StatusSuccess, L"the code is stored in every registry view that holds TessaroCAD's key; shortcuts relabelled"},
    {StatusWouldChange, L"a run would change something"},
    {StatusCancelled, L"cancelled: nothing changed"},
    {StatusFailed, L"a change was refused"},
    {StatusNotInstalled, L"TessaroCAD is not installed: no registry view holds its key"},
    {StatusBusy, L"another Parlox run did not finish within the wait: nothing changed"},
    {StatusLogFailed, L"the log file cannot be opened for appending: nothing changed"},
    {StatusBadCommandLine, L"the command line asks for no known code, or for a window where nobody can "
                           L"answer it: nothing changed"},
};

// Causes of a status that has more than one, which a run names on the log's
// last line in place of the status's first meaning above.
constexpr std::wstring_view CauseForeignLock =
    L"the lock against overlapping runs is not Parlox's own: its file or folder is one others may own, open or "
    L"change (the log names it and its owner): nothing changed";
constexpr std::wstring_view CauseLogIncomplete =
    L"the log could not be written to its end (a full disk?), so it is incomplete; the run itself finished";
constexpr std::wstring_view CauseNoWindow = L"the language window could not be made: nothing changed";
constexpr std::wstring_view CauseNoShell =
    L"the system's shell libraries (ole32.dll, shell32.dll) could not be loaded or started: nothing changed";
constexpr std::wstring_view CauseCheckWouldFail =
    L"a run would change something, and a change of it would be refused (the log names it)";
constexpr std::wstring_view CauseCheckBusy = L"another Parlox run is under way: a check does not wait";
constexpr std::wstring_view CauseCheckNothingToChange = L"a run would change nothing";
constexpr std::wstring_view CauseNothingToChange =
    L"nothing to change: every registry view that holds TessaroCAD's key holds the code already and the shortcuts "
    L"are labelled for it";
constexpr std::wstring_view CauseUsageShown = L"usage text shown: nothing changed";
constexpr std::wstring_view CauseRefusedArgument =
    L"the command line holds an argument Parlox does not know (the log names it): nothing changed";
constexpr std::wstring_view CauseUnknownCode = L"the code is none of the 13 codes nor a language tag for one: "
                                               L"nothing changed";
constexpr std::wstring_view CauseCheckWithUsage = L"/check shows no window, so no usage text either: nothing changed";
constexpr std::wstring_view CauseCheckWithoutCode = L"/check needs a language code: nothing changed";
constexpr std::wstring_view CauseQuietWithoutCode =
    L"a quiet switch asks for no window, and no language code was given: nothing changed";
constexpr std::wstring_view CauseNobodySees =
    L"a window was asked for (no language code, or /?) where nobody can see it: nothing changed";

// The meaning of `status`, or the run's own `cause` of it where it gives one.
constexpr std::wstring_view ExitStatusMeaning(ExitStatus status, std::wstring_view cause = {})
{
    if (!cause.empty())
        return cause;
    for (const auto& row : ExitStatusTable) {
        if (row.status == status)
            return row.meaning;
    }
    return L"";
}

// What a run or a check changed (a check: a run would change).
struct RunCounts {
    size_t changes = 0;   // stores in the registry included
    size_t removed = 0;   // of them, files removed
    size_t leftAlone = 0; // files left alone on purpose
};

// The fields of the result line (ResultLine) besides the status.
struct RunResult {
    std::wstring_view mode = L"none";
    std::wstring code = L"-";   // as ResultToken gives it
    std::wstring native = L"?"; // the 64-bit view's value, as ResultToken gives it
    std::wstring bits32 = L"?"; // the 32-bit view's
    RunCounts counts;
};

// A text from outside as one field of the result line: ASCII letters and
// digits as they are, any other character as <U+XXXX>, so that no blank,
// comma or "-" of a value can be read as the line's own.
inline std::wstring ResultToken(std::wstring_view text)
{
    std::wstring token;
    for (const wchar_t c : text) {
        if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))
            token += c;
        else
            token += L"<U+" + platform::Hex(c, 4) + L">";
    }
    return token;
}

// The last line of every run, in the log and on standard output, in one form
// that one regular expression reads (README.md gives it), all on one line:
//
//     result: mode=check code=de views=64:en,32:en change=21 removed=0 left=0 status=1 (a run would change something)
//
// mode: run, check, window, usage, or none (a command line refused before any
// run); code: the code asked for, "-" where none was; views: what the 64-bit
// and the 32-bit view hold afterwards, "-" where a view holds no TessaroCAD
// key and "?" where it cannot be read; change: steps made (a check: a run
// would make), stores in the registry included; removed: of them, files
// removed; left: files left alone on purpose; then the status and its meaning.
inline std::wstring ResultLine(const RunResult& result, ExitStatus status, std::wstring_view meaning)
{
    const auto count = [](size_t n) { return platform::Decimal(static_cast<unsigned long>(n)); };
    return L"result: mode=" + std::wstring(result.mode) + L" code=" + result.code + L" views=64:" + result.native +
           L",32:" + result.bits32 + L" change=" + count(result.counts.changes) + L" removed=" +
           count(result.counts.removed) + L" left=" + count(result.counts.leftAlone) + L" status=" +
           platform::Decimal(status) + L" (" + platform::RunLog::Escape(meaning) + L")";
}
