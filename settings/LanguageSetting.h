#pragma once
// TessaroCAD's language setting: the REG_SZ value "LANGCODE" under
// HKEY_LOCAL_MACHINE\Software\Tessaro, kept in both registry views.
// Every operation connects, opens the key, does one thing and closes again.

#include <windows.h>

#include <string>

enum class RegistryView {
    Native, // the program's own, 64-bit view
    Bits32, // the 32-bit view (KEY_WOW64_32KEY)
};

// True when HKLM\SOFTWARE\TESSARO can be opened for query in the native view.
bool IsProductInstalled();

// The value's text up to its first NUL, read from the native view; the empty
// text when the key or value is missing, unreadable or over 1024 bytes.
std::wstring ReadLanguageCode(const std::wstring& keyPath, const std::wstring& valueName);

// Stores `code` as REG_SZ, terminating NUL included, in one view. The key is
// opened, never created. ERROR_SUCCESS when the value was stored;
// ERROR_FILE_NOT_FOUND when the view has no such key, which is a view no
// TessaroCAD build reads; any other error when the view refused the write.
LONG WriteLanguageCode(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName,
                       const std::wstring& code);
