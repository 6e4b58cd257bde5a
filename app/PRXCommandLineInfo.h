#pragma once
// Parlox's command line. Its own switches may stand anywhere, the last place
// included: /log:FILE asks for an account of the run in FILE, /check for a
// check that changes nothing, /? or /help for the usage text (each with "-"
// too, in any case). The last argument that is none of these is the
// language code and selects a silent run, unless it is another switch: that
// asks for the window, as no code does. Every other argument is ignored.

#include "framework/CommandLineInfo.h"

#include <optional>
#include <string>

class PRXCommandLineInfo : public fx::CommandLineInfo {
public:
    void ParseParam(const wchar_t* param, bool isSwitch, bool isLast) override;

    std::wstring m_strLangCode; // the argument exactly as given
    bool m_bLangCode = false;
    std::optional<std::wstring> m_strLogFile; // the path as given, possibly empty
    bool m_bCheck = false;
    bool m_bHelp = false;

private:
    // The last argument that is not one of Parlox's own switches so far.
    std::optional<std::wstring> m_last;
    bool m_lastIsSwitch = false;
};
