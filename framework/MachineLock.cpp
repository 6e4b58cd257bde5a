#include "framework/MachineLock.h"

#include <string>

namespace fx {

MachineLock::MachineLock(const wchar_t* name, DWORD timeoutMs)
    : m_mutex(CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + name).c_str()))
{
    if (!m_mutex)
        return;
    DWORD wait = WaitForSingleObject(m_mutex.Get(), 0);
    if (wait == WAIT_TIMEOUT) {
        m_waited = true;
        wait = WaitForSingleObject(m_mutex.Get(), timeoutMs);
    }
    // An owner that ended without releasing the lock left its work unfinished;
    // this run takes over and does the whole job again.
    m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

MachineLock::~MachineLock()
{
    if (m_held)
        ReleaseMutex(m_mutex.Get());
}

} // namespace fx
