#pragma once
// The account of one run that `/log:FILE` asks for: what was stored where,
// every shortcut changed or left alone and why, and the exit status. Lines
// are kept in memory during the run and appended to the file in one piece
// at its end, so that the account of one run stays together even when two
// runs end at the same moment.

#include <windows.h>

#include <string>
#include <vector>

class RunLog {
public:
    RunLog(); // notes when the run began

    // One line of the account, in the order things happened.
    void Add(std::wstring line);

    // Appends the header, the lines and `exitStatus` to `path` in UTF-8; a
    // new file begins with a byte-order mark. Does nothing for an empty
    // path. A file that cannot be opened or written changes nothing else.
    void AppendTo(const std::wstring& path, int exitStatus) const;

private:
    SYSTEMTIME m_started{};
    std::vector<std::wstring> m_lines;
};

// "Access is denied. (error 5)": the platform's text for a Win32 error.
std::wstring ErrorText(DWORD error);

// "0x80070005": a COM result as administrators look it up.
std::wstring ResultText(HRESULT result);
