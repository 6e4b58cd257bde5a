/*
 * Small text helpers: string resources read in place, ordinal case-blind comparisons, decimal and
 * hexadecimal digits from one builder, and UTF-8 conversion in two passes.
 */
#include "platform/Text.h"

namespace platform {

namespace {

// Takes the lowest digit first and puts each new one in front, then pads with zeros; do-while
// gives "0" for zero. Example: 255 in base 16, width 4: "F", "FF", then "00FF". A base above 16
// would index past the digit table.
std::wstring Digits(unsigned long value, unsigned base, size_t width)
{
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[value % base]);
        value /= base;
    } while (value != 0);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), L'0');
    return digits;
}

} // namespace

std::wstring LoadText(HMODULE module, UINT id)
{
    // A zero buffer size asks for a read-only pointer into the resource itself,
    // so a text of any length comes back whole.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(module ? module : GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr)
        return {};
    return std::wstring(text, static_cast<size_t>(length));
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    // Two empty views are equal without a call, since their data pointers may be null.
    if (a.empty())
        return true;
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view ending)
{
    return text.size() >= ending.size() && EqualsNoCase(text.substr(text.size() - ending.size()), ending);
}

std::wstring Decimal(unsigned long value, size_t width) { return Digits(value, 10, width); }

std::wstring Hex(unsigned long value, size_t width) { return Digits(value, 16, width); }

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The first pass, with no buffer, only measures the UTF-8 length; the second fills a string of
    // exactly that size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

} // namespace platform
