#pragma once
// Parlox's exit statuses, for a silent run and for the window alike.

enum ExitStatus : int {
    StatusApplied = 0,     // applied (or, in the window, cancelled: nothing changed)
    StatusFailed = 1,      // a registry view did not take the code, or TessaroCAD is not installed
    StatusUnknownCode = 2, // silent run only: the argument is none of the 13 codes; nothing changed
};
