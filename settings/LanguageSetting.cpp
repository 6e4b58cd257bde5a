#include "settings/LanguageSetting.h"

#include "framework/Handles.h"

#include <windows.h>

namespace {

// A key of HKEY_LOCAL_MACHINE on this machine, with the root handle it was
// opened from. Members close in reverse order: the key, then the root.
struct MachineKey {
    fx::RegKey root;
    fx::RegKey key;

    explicit operator bool() const { return static_cast<bool>(key); }
};

// `error` tells why the key is not open: ERROR_FILE_NOT_FOUND for a key that
// does not exist, ERROR_ACCESS_DENIED for one that refused the access.
MachineKey OpenMachineKey(const std::wstring& keyPath, REGSAM access, LONG* error = nullptr)
{
    MachineKey opened;
    LONG result = RegConnectRegistryW(nullptr, HKEY_LOCAL_MACHINE, opened.root.Receive());
    if (result == ERROR_SUCCESS)
        result = RegOpenKeyExW(opened.root.Get(), keyPath.c_str(), 0, access, opened.key.Receive());
    if (error != nullptr)
        *error = result;
    return opened;
}

} // namespace

bool IsProductInstalled()
{
    return static_cast<bool>(OpenMachineKey(L"SOFTWARE\\TESSARO", KEY_QUERY_VALUE));
}

std::wstring ReadLanguageCode(const std::wstring& keyPath, const std::wstring& valueName)
{
    const MachineKey opened = OpenMachineKey(keyPath, KEY_QUERY_VALUE);
    if (!opened)
        return {};

    // At most 1024 bytes of data are accepted; a longer value reads as empty.
    wchar_t buffer[1024];
    DWORD type = 0;
    DWORD bytes = 1024;
    if (RegQueryValueExW(opened.key.Get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
        ERROR_SUCCESS)
        return {};

    // The data is taken as text whatever its type, up to its first NUL and
    // never past the bytes the query returned.
    const std::wstring_view data(buffer, bytes / sizeof(wchar_t));
    return std::wstring(data.substr(0, data.find(L'\0')));
}

LONG WriteLanguageCode(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName,
                       const std::wstring& code)
{
    const REGSAM access = view == RegistryView::Bits32 ? KEY_WOW64_32KEY | KEY_SET_VALUE : KEY_SET_VALUE;
    LONG error = ERROR_SUCCESS;
    const MachineKey opened = OpenMachineKey(keyPath, access, &error);
    if (!opened)
        return error;

    // REG_SZ data carries its terminating NUL, as the platform's contract for
    // the type asks: "en" is stored as the six bytes 65 00 6E 00 00 00.
    const DWORD bytes = static_cast<DWORD>((code.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(opened.key.Get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(code.c_str()),
                          bytes);
}
