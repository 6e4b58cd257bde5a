#pragma once
// A lock that one process on the machine holds at a time, across sessions: a
// named mutex in the global namespace. It is released when the owner goes
// out of scope, and by the platform when its process ends.

#include "framework/Handles.h"

#include <windows.h>

namespace fx {

class MachineLock {
public:
    // Waits at most `timeoutMs` for the lock `name` (without "Global\").
    MachineLock(const wchar_t* name, DWORD timeoutMs);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    bool IsHeld() const { return m_held; }
    // True when another process held the lock at first, so this one waited.
    bool Waited() const { return m_waited; }

private:
    KernelHandle m_mutex;
    bool m_held = false;
    bool m_waited = false;
};

} // namespace fx
