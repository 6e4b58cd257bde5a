#pragma once
// The shell's objects and folders (ole32.dll, shell32.dll), started only by
// a run that needs them: Parlox.exe loads those libraries when first called
// (delay-loaded imports), so that its window comes up without COM.

#include <windows.h>

namespace platform {

// Loads ole32.dll and shell32.dll from the system folder, where they are not
// loaded yet, and enters this thread's single-threaded COM apartment, where
// the shell's shortcut objects live. A failed load is its error
// (ERROR_MOD_NOT_FOUND): no call into either library may follow. Call it
// before the first such call and before anything changes; again is cheap.
HRESULT StartShellObjects();

} // namespace platform
