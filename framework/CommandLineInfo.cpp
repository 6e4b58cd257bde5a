/*
 * Splits a command line into arguments and hands each one after the program name to a
 * CommandLineInfo, with any leading switch sign removed, while the whole argument stays readable
 * during each call.
 */
#include "framework/CommandLineInfo.h"

#include "platform/Handles.h"

#include <shellapi.h>

namespace framework {

void CommandLineInfo::ParseParam(const wchar_t*, bool, bool) {}

void ParseCommandLine(CommandLineInfo& info, const wchar_t* commandLine)
{
    int argc = 0;
    const platform::LocalMemory<LPWSTR*> args(CommandLineToArgvW(commandLine, &argc));
    if (!args)
        return;
    LPWSTR* argv = args.Get();
    for (int i = 1; i < argc; ++i) {
        const wchar_t* param = argv[i];
        const bool isSwitch = param[0] == L'-' || param[0] == L'/';
        info.m_currentArgument = param;
        info.ParseParam(isSwitch ? param + 1 : param, isSwitch, i + 1 == argc);
    }
    // Leaves CurrentArgument pointing at no argument once parsing ends.
    info.m_currentArgument = L"";
}

} // namespace framework
