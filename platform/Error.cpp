/*
 * Turns the last Win32 error into an HRESULT, and gives an HRESULT's system message followed by
 * its number in hex.
 */
#include "platform/Error.h"

#include "platform/Handles.h"
#include "platform/Text.h"

namespace platform {

HRESULT LastError()
{
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

std::wstring ErrorText(HRESULT result)
{
    LocalMemory<wchar_t*> message;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(message.Receive()), 0, nullptr);
    std::wstring text = length != 0 ? std::wstring(message.Get(), length) : std::wstring();
    // FormatMessageW's system texts end in a line break, which would otherwise split the log line.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // The number always has eight digits, so E_FAIL gives "(0x80004005)".
    const std::wstring number = L"(0x" + Hex(static_cast<unsigned long>(result), 8) + L")";
    return text.empty() ? number : text + L' ' + number;
}

} // namespace platform
