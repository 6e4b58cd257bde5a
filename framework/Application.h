#pragma once
// The application object: one per process, built before start-up runs. Its
// start-up routine does the whole job; the program runs no message loop of
// its own, only the modal loop of a dialog.

#include <windows.h>

namespace framework {

class CommandLineInfo;

class Application {
public:
    // Restart support alone: the platform may restart the program after a
    // crash, a hang or an update, with no recovery of data.
    static constexpr DWORD RestartSupport = 1;

    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* Current();

    // Start-up: the program's whole run, after which the process ends. With
    // no message loop of the program's own to start, its answer is not
    // looked at; false says as much.
    virtual bool InitInstance() = 0;

    // Runs start-up and returns the process exit status that start-up set
    // (0 when it set none).
    int Run();

    void SetExitCode(int code) { m_exitCode = code; }

protected:
    void ParseCommandLine(CommandLineInfo& info) const;

    // Asks the platform to restart the program after a crash or a hang, when
    // m_dwRestartManagerSupportFlags says so. Only a program with a window
    // asks: a restart brings up the window.
    void RegisterForRestart() const;

    DWORD m_dwRestartManagerSupportFlags = 0;

private:
    int m_exitCode = 0;
};

// The body of the program's entry point.
int RunApplication();

} // namespace framework
