#include "app/PRXCommandLineInfo.h"

#include "framework/Text.h"

#include <string_view>

void PRXCommandLineInfo::ParseParam(const wchar_t* param, bool isSwitch, bool isLast)
{
    constexpr std::wstring_view LogSwitch = L"log:";
    const std::wstring_view text = param;
    if (isSwitch && text.size() >= LogSwitch.size() && fx::EqualsNoCase(text.substr(0, LogSwitch.size()), LogSwitch))
        m_strLogFile = text.substr(LogSwitch.size());
    else if (isSwitch && fx::EqualsNoCase(text, L"check"))
        m_bCheck = true;
    else if (isSwitch && (text == L"?" || fx::EqualsNoCase(text, L"help")))
        m_bHelp = true;
    else {
        m_last = text;
        m_lastIsSwitch = isSwitch;
    }

    if (isLast && m_last && !m_lastIsSwitch) {
        m_strLangCode = *m_last;
        m_bLangCode = true;
    }
}
