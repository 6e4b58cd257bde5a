#include "framework/Application.h"

#include "framework/CommandLineInfo.h"

namespace framework {

namespace {
Application* g_current = nullptr;
}

Application::Application() { g_current = this; }

Application::~Application()
{
    if (g_current == this)
        g_current = nullptr;
}

Application* Application::Current() { return g_current; }

void Application::RegisterForRestart() const
{
    if (m_dwRestartManagerSupportFlags & RestartSupport)
        RegisterApplicationRestart(nullptr, 0);
}

int Application::Run()
{
    InitInstance();
    return m_exitCode;
}

void Application::ParseCommandLine(CommandLineInfo& info) const
{
    framework::ParseCommandLine(info, GetCommandLineW());
}

int RunApplication()
{
    Application* app = Application::Current();
    return app ? app->Run() : 1;
}

} // namespace framework
