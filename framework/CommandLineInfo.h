#pragma once
// The command-line record: the application hands it every argument after the
// program name, one call each.

#include <windows.h>

namespace framework {

class CommandLineInfo {
public:
    virtual ~CommandLineInfo() = default;

    // `param` is the argument without its leading "-" or "/" when `isSwitch`;
    // `isLast` is set for the final argument only. The base records nothing.
    virtual void ParseParam(const wchar_t* param, bool isSwitch, bool isLast);

protected:
    // The argument ParseParam is called for, whole as written ("-x", "/x"),
    // for messages that must name it; valid during that call only.
    const wchar_t* CurrentArgument() const { return m_currentArgument; }

private:
    friend void ParseCommandLine(CommandLineInfo& info, const wchar_t* commandLine);
    const wchar_t* m_currentArgument = L"";
};

// Splits `commandLine` by the platform's rules (CommandLineToArgvW), drops the
// program name and calls info.ParseParam once per remaining argument, in order.
void ParseCommandLine(CommandLineInfo& info, const wchar_t* commandLine);

} // namespace framework
