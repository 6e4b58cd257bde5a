#pragma once
// Errors cross the program's modules as HRESULTs, the currency the shell's
// shortcut object already speaks; a Win32 error becomes one through
// HRESULT_FROM_WIN32. The log gives both the same text.

#include <windows.h>

#include <string>

namespace platform {

// The calling thread's last Win32 error as an HRESULT; E_FAIL when the
// failed call set none, so that a failure never reads as success.
HRESULT LastError();

// "Access is denied. (0x80070005)": the platform's text for `result` where it
// has one, and always the number administrators look up.
std::wstring ErrorText(HRESULT result);

} // namespace platform
