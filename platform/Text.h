#pragma once
// Small text helpers shared by every part of the program.

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// The string resource `id` of `module` (the program itself when null), or the
// empty text when the module has no such string.
std::wstring LoadText(HMODULE module, UINT id);

// Ordinal comparisons that ignore the case of letters, as the file system and
// the registry compare names.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool EndsWithNoCase(std::wstring_view text, std::wstring_view ending);

// `value` in decimal or upper-case hexadecimal, at least `width` digits. The C
// runtime's formatted output would bring a whole printf into the program.
std::wstring Decimal(unsigned long value, size_t width = 1);
std::wstring Hex(unsigned long value, size_t width = 1);

// `text` as UTF-8.
std::string Utf8(std::wstring_view text);

} // namespace platform
