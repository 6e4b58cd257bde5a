#pragma once
// The application object: one per process, built before start-up runs. Its
// start-up routine does the whole job; the program runs no message loop of
// its own, only the modal loop of a dialog.

#include <windows.h>

#include <string>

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

    // Runs start-up over `commandLine`, a whole command line as the platform
    // gives one (GetCommandLineW: the program first, then its arguments), and
    // returns the process exit status that start-up set (0 when it set
    // none). One run per object: the program's entry point hands it the
    // process's own command line; a test may hand it any other.
    int Run(const wchar_t* commandLine);

    void SetExitCode(int code) { m_exitCode = code; }

protected:
    // The command line Run was given, whole.
    const std::wstring& CommandLine() const { return m_commandLine; }
    // Hands `info` each argument of that command line after the program.
    void ParseCommandLine(CommandLineInfo& info) const;

    // Asks the platform to restart the program after a crash or a hang, when
    // m_dwRestartManagerSupportFlags says so. Only a program with a window
    // asks: a restart brings up the window.
    void RegisterForRestart() const;

    DWORD m_dwRestartManagerSupportFlags = 0;

private:
    std::wstring m_commandLine;
    int m_exitCode = 0;
};

// The body of the program's entry point: the application object's run over
// the process's command line.
int RunApplication(const wchar_t* commandLine);

} // namespace framework
