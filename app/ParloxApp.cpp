#include "app/ParloxApp.h"

#include "app/PRXCommandLineInfo.h"
#include "app/RunChoice.h"
#include "lang/DisplayLanguage.h"
#include "lang/LanguageTable.h"
#include "lang/Satellite.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/WindowStation.h"
#include "settings/LanguageSetting.h"
#include "ui/ParloxDlg.h"
#include "version.h"

#include <commctrl.h>

#include <map>
#include <optional>

CParloxApp::CParloxApp() { m_dwRestartManagerSupportFlags = RestartSupport; }

namespace {

// Loads the common controls (version 6, which the manifest names) and
// registers their window classes. Loaded by name, after the program has
// limited such loads to the system folder.
void InitCommonControls95()
{
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    if (controls == nullptr)
        return;
    using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto init = reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_WIN95_CLASSES};
    if (init != nullptr)
        init(&classes);
}

// What a registry view holds, as the result line says it: "-" without
// TessaroCAD's key, "?" where the value cannot be read, nothing where the
// key holds no value. As the run last read it (`read`); read here only where
// the run did not read it.
std::wstring ViewField(RegistryView view, const std::map<RegistryView, StoredLanguage>& read)
{
    const auto known = read.find(view);
    const StoredLanguage stored =
        known != read.end() ? known->second
                            : ReadStoredLanguage(view, std::wstring(LanguageKeyPath), std::wstring(LanguageValueName));
    if (!stored.hasKey)
        return L"-";
    if (stored.read == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return L"";
    if (stored.read != S_OK)
        return L"?";
    return ResultToken(stored.text);
}

// The result line on standard output too, where that is a file or a pipe
// (cmd.exe's "> r.txt", PowerShell capturing it): a detection script then
// prints it without reading the log. A console has no reader here, since
// Parlox has no console of its own.
void WriteStandardOutput(const std::wstring& line)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    const DWORD type = GetFileType(output);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE)
        return;
    const std::string bytes = platform::Utf8(line + L"\r\n");
    DWORD written = 0;
    WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

bool CParloxApp::InitInstance()
{
    PRXCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    const RunChoice choice = ChooseRunOf(cmdInfo, platform::CanShowWindows());
    m_result.mode = choice.ModeText();
    if (cmdInfo.m_bLangCode)
        m_result.code = ResultToken(cmdInfo.m_strLangCode);

    // The log is open before anything else happens, so that it tells all; a
    // log that was asked for and cannot be opened stops the run.
    platform::RunLog log;
    ExitStatus status = StatusLogFailed;
    const std::optional<RunChoice::Refusal>& refusal = choice.refusal;
    if (OpenLog(cmdInfo, log, choice.logFailureOnScreen)) {
        // A log others may read or hold is used as it is, and said so first.
        const std::wstring started =
            log.OthersLetIn().empty()
                ? L"Parlox " PARLOX_VERSION_TEXT L" started: "
                : L"Parlox " PARLOX_VERSION_TEXT L" started (in a log file not Administrators' and SYSTEM's alone, "
                  L"used as it is: " +
                      log.OthersLetIn() + L"): ";
        log.Add(started + CommandLine());
        if (!log.Path().empty())
            log.Add(L"log file: " + log.Path());

        for (const std::wstring& accepted : cmdInfo.m_accepted)
            log.Add(L"accepted, changes nothing: " + accepted +
                    L" (a run with a code is always silent and never restarts anything)");
        if (refusal)
            log.Add(refusal->logText);
        else
            status = ChooseRun(choice, cmdInfo, log);
    }
    // The command line is what is wrong first: 1639 whatever the log.
    if (refusal) {
        m_statusCause = std::wstring(refusal->cause);
        status = StatusBadCommandLine;
    }
    // The change is finished whatever became of its log; a run that would
    // have reported success reports the incomplete log instead. Checked
    // again after the status line, which may be the line that fails.
    const auto incomplete = [&] {
        if (log.Incomplete() && (status == StatusSuccess || status == StatusWouldChange)) {
            status = StatusFailed;
            m_statusCause = std::wstring(CauseLogIncomplete);
        }
    };
    incomplete();
    m_result.native = ViewField(RegistryView::Native, m_viewsRead);
    m_result.bits32 = ViewField(RegistryView::Bits32, m_viewsRead);
    const auto line = [&] { return ResultLine(m_result, status, ExitStatusMeaning(status, m_statusCause)); };
    log.AddEscaped(line());
    incomplete();
    WriteStandardOutput(line());
    SetExitCode(static_cast<int>(status));
    return false;
}

void CParloxApp::LoadWindowTexts(platform::RunLog* log) const
{
    if (m_hLangRes != nullptr)
        return;
    // The window speaks the language of the user's locale where Parlox has it.
    const std::wstring_view satellite = SelectUiLanguage(GetUserDefaultLCID()).satelliteName;
    const HRESULT loaded = LoadSatellite(satellite, m_hLangRes);
    if (FAILED(loaded) && log != nullptr)
        log->Add(L"window texts in English: " + std::wstring(satellite) + L".dll not loaded (" +
                 platform::ErrorText(loaded) + L")");
}

