#pragma once
// Whether anybody can see what the process shows.

namespace platform {

// True when the process's window station is one a person sees. A service, or
// SYSTEM in session 0, has an invisible one: a window there waits for a
// click that never comes.
bool CanShowWindows();

} // namespace platform
