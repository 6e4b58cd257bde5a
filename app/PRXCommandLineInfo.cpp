#include "app/PRXCommandLineInfo.h"

#include "framework/Text.h"

#include <string_view>

void PRXCommandLineInfo::ParseParam(const wchar_t* param, bool isSwitch, bool isLast)
{
    constexpr std::wstring_view LogSwitch = L"log:";
    const std::wstring_view text = param;
    if (isSwitch && text.size() >= LogSwitch.size() && fx::EqualsNoCase(text.substr(0, LogSwitch.size()), LogSwitch))
        m_strLogFile = text.substr(LogSwitch.size());
    if (isLast && !isSwitch) {
        m_strLangCode = param;
        m_bLangCode = true;
    }
}
