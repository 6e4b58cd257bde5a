#include "settings/LanguageSetting.h"

#include "platform/Handles.h"

namespace {

// A key of HKEY_LOCAL_MACHINE on this machine, with the root handle it was
// opened from. Members close in reverse order: the key, then the root.
struct MachineKey {
    platform::RegKey root;
    platform::RegKey key;
    LONG error = ERROR_SUCCESS; // why the key is not open

    explicit operator bool() const { return static_cast<bool>(key); }
};

MachineKey OpenMachineKey(RegistryView view, const std::wstring& keyPath, REGSAM access)
{
    if (view == RegistryView::Bits32)
        access |= KEY_WOW64_32KEY;
    MachineKey opened;
    opened.error = RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, opened.root.Receive());
    if (opened.error == ERROR_SUCCESS)
        opened.error = RegOpenKeyExW(opened.root.Get(), keyPath.c_str(), 0, access, opened.key.Receive());
    return opened;
}

} // namespace

std::wstring_view ViewName(RegistryView view) { return view == RegistryView::Native ? L"64-bit view" : L"32-bit view"; }

StoredLanguage ReadStoredLanguage(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName)
{
    StoredLanguage stored;
    const MachineKey opened = OpenMachineKey(view, keyPath, KEY_QUERY_VALUE);
    // A key that refuses the query is there all the same.
    stored.hasKey = opened || opened.error != ERROR_FILE_NOT_FOUND;
    if (!opened) {
        stored.read = HRESULT_FROM_WIN32(opened.error);
        return stored;
    }

    wchar_t buffer[512];
    DWORD bytes = sizeof(buffer);
    const LONG error = RegQueryValueExW(opened.key.Get(), valueName.c_str(), nullptr, &stored.type,
                                        reinterpret_cast<BYTE*>(buffer), &bytes);
    stored.read = HRESULT_FROM_WIN32(error);
    if (error != ERROR_SUCCESS)
        return stored;
    // The data is taken as text whatever its type, up to its first NUL and
    // never past the bytes the query returned.
    const std::wstring_view data(buffer, bytes / sizeof(wchar_t));
    stored.text = data.substr(0, data.find(L'\0'));
    return stored;
}

bool IsProductInstalled()
{
    for (const RegistryView view : RegistryViews) {
        if (ReadStoredLanguage(view, std::wstring(LanguageKeyPath), std::wstring(LanguageValueName)).hasKey)
            return true;
    }
    return false;
}

std::wstring ReadLanguageCode(const std::wstring& keyPath, const std::wstring& valueName)
{
    for (const RegistryView view : RegistryViews) {
        const StoredLanguage stored = ReadStoredLanguage(view, keyPath, valueName);
        if (stored.hasKey)
            return stored.read == S_OK ? stored.text : std::wstring();
    }
    return {};
}

HRESULT WriteLanguageCode(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName,
                          const std::wstring& code)
{
    const MachineKey opened = OpenMachineKey(view, keyPath, KEY_SET_VALUE);
    if (!opened)
        return HRESULT_FROM_WIN32(opened.error);

    // REG_SZ data carries its terminating NUL, as the platform's contract for
    // the type asks: "en" is stored as the six bytes 65 00 6E 00 00 00.
    const DWORD bytes = static_cast<DWORD>((code.size() + 1) * sizeof(wchar_t));
    // Stored once: MinGW-w64's HRESULT_FROM_WIN32 is a macro that evaluates
    // its argument twice.
    const LSTATUS error = RegSetValueExW(opened.key.Get(), valueName.c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(code.c_str()), bytes);
    return HRESULT_FROM_WIN32(error);
}
