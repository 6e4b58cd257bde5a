#pragma once
// The application object. Its start-up routine does Parlox's whole job: in a
// silent run it applies the language code of the command line; otherwise it
// shows the language selection window.

#include "app/ExitStatus.h"
#include "framework/Application.h"

#include <string>

class CParloxApp : public fx::Application {
public:
    CParloxApp();

    bool InitInstance() override;

    // The satellite library of the window language, loaded by start-up and
    // kept until the process ends; null when it could not be loaded.
    static HMODULE m_hLangRes;

private:
    // Validates `argument` and applies it; returns the exit status.
    static ExitStatus RunSilent(const std::wstring& argument, class CParloxDlg& dlg);
};
