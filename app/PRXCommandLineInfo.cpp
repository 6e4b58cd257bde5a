#include "app/PRXCommandLineInfo.h"

void PRXCommandLineInfo::ParseParam(const wchar_t* param, bool isSwitch, bool isLast)
{
    if (isLast && !isSwitch) {
        m_strLangCode = param;
        m_bLangCode = true;
    }
}
