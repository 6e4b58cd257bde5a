#pragma once
// Parlox's command line: the last argument, unless it is a switch, is the
// language code and selects a silent run. A switch /log:FILE (or -log:FILE)
// anywhere asks for an account of the run in FILE; every other argument is
// ignored.

#include "framework/CommandLineInfo.h"

#include <string>

class PRXCommandLineInfo : public fx::CommandLineInfo {
public:
    void ParseParam(const wchar_t* param, bool isSwitch, bool isLast) override;

    std::wstring m_strLangCode; // the argument exactly as given
    bool m_bLangCode = false;
    std::wstring m_strLogFile; // empty: no log
};
