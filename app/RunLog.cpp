/*
 * Collects one run's account in memory and writes it to the log file in a single append at the
 * end: a header with the start time, computer name and command line, the lines in order, then the
 * exit status. It also formats Win32 errors and COM results for those lines, using its own digit
 * writer rather than printf.
 */
#include "app/RunLog.h"

#include "framework/Handles.h"
#include "version.h"

namespace {

// `value` in base `base`, at least `width` digits. The C runtime's formatted
// output would bring a whole printf into the program for this.
std::wstring Digits(unsigned long value, unsigned base = 10, size_t width = 1)
{
    std::wstring digits;
    // A do-while writes at least one digit, so 0 gives "0"; e.g. Digits(7, 10, 2) makes "7", then
    // pads to "07".
    do {
        // Digits are taken lowest first and put in front; the table covers bases up to 16.
        digits.insert(digits.begin(), L"0123456789ABCDEF"[value % base]);
        value /= base;
    } while (value != 0);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), L'0');
    return digits;
}

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The first call only measures the UTF-8 size, the second fills the buffer; empty text returns
    // early because a zero length makes the conversion fail.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // In and out: on success it holds the name's length without the terminator.
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &length) ? std::wstring(name, length) : L"(unknown computer)";
}

} // namespace

RunLog::RunLog() { GetLocalTime(&m_started); }

void RunLog::Add(std::wstring line) { m_lines.push_back(std::move(line)); }

void RunLog::AppendTo(const std::wstring& path, int exitStatus) const
{
    if (path.empty())
        return;

    const SYSTEMTIME& t = m_started;
    const std::wstring when = Digits(t.wYear, 10, 4) + L'-' + Digits(t.wMonth, 10, 2) + L'-' + Digits(t.wDay, 10, 2) +
                              L' ' + Digits(t.wHour, 10, 2) + L':' + Digits(t.wMinute, 10, 2) + L':' +
                              Digits(t.wSecond, 10, 2);
    std::wstring text = when + L" Parlox " L"" PARLOX_VERSION_TEXT L" on " + ComputerName() + L": " +
                        GetCommandLineW() + L"\r\n";
    for (const std::wstring& line : m_lines)
        text += L"  " + line + L"\r\n";
    text += L"  exit status: " + Digits(static_cast<unsigned long>(exitStatus)) + L"\r\n";

    // Appending writes at the end whatever another run wrote meanwhile.
    const fx::FileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    LARGE_INTEGER size{};
    // The byte-order mark is written only when the size is read and is zero; a failed size read
    // writes none.
    std::string bytes = GetFileSizeEx(file.Get(), &size) && size.QuadPart == 0 ? "\xEF\xBB\xBF" : "";
    bytes += Utf8(text);
    DWORD written = 0;
    WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ErrorText(DWORD error)
{
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    std::wstring text = length ? std::wstring(message, length) : std::wstring();
    LocalFree(message);
    // System messages end in a line break and often a space; they are trimmed before "(error N)"
    // is appended.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return (text.empty() ? L"" : text + L" ") + L"(error " + Digits(error) + L")";
}

std::wstring ResultText(HRESULT result)
{
    // Eight hex digits, zero-padded: S_FALSE (1) gives "0x00000001".
    return L"0x" + Digits(static_cast<unsigned long>(result), 16, 8);
}
