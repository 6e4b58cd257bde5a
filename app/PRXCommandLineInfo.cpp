#include "app/PRXCommandLineInfo.h"

#include "platform/Text.h"

#include <string_view>

namespace {

// `text` begins with `prefix`, ignoring case; `rest` is what follows.
bool StartsNoCase(std::wstring_view text, std::wstring_view prefix, std::wstring_view& rest)
{
    if (text.size() < prefix.size() || !platform::EqualsNoCase(text.substr(0, prefix.size()), prefix))
        return false;
    rest = text.substr(prefix.size());
    return true;
}

// A whole number of seconds from 0 to `max`, in decimal digits only (no sign,
// no blank, no unit); nothing for anything else.
std::optional<unsigned long> Seconds(std::wstring_view text, unsigned long max)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    unsigned long value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

} // namespace

void PRXCommandLineInfo::Refuse(const wchar_t* why)
{
    if (Refused())
        return; // the first one is named
    m_strRefused = CurrentArgument();
    m_strRefusedWhy = why;
}

void PRXCommandLineInfo::ParseParam(const wchar_t* param, bool isSwitch, bool /*isLast*/)
{
    const std::wstring_view text = param;
    std::wstring_view rest;
    if (!isSwitch) {
        if (m_bLangCode)
            Refuse(L"a second argument besides the language code");
        else {
            m_strLangCode = text;
            m_bLangCode = true;
        }
    } else if (StartsNoCase(text, L"log:", rest)) {
        // The first log is kept and opened, so that the refusal is in it.
        if (m_strLogFile)
            Refuse(L"a second /log:");
        else
            m_strLogFile = rest;
        if (rest.empty())
            Refuse(L"/log: needs a file name");
    } else if (StartsNoCase(text, L"wait:", rest)) {
        const auto seconds = Seconds(rest, MaxWaitSeconds);
        if (m_waitSeconds)
            Refuse(L"a second /wait:");
        else if (!seconds)
            Refuse(L"/wait: takes a whole number of seconds from 0 to 3600");
        else
            m_waitSeconds = seconds;
    } else if (platform::EqualsNoCase(text, L"check")) {
        m_bCheck = true;
    } else if (text == L"?" || platform::EqualsNoCase(text, L"help")) {
        m_bHelp = true;
    } else if (platform::EqualsNoCase(text, L"quiet") || platform::EqualsNoCase(text, L"qn") ||
               platform::EqualsNoCase(text, L"q") || platform::EqualsNoCase(text, L"passive")) {
        m_bQuiet = true;
        m_accepted.emplace_back(CurrentArgument());
    } else if (platform::EqualsNoCase(text, L"norestart")) {
        m_accepted.emplace_back(CurrentArgument());
    } else {
        Refuse(L"a switch Parlox does not know");
    }
}
