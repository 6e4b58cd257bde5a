/*
 * Holds the process's current application object in a file-level pointer, set by its constructor
 * and cleared by its destructor; RunApplication finds it there, runs its start-up over the command
 * line and returns the exit status that start-up set.
 */
#include "framework/Application.h"

#include "framework/CommandLineInfo.h"

namespace framework {

namespace {
Application* g_current = nullptr;
}

Application::Application() { g_current = this; }

Application::~Application()
{
    // Cleared only while this object is still the current one, so destroying an older object
    // leaves a later one registered.
    if (g_current == this)
        g_current = nullptr;
}

Application* Application::Current() { return g_current; }

void Application::RegisterForRestart() const
{
    if (m_dwRestartManagerSupportFlags & RestartSupport)
        RegisterApplicationRestart(nullptr, 0);
}

int Application::Run(const wchar_t* commandLine)
{
    m_commandLine = commandLine;
    InitInstance();
    return m_exitCode;
}

void Application::ParseCommandLine(CommandLineInfo& info) const
{
    framework::ParseCommandLine(info, m_commandLine.c_str());
}

int RunApplication(const wchar_t* commandLine)
{
    Application* app = Application::Current();
    // Exit status 1 when no application object was constructed.
    return app ? app->Run(commandLine) : 1;
}

} // namespace framework
