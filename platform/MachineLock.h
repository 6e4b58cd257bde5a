#pragma once
// A lock that one process on the machine holds at a time, across sessions: a
// named mutex in the global namespace that only Administrators and SYSTEM
// may use. It is released when the owner goes out of scope, and by the
// platform when its process ends.

#include "platform/Handles.h"

#include <windows.h>

#include <string>

namespace platform {

class MachineLock {
public:
    enum class State {
        Held,    // this process holds the lock
        Busy,    // another holder did not release it within the wait
        Foreign, // an object of that name that an ordinary user could hold,
                 // one this process may not open, or one of another kind:
                 // never waited for, never worked around
    };

    // Waits at most `timeoutMs` for the lock `name` (without "Global\").
    MachineLock(const wchar_t* name, DWORD timeoutMs);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    State GetState() const { return m_state; }
    // True when another process held the lock at first, so this one waited.
    bool Waited() const { return m_waited; }
    // For a Foreign lock, what holds its name, with the owner's SID and
    // account, for the administrator who has to remove it:
    // "Global\Name is a mutex, owner S-1-5-21-...-1001 (PC\someone)".
    const std::wstring& ForeignObject() const { return m_foreign; }

private:
    KernelHandle m_mutex;
    State m_state = State::Foreign;
    bool m_waited = false;
    std::wstring m_foreign;
};

} // namespace platform
