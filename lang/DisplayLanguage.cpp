/*
 * Finds the display language by trying two registry list settings, then the system preferred UI
 * languages, then the install language, and records where the name came from. TakeSetting reads
 * one setting through FirstListedLanguage and checks its pack with IsInstalledUiLanguage. It then
 * either fills the result or adds a reason to passedOver, so the log shows each setting that was
 * skipped.
 */
#include "lang/DisplayLanguage.h"

#include "platform/Error.h"
#include "platform/Handles.h"
#include "platform/Text.h"

#include <windows.h>

#include <string_view>

namespace {

constexpr std::wstring_view PolicyKey = L"Software\\Policies\\Microsoft\\MUI\\Settings";
constexpr std::wstring_view WelcomeScreenKey = L".DEFAULT\\Control Panel\\Desktop";
constexpr std::wstring_view PreferredValue = L"PreferredUILanguages";

// The first language of a list value: REG_MULTI_SZ, or REG_SZ with the names
// parted by ";" as the policy's editor writes them. Empty when the value is
// missing, of another type, or holds no name.
std::wstring FirstListedLanguage(HKEY root, std::wstring_view keyPath, LONG& error)
{
    platform::RegKey key;
    // KEY_WOW64_64KEY reads the 64-bit view, so a 32-bit build sees the same key as the system.
    error = RegOpenKeyExW(root, std::wstring(keyPath).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Receive());
    if (error != ERROR_SUCCESS)
        return {};
    std::wstring data(64, L'\0');
    for (;;) {
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        error = RegQueryValueExW(key.Get(), std::wstring(PreferredValue).c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &bytes);
        // ERROR_MORE_DATA leaves the needed size in bytes, and the extra character covers an odd
        // byte count. Past 64 KiB the loop stops with that error kept, which TakeSetting logs as
        // unreadable.
        if (error == ERROR_MORE_DATA && bytes < 64 * 1024) {
            data.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        if (error != ERROR_SUCCESS)
            return {};
        if (type != REG_SZ && type != REG_MULTI_SZ) {
            error = ERROR_INVALID_DATA;
            return {};
        }
        data.resize(bytes / sizeof(wchar_t));
        break;
    }
    // The two-character view includes the NUL, so "de-DE;en-US" and a REG_MULTI_SZ "de-DE\0en-US"
    // both give "de-DE". With neither separator the whole text is taken, and a value that starts
    // with one gives an empty name.
    const size_t end = data.find_first_of(std::wstring_view(L"\0;", 2));
    return data.substr(0, end);
}

bool IsInstalledUiLanguage(const std::wstring& name)
{
    struct Search {
        const std::wstring* name;
        bool found;
    } search{&name, false};
    EnumUILanguagesW(
        [](LPWSTR listed, LONG_PTR param) -> BOOL {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the search passed below
            auto* s = reinterpret_cast<Search*>(param);
            s->found = platform::EqualsNoCase(listed, *s->name);
            // Returning FALSE stops the enumeration at the first match, so found stays true; with
            // no match it ends false.
            return !s->found;
        },
        MUI_LANGUAGE_NAME, reinterpret_cast<LONG_PTR>(&search));
    return search.found;
}

// Looks at one list setting: true when it gives the language, else a line
// for `passedOver` (nothing for a setting that is not made at all).
bool TakeSetting(HKEY root, std::wstring_view rootName, std::wstring_view keyPath, std::wstring_view what,
                 DisplayLanguage& found)
{
    LONG error = ERROR_SUCCESS;
    const std::wstring name = FirstListedLanguage(root, keyPath, error);
    const std::wstring where = std::wstring(what) + L" (" + std::wstring(rootName) + L"\\" + std::wstring(keyPath) +
                               L" " + std::wstring(PreferredValue) + L")";
    // This error comes both for a missing key and for a missing value.
    if (error == ERROR_FILE_NOT_FOUND)
        return false;
    if (error != ERROR_SUCCESS) {
        found.passedOver.push_back(where + L" cannot be read: " + platform::ErrorText(HRESULT_FROM_WIN32(error)));
        return false;
    }
    if (name.empty()) {
        found.passedOver.push_back(where + L" names no language");
        return false;
    }
    if (!IsInstalledUiLanguage(name)) {
        found.passedOver.push_back(where + L" names \"" + name + L"\", whose language pack is not installed");
        return false;
    }
    found.name = name;
    found.source = where;
    return true;
}

} // namespace

DisplayLanguage FindDisplayLanguage()
{
    DisplayLanguage found;
    // The welcome-screen setting is read only when the policy gives no language; lines for both go
    // into passedOver.
    if (TakeSetting(HKEY_LOCAL_MACHINE, L"HKLM", PolicyKey, L"the machine policy", found) ||
        TakeSetting(HKEY_USERS, L"HKEY_USERS", WelcomeScreenKey, L"the welcome screen's display language", found))
        return found;

    wchar_t names[256] = L"";
    ULONG count = 0;
    ULONG size = ARRAYSIZE(names);
    // names holds a NUL-separated list, and assigning it takes the first name. A failed call, such
    // as one whose list is longer than the buffer, falls through to the install language.
    if (GetSystemPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &size) && count > 0 && names[0] != L'\0') {
        found.name = names;
        found.source = L"the system preferred UI language";
        return found;
    }

    const LANGID language = GetSystemDefaultUILanguage();
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
    // When the LANGID has no locale name, the name stays empty while source still gives the
    // number.
    if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) == 0)
        name[0] = L'\0';
    found.name = name;
    found.source = L"the install language 0x" + platform::Hex(language, 4);
    return found;
}
