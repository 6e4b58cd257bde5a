#include "app/RunLog.h"

#include "framework/Handles.h"
#include "version.h"

#include <cwchar>

namespace {

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::wstring ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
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

    wchar_t when[32];
    swprintf(when, 32, L"%04u-%02u-%02u %02u:%02u:%02u", m_started.wYear, m_started.wMonth, m_started.wDay,
             m_started.wHour, m_started.wMinute, m_started.wSecond);
    std::wstring text = std::wstring(when) + L" Parlox " L"" PARLOX_VERSION_TEXT L" on " + ComputerName() + L": " +
                        GetCommandLineW() + L"\r\n";
    for (const std::wstring& line : m_lines)
        text += L"  " + line + L"\r\n";
    text += L"  exit status: " + std::to_wstring(exitStatus) + L"\r\n";

    // Appending writes at the end whatever another run wrote meanwhile.
    const fx::FileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    LARGE_INTEGER size{};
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
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return (text.empty() ? L"" : text + L" ") + L"(error " + std::to_wstring(error) + L")";
}

std::wstring ResultText(HRESULT result)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}
