// The package's custom actions (ParloxAction.dll in its Binary table):
//
// CheckLangCode, immediate, after CostFinalize: a LANGCODE that Parlox would
// refuse fails the install before any file is copied; a good one, with the
// install folder, becomes the data of SwitchLanguage.
//
// SwitchLanguage, deferred and not impersonated (SYSTEM on Windows), after
// the files are in place: runs the installed Parlox.exe with the code, its
// log in the package's Logs folder, and writes each line Parlox prints (its
// result line among them) and its exit status into the installer's log.
// Parlox's 0 and 1605 (no TessaroCAD on the machine) let the install go on;
// every other status fails it, and Windows Installer rolls the package back.

#include "lang/LanguageTable.h"
#include "platform/Text.h"
#include "run/ExitStatus.h"

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>
#include <string_view>

namespace {

// Between the code and the install folder in SwitchLanguage's data: no code
// that CheckLangCode passes holds it.
constexpr wchar_t DataSeparator = L'|';
// The log of every run from the package, beside the log the deployment
// scripts name: the folder is the package's, Administrators and SYSTEM alone.
constexpr std::wstring_view LogName = L"Logs\\parlox.log";
// Longer than Parlox's own wait for another run (300 s) and its work.
constexpr DWORD RunTimeoutMs = 15 * 60 * 1000;

// One line in the installer's log (msiexec /l*v), as an informational
// message. The text goes in as the record's field, not as its template, so
// that brackets in it (a code, a path) are never read as properties.
void Log(MSIHANDLE install, const std::wstring& line)
{
    const MSIHANDLE record = MsiCreateRecord(1);
    if (record == 0)
        return;
    MsiRecordSetStringW(record, 0, L"[1]");
    MsiRecordSetStringW(record, 1, line.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
}

std::wstring Property(MSIHANDLE install, const wchar_t* name)
{
    DWORD size = 0;
    wchar_t empty[1] = L"";
    if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA)
        return {};
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS)
        return {};
    value.resize(size);
    return value;
}

// Whether Parlox takes `code` from its command line: one of the 13 codes,
// "auto", or a language tag of a language and at least one more subtag,
// in any letter case (the same lookups Parlox makes).
bool TakenByParlox(std::wstring_view code) { return FindLanguageArgument(code).kind != LanguageArgument::Unknown; }

// A line from Parlox's output, without its line end, as UTF-16.
std::wstring OutputLine(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const int length = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), length);
    return text;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        if (read != nullptr)
            CloseHandle(read);
        if (write != nullptr)
            CloseHandle(write);
    }
};

// Runs `commandLine`, each line of its standard output into the installer's
// log as it comes. Gives its exit status, or nothing when it did not start or
// did not end in time (killed, said in the log).
bool RunLogged(MSIHANDLE install, std::wstring commandLine, DWORD& status)
{
    Pipe pipe;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0) || !SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0)) {
        Log(install, L"Parlox: no pipe for its output: " + platform::Decimal(GetLastError()));
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = pipe.write;
    startup.hStdError = pipe.write;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        Log(install, L"Parlox: cannot start " + commandLine + L": error " + platform::Decimal(GetLastError()));
        return false;
    }
    CloseHandle(process.hThread);
    // Only the child holds the writing end now: the reads end with its output.
    CloseHandle(pipe.write);
    pipe.write = nullptr;

    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe.read, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            Log(install, L"Parlox: " + OutputLine(pending.substr(0, end)));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty())
        Log(install, L"Parlox: " + OutputLine(pending));

    bool ended = WaitForSingleObject(process.hProcess, RunTimeoutMs) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, StatusFailed);
        Log(install, L"Parlox: did not end within " + platform::Decimal(RunTimeoutMs / 60000) + L" minutes: stopped");
    }
    ended = ended && GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return ended;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckLangCode(MSIHANDLE install)
{
    const std::wstring code = Property(install, L"LANGCODE");
    if (code.empty()) {
        Log(install, L"Parlox: no LANGCODE: the language is left as it is");
        return ERROR_SUCCESS;
    }
    if (!TakenByParlox(code)) {
        Log(install, L"Parlox: LANGCODE \"" + code +
                         L"\" is none of the 13 codes, nor auto, nor a language tag: nothing installed");
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring folder = Property(install, L"INSTALLDIR");
    if (folder.empty()) {
        Log(install, L"Parlox: the install folder is unknown");
        return ERROR_INSTALL_FAILURE;
    }
    MsiSetPropertyW(install, L"SwitchLanguage", (code + DataSeparator + folder).c_str());
    Log(install, L"Parlox: LANGCODE " + code + L" is switched to once the files are in place");
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall SwitchLanguage(MSIHANDLE install)
{
    const std::wstring data = Property(install, L"CustomActionData");
    const size_t separator = data.find(DataSeparator);
    if (separator == std::wstring::npos || separator == 0) {
        Log(install, L"Parlox: no code and folder in the action's data: \"" + data + L"\"");
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring code = data.substr(0, separator);
    std::wstring folder = data.substr(separator + 1);
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    const std::wstring commandLine = L"\"" + folder + L"Parlox.exe\" " + code + L" \"/log:" + folder +
                                     std::wstring(LogName) + L"\"";
    Log(install, L"Parlox: running " + commandLine);

    DWORD status = 0;
    if (!RunLogged(install, commandLine, status)) {
        Log(install, L"Parlox: no exit status: the install fails");
        return ERROR_INSTALL_FAILURE;
    }
    switch (status) {
    case StatusSuccess:
        Log(install, L"Parlox: exit status 0: the machine is switched to " + code);
        return ERROR_SUCCESS;
    case StatusNotInstalled:
        Log(install, L"Parlox: exit status 1605: TessaroCAD is not installed, nothing to switch; the install goes on");
        return ERROR_SUCCESS;
    default:
        Log(install, L"Parlox: exit status " + platform::Decimal(status) + L": the install fails and is rolled back");
        return ERROR_INSTALL_FAILURE;
    }
}
