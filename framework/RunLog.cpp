#include "framework/RunLog.h"

#include "framework/Error.h"
#include "framework/FolderEntries.h"
#include "framework/Text.h"

#include <vector>

namespace fx {

namespace {

std::wstring ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &length) ? std::wstring(name, length) : L"(unknown-computer)";
}

// "2026-12-16T19:47:14.123+01:00": now, in local time with its offset.
std::wstring Now()
{
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    SYSTEMTIME local;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    FILETIME utcTime;
    FILETIME localTime;
    SystemTimeToFileTime(&utc, &utcTime);
    SystemTimeToFileTime(&local, &localTime);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // Both times share their seconds and milliseconds, so the difference in
    // 100-ns ticks is whole minutes.
    const long long offset = (ticks(localTime) - ticks(utcTime)) / 600'000'000;
    const unsigned long minutes = static_cast<unsigned long>(offset < 0 ? -offset : offset);
    return Decimal(local.wYear, 4) + L'-' + Decimal(local.wMonth, 2) + L'-' + Decimal(local.wDay, 2) + L'T' +
           Decimal(local.wHour, 2) + L':' + Decimal(local.wMinute, 2) + L':' + Decimal(local.wSecond, 2) + L'.' +
           Decimal(local.wMilliseconds, 3) + (offset < 0 ? L'-' : L'+') + Decimal(minutes / 60, 2) + L':' +
           Decimal(minutes % 60, 2);
}

// `path` with its environment variables expanded, as a full path.
std::wstring FullPath(std::wstring_view path)
{
    const std::wstring given(path);
    std::vector<wchar_t> expanded(MAX_PATH);
    for (;;) {
        const DWORD size = ExpandEnvironmentStringsW(given.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (size == 0)
            return {};
        if (size <= expanded.size())
            break;
        expanded.resize(size);
    }
    std::vector<wchar_t> full(MAX_PATH);
    for (;;) {
        const DWORD size = GetFullPathNameW(expanded.data(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (size == 0)
            return {};
        if (size < full.size())
            return std::wstring(full.data(), size);
        full.resize(size);
    }
}

// S_OK for a file on a disk that has no other name and is no reparse point.
HRESULT CheckPlainFile(HANDLE file)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return LastError();
    if (!IsPlainFile(info.dwFileAttributes) || info.nNumberOfLinks != 1)
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    return S_OK;
}

} // namespace

HRESULT RunLog::Open(std::wstring_view path)
{
    m_file.Reset();
    m_path.clear();
    const std::wstring full = FullPath(path);
    if (path.empty() || full.empty())
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);

    // The file is opened where it is, never through a link. A new file gets
    // its byte-order mark while nobody else may open it, so that a run
    // creating the file at the same moment as another cannot write before it.
    for (int attempt = 0; attempt < 500; ++attempt) {
        FileHandle file(CreateFileW(full.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file) {
            const HRESULT checked = CheckPlainFile(file.Get());
            if (FAILED(checked))
                return checked;
            m_file = std::move(file);
            m_path = full;
            m_source = L' ' + ComputerName() + L' ' + Decimal(GetCurrentProcessId()) + L' ';
            return S_OK;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            Sleep(10);
            continue;
        }
        if (error != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(error);

        const FileHandle created(CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (created) {
            DWORD written = 0;
            if (!WriteFile(created.Get(), "\xEF\xBB\xBF", 3, &written, nullptr) || written != 3)
                return LastError();
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            return LastError();
        }
    }
    return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
}

void RunLog::Add(std::wstring_view text) const
{
    if (!m_file)
        return;
    std::wstring line = Now();
    line += m_source;
    line += text;
    line += L"\r\n";
    const std::string bytes = Utf8(line);
    DWORD written = 0;
    WriteFile(m_file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace fx
