#pragma once
// TessaroCAD's language setting: the REG_SZ value "LANGCODE" under
// HKEY_LOCAL_MACHINE\Software\Tessaro, in both registry views. The 64-bit
// build reads the 64-bit view, the 32-bit build the 32-bit view; a view
// without the key belongs to a build that is not installed. Every operation
// connects, opens the key, does one thing and closes again.

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

enum class RegistryView {
    Native, // the program's own, 64-bit view
    Bits32, // the 32-bit view (KEY_WOW64_32KEY)
};

constexpr std::array<RegistryView, 2> RegistryViews = {RegistryView::Native, RegistryView::Bits32};

// "64-bit view" or "32-bit view", as the log names them.
std::wstring_view ViewName(RegistryView view);

// Where the setting lives; the key's existence in a view is the installation
// of that view's build.
constexpr std::wstring_view LanguageKeyPath = L"Software\\Tessaro";
constexpr std::wstring_view LanguageValueName = L"LANGCODE";

// What one view holds.
struct StoredLanguage {
    bool hasKey = false;   // the view holds the key, readable or not
    HRESULT read = E_FAIL; // S_OK when the value was read
    DWORD type = REG_NONE;
    std::wstring text; // the value's text up to its first NUL

    // True when the value is `code` as Parlox stores it.
    bool Holds(std::wstring_view code) const { return read == S_OK && type == REG_SZ && text == code; }
};

// The value in one view. At most 1024 bytes of data are read; a longer
// value reads as a failure.
StoredLanguage ReadStoredLanguage(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName);

// True when either view holds TessaroCAD's key.
bool IsProductInstalled();

// The stored text of the 64-bit view, or of the 32-bit view when the 64-bit
// view holds no key; empty when nothing could be read.
std::wstring ReadLanguageCode(const std::wstring& keyPath, const std::wstring& valueName);

// Stores `code` as REG_SZ, terminating NUL included, in one view. The key is
// opened, never created. S_OK once stored; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when the view holds no key; any other failure when the view refused.
HRESULT WriteLanguageCode(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName,
                          const std::wstring& code);
