#include "platform/RunLog.h"

#include "platform/AccessList.h"
#include "platform/Error.h"
#include "platform/FileEntry.h"
#include "platform/FolderWalk.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <vector>

namespace platform {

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
        const DWORD size =
            ExpandEnvironmentStringsW(given.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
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
    if (!IsPlainFileWithOneName(info.dwFileAttributes, info.nNumberOfLinks))
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    return S_OK;
}

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

// Characters that break, hide or reorder a line, or that viewers do not show:
// the format characters (Unicode's category Cf: the bidirectional controls,
// zero-width characters, the byte-order mark, tags, ...), as Unicode 15
// lists them, beside the control characters, the line and paragraph
// separators and lone surrogates, which Escape tests apart.
constexpr struct {
    char32_t first, last;
} FormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool IsEscaped(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF))
        return true;
    for (const auto& range : FormatCharacters) {
        if (c >= range.first && c <= range.last)
            return true;
    }
    return false;
}

// "<U+000A>", "<U+E0041>": the code point in upper-case hexadecimal, four
// digits at least.
std::wstring EscapeOf(char32_t c) { return L"<U+" + Hex(static_cast<unsigned long>(c), 4) + L">"; }

// `text` begins with "<U+" (or "<u+"), the opening of an escape.
bool OpensEscape(std::wstring_view text)
{
    return text.size() >= 3 && text[0] == L'<' && (text[1] == L'U' || text[1] == L'u') && text[2] == L'+';
}

// `text` begins with "result:" in any letter case, as a result line does.
bool OpensResult(std::wstring_view text)
{
    constexpr std::wstring_view Result = L"result:";
    if (text.size() < Result.size())
        return false;
    for (size_t i = 0; i < Result.size(); ++i) {
        const wchar_t c = text[i] >= L'A' && text[i] <= L'Z' ? static_cast<wchar_t>(text[i] - L'A' + L'a') : text[i];
        if (c != Result[i])
            return false;
    }
    return true;
}

// How long a run waits for the log in all, the open and the lines' lock
// together: a reader that holds the log must never stretch a run by more.
constexpr ULONGLONG LogWaitBudgetMs = 5000;

// A range far past the end of any log, locked while a line is written, so
// that the runs that share a log write and, where a write falls short, cut
// back one at a time.
constexpr DWORD LockOffsetHigh = 0x7FFFFFF0;

} // namespace

HRESULT RunLog::Open(std::wstring_view path)
{
    m_file.Reset();
    m_path.clear();
    m_others.clear();
    m_lineStarted = false;
    m_incomplete = false;
    m_unlocked = false;
    m_waitEnd = GetTickCount64() + LogWaitBudgetMs;
    const std::wstring full = FullPath(path);
    if (path.empty() || full.empty())
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);

    // Every folder on the way is opened from the root down without following
    // a link and held until the file is open, and the file is opened in the
    // last one: a link, junction or mount point anywhere on the way refuses
    // the log, and none can be swapped in meanwhile.
    const RelativeOpener& opener = Opener();
    std::vector<FileHandle> folders;
    const std::wstring name = NameOf(full);
    // A path that is all root ("\\server\share") names no file either.
    if (name.empty() || RootLength(full) == full.size())
        return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
    const HRESULT walked = WalkFromRoot(FolderOf(full), 0, folders);
    if (FAILED(walked))
        return walked;
    const HANDLE parent = folders.back().Get();

    // A file Parlox makes is Administrators' and SYSTEM's alone: nobody else
    // can read it, or hold it open and so stop or slow a run.
    const SecurityFromText adminsOnly(AdminsOnlyFile);
    const SecurityFromText adminsOnlyNoOwner(AdminsOnlyFileNoOwner);
    if (adminsOnly.Descriptor() == nullptr || adminsOnlyNoOwner.Descriptor() == nullptr)
        return LastError();

    // A new file gets its byte-order mark while nobody else may open it, so
    // that a run creating the file at the same moment as another cannot
    // write before it. A file another process holds without sharing it is
    // tried again within the run's budget for the log, then refused.
    for (;;) {
        // Reading the end and cutting a short write back need more than
        // appending; a file that grants appending alone is still a log.
        FileHandle file;
        HRESULT hr = opener.Open(
            parent, name, FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
            FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
        if (hr == E_ACCESSDENIED)
            hr = opener.Open(parent, name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
        if (hr == E_ACCESSDENIED)
            hr = opener.Open(parent, name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
        if (SUCCEEDED(hr)) {
            const HRESULT checked = CheckPlainFile(file.Get());
            if (FAILED(checked))
                return checked;
            // One that others may read or hold is used all the same (an
            // administrator chose it), and the run's first line says so.
            m_others = platform::OthersLetIn(file.Get(), Letting::AnyAccess);
            m_file = std::move(file);
            m_path = full;
            m_source = L' ' + ComputerName() + L' ' + Decimal(GetCurrentProcessId()) + L' ';
            return S_OK;
        }
        if (hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) {
            if (GetTickCount64() >= m_waitEnd)
                return hr;
            Sleep(10);
            continue;
        }
        if (hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            return hr;

        FileHandle created;
        hr = opener.Open(parent, name, GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, created,
                         FILE_ATTRIBUTE_NORMAL, adminsOnly.Descriptor());
        if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_OWNER))
            hr = opener.Open(parent, name, GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, created,
                             FILE_ATTRIBUTE_NORMAL, adminsOnlyNoOwner.Descriptor());
        if (SUCCEEDED(hr)) {
            DWORD written = 0;
            if (!WriteFile(created.Get(), ByteOrderMark, 3, &written, nullptr) || written != 3)
                return LastError();
        } else if (hr != HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) && hr != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) {
            return hr;
        } else if (GetTickCount64() >= m_waitEnd) {
            // Made by another at every try, and gone again: within the budget too.
            return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
        }
    }
}

