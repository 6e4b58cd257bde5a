#pragma once
// The account of one run that an administrator asks for: plain UTF-8 text,
// appended line by line as things happen, so that a run killed half-way
// leaves its account so far. Every line stands alone in a log that many
// machines and runs share:
//
//     2026-12-16T19:47:14.123+01:00 PC-0042 4711 renamed: ...
//
// local time with its offset from UTC, the computer, the process, the text.

#include "platform/Handles.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

class RunLog {
public:
    // A log that writes nowhere until it is opened.
    RunLog() = default;

    // Opens `path` for appending, creating the file (beginning with a UTF-8
    // byte-order mark) when there is none. Environment variables in the path
    // are expanded (%ProgramData%\Parlox\p.log) and a relative path is taken
    // from the current folder. A folder, a device, a link or other reparse
    // point, and a file with more than one name are refused, and so is a
    // path through a link, junction or mount point anywhere from its root:
    // an account must never land in a file somebody else chose. S_OK once
    // open.
    HRESULT Open(std::wstring_view path);

    // The full path of the open file; empty while none is open.
    const std::wstring& Path() const { return m_path; }

    // Appends one line, with one write of its own, so that lines of runs
    // that share the file never mix. A line goes in whole or not at all, and
    // the run's first line starts on a line of its own. `text` is escaped
    // first (see Escape), so that one call is always one line. False when
    // the line could not be written whole (a full disk): a caller that must
    // not act without its record stops there. True when it is in the log,
    // and when no log was asked for.
    //
    // Another process that holds the log's lock is waited for a few seconds
    // at most in the whole run (the open's wait for a file held without
    // sharing included); later lines are then written without the lock, and
    // the log says so once.
    bool Add(std::wstring_view text);
    // The same for a line whose texts from outside are escaped already.
    bool AddEscaped(std::wstring_view text);

    // `text` as one line that reads back one way only: every control
    // character (C0, DEL, C1), line or paragraph separator, format character
    // (Unicode's category Cf: bidirectional controls, zero-width characters,
    // the byte-order mark, tags) and lone surrogate is written as "<U+000A>"
    // (the code point in upper-case hexadecimal, four digits at least), and
    // so are the "<" of a literal "<U+" and the ":" of "result:" in any letter
    // case, so that no text reads as an escape or as the result line. Texts
    // from outside (names, shortcut arguments, registry data, the command
    // line) can hold any of them.
    static std::wstring Escape(std::wstring_view text);
    // `text` escaped and in quotation marks, with its own quotation marks as
    // "<U+0022>": one field of a line that names several (a recipe).
    static std::wstring EscapeField(std::wstring_view text);

    // Who besides Administrators and SYSTEM the open log's owner and access
    // list let in (AccessList's OthersLetIn); empty when nobody.
    const std::wstring& OthersLetIn() const { return m_others; }

    // True once a line could not be written: the account is incomplete.
    bool Incomplete() const { return m_incomplete; }

private:
    FileHandle m_file;
    std::wstring m_path;
    std::wstring m_source;      // " COMPUTER PROCESS " between the time and the text
    bool m_lineStarted = false; // a line of this run is in the file
    bool m_incomplete = false;
    std::wstring m_others;
    ULONGLONG m_waitEnd = 0; // when the run's wait for the log is spent
    bool m_unlocked = false; // it is: lines go in without the lock
};

} // namespace platform
