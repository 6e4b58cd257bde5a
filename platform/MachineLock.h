#pragma once
// The lock that keeps Parlox's runs on one machine apart, across sessions: a
// byte range of a file that only Administrators and SYSTEM can make or open,
// %ProgramFiles%\Parlox\relabel.lock, in a folder that nobody else may
// change. A check holds it shared (checks go on side by side), a run
// exclusively (no other run or check meanwhile). A hold ends with its owner
// and, by the platform, with its process.

#include "platform/Handles.h"

#include <windows.h>

#include <string>

namespace platform {

class MachineLock {
public:
    enum class Hold {
        Shared,    // a check: beside other checks, never beside a run
        Exclusive, // a run: alone
    };
    enum class State {
        Held,    // this object holds the lock
        Busy,    // another holder excludes this one: try again
        Foreign, // the lock file or its folder is one that somebody other than
                 // an administrator owns, may open or may change, or it cannot
                 // be made: never waited for, never worked around
    };

    // Opens the lock file (making it, and its folder, where missing) and tries
    // once to take it, without waiting.
    explicit MachineLock(Hold hold);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // Tries once more, without waiting, where the lock was Busy; the state.
    State Try();

    State GetState() const { return m_state; }
    // For a Foreign lock, what is wrong with it, with the owner's SID and
    // account, for the administrator who has to mend it: "C:\Program
    // Files\Parlox\relabel.lock: owner S-1-5-21-...-1001 (PC\someone); ...".
    const std::wstring& ForeignObject() const { return m_foreign; }

    // The lock file: "C:\Program Files\Parlox\relabel.lock"; empty where the
    // Program Files folder cannot be found.
    static std::wstring FilePath();

private:
    void Refuse(const std::wstring& what);

    Hold m_hold;
    FileHandle m_file;
    State m_state = State::Foreign;
    std::wstring m_foreign;
};

} // namespace platform