std::wstring RunLog::Escape(std::wstring_view text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const wchar_t c = text[at];
        char32_t point = c;
        // A pair of surrogates is one character; either of them alone is escaped.
        if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
            point = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
        if (IsEscaped(point)) {
            escaped += EscapeOf(point);
            at += point > 0xFFFF ? 1 : 0;
        } else if (OpensEscape(text.substr(at)) || (c == L':' && at >= 6 && OpensResult(text.substr(at - 6)))) {
            // A literal "<U+" would read as an escape, and "result:" in a
            // text as a result line's beginning.
            escaped += EscapeOf(c);
        } else {
            escaped += c;
            if (point > 0xFFFF)
                escaped += text[++at];
        }
    }
    return escaped;
}

std::wstring RunLog::EscapeField(std::wstring_view text)
{
    std::wstring escaped;
    for (const wchar_t c : Escape(text)) {
        if (c == L'"')
            escaped += EscapeOf(c);
        else
            escaped += c;
    }
    return L'"' + escaped + L'"';
}

bool RunLog::Add(std::wstring_view text) { return AddEscaped(Escape(text)); }

bool RunLog::AddEscaped(std::wstring_view text)
{
    if (!m_file)
        return true;

    // A holder of the range is waited for within the run's budget for the
    // log, a few seconds for all its lines together; once that is spent, a
    // line takes the range only where it is free at once, and the log says
    // so once, in the same write as the line that found it held.
    OVERLAPPED range{};
    range.OffsetHigh = LockOffsetHigh;
    bool locked = false;
    bool givenUp = false;
    for (;;) {
        locked = LockFileEx(m_file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range) != 0;
        if (locked || GetLastError() != ERROR_LOCK_VIOLATION || m_unlocked)
            break;
        if (GetTickCount64() >= m_waitEnd) {
            m_unlocked = givenUp = true;
            break;
        }
        Sleep(10);
    }

    const std::wstring start = Now() + m_source;
    std::wstring line;
    if (givenUp)
        line = start + L"another process held the log's lock beyond the run's wait for the log (" +
               Decimal(static_cast<unsigned long>(LogWaitBudgetMs / 1000)) +
               L" s in all): this line and the later ones are written without it\r\n";
    line += start;
    line += text;
    line += L"\r\n";
    std::string bytes = Utf8(line);

    LARGE_INTEGER end{};
    const bool sized = GetFileSizeEx(m_file.Get(), &end) != 0;
    // A run's first line begins a line of its own, even after a fragment
    // that an earlier run, cut short, left.
    if (!m_lineStarted && sized && end.QuadPart > 0) {
        char last[3] = {};
        OVERLAPPED at{};
        const LONGLONG from = end.QuadPart >= 3 ? end.QuadPart - 3 : 0;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD read = 0;
        if (ReadFile(m_file.Get(), last, 3, &read, &at) && read != 0 && last[read - 1] != '\n' &&
            !(end.QuadPart == 3 && read == 3 && std::string(last, 3) == ByteOrderMark))
            bytes.insert(0, "\r\n");
    }

    // The whole line, at the end, in one write; a write that fails or falls
    // short (a full disk) is cut back, so that no torn line stays.
    OVERLAPPED toEnd{};
    toEnd.Offset = 0xFFFFFFFF;
    toEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const bool whole = WriteFile(m_file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, &toEnd) &&
                       written == bytes.size();
    if (whole) {
        m_lineStarted = true;
    } else {
        m_incomplete = true;
        LARGE_INTEGER now{};
        // Only bytes of this write are ever cut: nothing came after them.
        if (sized && written != 0 && GetFileSizeEx(m_file.Get(), &now) && now.QuadPart == end.QuadPart + written) {
            FILE_END_OF_FILE_INFO info{};
            info.EndOfFile = end;
            SetFileInformationByHandle(m_file.Get(), FileEndOfFileInfo, &info, sizeof(info));
        }
    }
    if (locked)
        UnlockFileEx(m_file.Get(), 0, 1, 0, &range);
    return whole;
}

} // namespace platform
