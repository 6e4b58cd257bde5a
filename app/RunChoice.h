#pragma once
// What a command line asks Parlox to do, decided once, before the log is
// opened: the result line's mode, the refusal, whether a log that cannot be
// opened is told on screen, and which run goes ahead all read this one
// decision.

#include "app/PRXCommandLineInfo.h"
#include "lang/LanguageTable.h"

#include <optional>
#include <string>
#include <string_view>

struct RunChoice {
    // What the command line asks for, as the result line names it.
    enum class Mode {
        None,   // nothing Parlox can do: always refused
        Usage,  // the usage text
        Run,    // a switch to the code
        Check,  // a check of the code
        Window, // the language window
    };
    // Why the command line alone ends the run with 1639, as the log says it
    // and as the result line's cause.
    struct Refusal {
        std::wstring logText;
        std::wstring_view cause;
    };

    Mode mode = Mode::None;
    // Set where the command line is refused; a refused command line is 1639
    // whatever else is wrong, an unopenable log included.
    std::optional<Refusal> refusal;
    // Run and Check: the code argument looked up (a code, "auto" or a tag).
    LanguageArgument language;
    // A log that cannot be opened is said on screen before the run ends:
    // only where the window or the usage text would have been shown, and the
    // command line asks for no silence (a code or a quiet switch).
    bool logFailureOnScreen = false;

    // The result line's mode: "none", "usage", "run", "check" or "window".
    std::wstring_view ModeText() const;
};

// Decides what `cmdInfo` asks for; `canShowWindows` tells whether anybody
// can see and answer a window (platform::CanShowWindows).
RunChoice ChooseRunOf(const PRXCommandLineInfo& cmdInfo, bool canShowWindows);
