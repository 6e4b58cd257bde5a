#pragma once
// The application object. Its start-up routine does Parlox's whole job: in a
// silent run it applies the language code of the command line; otherwise it
// shows the language selection window.

#include "framework/Application.h"

#include <string>

// Exit statuses of a silent run.
enum SilentExitCode : int {
    SilentApplied = 0,       // stored in both registry views, shortcuts relabelled
    SilentWriteFailed = 1,   // a registry view did not take the code; shortcuts relabelled all the same
    SilentUnknownCode = 2,   // the argument is none of the 13 codes: nothing changed
};

class CParloxApp : public fx::Application {
public:
    CParloxApp();

    bool InitInstance() override;

    // The satellite library of the window language, loaded by start-up and
    // kept until the process ends; null when it could not be loaded.
    static HMODULE m_hLangRes;

private:
    // Validates `argument` and applies it; returns the exit status.
    static int RunSilent(const std::wstring& argument, class CParloxDlg& dlg);
};