bool CParloxApp::OpenLog(const PRXCommandLineInfo& cmdInfo, platform::RunLog& log, bool onScreen) const
{
    if (!cmdInfo.m_strLogFile || (!cmdInfo.m_strLogFile->empty() && SUCCEEDED(log.Open(*cmdInfo.m_strLogFile))))
        return true;
    // msiexec's rule: a log that was asked for and cannot be written stops
    // the run before it changes anything. Only a window run says so on
    // screen; a silent one has only its status.
    if (onScreen) {
        LoadWindowTexts(nullptr);
        std::wstring text = SatelliteText(m_hLangRes, WindowText::LogFailed);
        if (const size_t at = text.find(L"%1"); at != std::wstring::npos)
            text.replace(at, 2, *cmdInfo.m_strLogFile);
        MessageBoxW(nullptr, text.c_str(), SatelliteText(m_hLangRes, WindowText::Title).c_str(), MB_OK | MB_ICONERROR);
    }
    return false;
}

ExitStatus CParloxApp::ChooseRun(const RunChoice& choice, const PRXCommandLineInfo& cmdInfo, platform::RunLog& log)
{
    // The command line is not refused: it asks for the usage, a run or check
    // of a code, or the window (one that asks for nothing is always refused).
    if (choice.mode == RunChoice::Mode::Usage)
        return ShowUsage(log);
    const DWORD lockTimeoutMs = cmdInfo.m_waitSeconds.value_or(PRXCommandLineInfo::DefaultWaitSeconds) * 1000;
    if (choice.mode == RunChoice::Mode::Window)
        return RunWindow(lockTimeoutMs, log);
    return RunSilent(choice, cmdInfo, lockTimeoutMs, log);
}

ExitStatus CParloxApp::ShowUsage(platform::RunLog& log)
{
    // Somebody can see it: the choice refused it otherwise.
    LoadWindowTexts(&log);
    MessageBoxW(nullptr, SatelliteText(m_hLangRes, WindowText::Usage).c_str(),
                SatelliteText(m_hLangRes, WindowText::Title).c_str(), MB_OK | MB_ICONINFORMATION);
    log.Add(L"usage text shown: nothing changed");
    m_statusCause = std::wstring(CauseUsageShown);
    return StatusSuccess;
}

const LanguageEntry& CParloxApp::MachineDisplayLanguage(platform::RunLog& log)
{
    // The machine's and not the user's: the same for every run on the
    // machine, whoever starts it (SYSTEM included).
    const DisplayLanguage found = FindDisplayLanguage();
    for (const std::wstring& line : found.passedOver)
        log.Add(L"auto: " + line + L": not taken");
    // A sort order Windows appends to a name ("es-ES_tradnl") is no part of
    // the language.
    const std::wstring name = found.name.substr(0, found.name.find(L'_'));
    const LanguageTagMatch match = FindLanguageTag(name, BareLanguage::Taken);
    const LanguageEntry& row = match.row != nullptr ? *match.row : LanguageTable[0];
    log.Add(L"auto: " + found.source + L" is \"" + found.name + L"\", which gives code " + std::wstring(row.code) +
            (match.ownLanguage ? L"" : L" (a language without a code of its own)"));
    return row;
}

ExitStatus CParloxApp::RunSilent(const RunChoice& choice, const PRXCommandLineInfo& cmdInfo, DWORD lockTimeoutMs,
                                 platform::RunLog& log)
{
    // The choice took only a code, "auto" or a tag.
    const std::wstring& argument = cmdInfo.m_strLangCode;
    const LanguageArgument& resolved = choice.language;
    const LanguageEntry* language = resolved.match.row;
    if (resolved.kind == LanguageArgument::Auto)
        language = &MachineDisplayLanguage(log);
    else if (resolved.kind == LanguageArgument::Tag)
        log.Add(L"language tag \"" + argument + L"\" gives code " + std::wstring(language->code) +
                (resolved.match.ownLanguage ? L"" : L" (a language without a code of its own)"));
    m_result.code = ResultToken(language->code);
    CParloxDlg dlg(log, m_hLangRes, lockTimeoutMs);
    if (!dlg.StartShell()) {
        TakeReport(dlg.LastRun());
        return dlg.LastRun().status;
    }
    const bool check = choice.mode == RunChoice::Mode::Check;
    if (check && cmdInfo.m_waitSeconds)
        log.Add(L"/wait: does not apply to a check, which never waits");
    // The row, and with it its own code whatever the argument's case.
    const ExitStatus status = check ? dlg.CheckLanguage(*language) : dlg.SwitchLanguage(*language);
    TakeReport(dlg.LastRun());
    return status;
}

void CParloxApp::TakeReport(const RunReport& report)
{
    m_statusCause = report.cause;
    m_result.counts = report.counts;
    m_viewsRead = report.views;
}

ExitStatus CParloxApp::RunWindow(DWORD lockTimeoutMs, platform::RunLog& log)
{
    // Somebody can answer it: the choice refused it otherwise.
    LoadWindowTexts(&log);
    if (!IsProductInstalled()) {
        MessageBoxW(nullptr, SatelliteText(m_hLangRes, WindowText::NotInstalled).c_str(),
                    SatelliteText(m_hLangRes, WindowText::NotInstalledCaption).c_str(), MB_OK);
        log.Add(L"TessaroCAD is not installed: nothing changed");
        return StatusNotInstalled;
    }

    RegisterForRestart();
    InitCommonControls95();
    CParloxDlg dlg(log, m_hLangRes, lockTimeoutMs);
    const INT_PTR result = dlg.DoModal();
    if (result == -1) {
        log.Add(L"the language window could not be made: " + platform::ErrorText(platform::LastError()));
        m_statusCause = std::wstring(CauseNoWindow);
        return StatusFailed;
    }
    if (result == StatusCancelled)
        log.Add(L"window cancelled: nothing changed");
    TakeReport(dlg.LastRun());
    return static_cast<ExitStatus>(result);
}
