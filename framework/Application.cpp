#include "framework/Application.h"

#include "framework/CommandLineInfo.h"

namespace fx {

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
    fx::ParseCommandLine(info, GetCommandLineW());
}

int RunApplication()
{
    Application* app = Application::Current();
    return app ? app->Run() : 1;
}

bool CanShowWindows()
{
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace fx
