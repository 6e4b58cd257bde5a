#include "app/ParloxApp.h"

#include "app/PRXCommandLineInfo.h"
#include "framework/Error.h"
#include "framework/Text.h"
#include "lang/LanguageTable.h"
#include "lang/Satellite.h"
#include "settings/LanguageSetting.h"
#include "ui/ParloxDlg.h"
#include "version.h"

#include <commctrl.h>
#include <objbase.h>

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

} // namespace

bool CParloxApp::InitInstance()
{
    PRXCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);

    // The log is open before anything else happens, so that it tells all; a
    // log that was asked for and cannot be opened stops the run.
    fx::RunLog log;
    ExitStatus status = StatusLogFailed;
    if (OpenLog(cmdInfo, log)) {
        log.Add(L"Parlox " PARLOX_VERSION_TEXT L" started: " + std::wstring(GetCommandLineW()));
        if (!log.Path().empty())
            log.Add(L"log file: " + log.Path());

        // The shell's shortcut objects live in this thread's apartment.
        CoInitialize(nullptr);
        status = ChooseRun(cmdInfo, log);
    }
    // The change is finished whatever became of its log; a run that would
    // have reported success reports the incomplete log instead. Checked
    // again after the status line, which may be the line that fails.
    const auto incomplete = [&] {
        if (log.Incomplete() && (status == StatusApplied || status == StatusWouldChange)) {
            status = StatusFailed;
            m_statusCause = std::wstring(CauseLogIncomplete);
        }
    };
    incomplete();
    log.Add(L"exit status: " + fx::Decimal(status) + L" (" +
            std::wstring(ExitStatusMeaning(status, cmdInfo.m_bCheck, m_statusCause)) + L")");
    incomplete();
    SetExitCode(static_cast<int>(status));
    return false;
}

void CParloxApp::LoadWindowTexts(const fx::RunLog* log) const
{
    if (m_hLangRes != nullptr)
        return;
    // The window speaks the language of the user's locale where Parlox has it.
    const std::wstring_view satellite = SelectUiLanguage(GetUserDefaultLCID()).satelliteName;
    const HRESULT loaded = LoadSatellite(satellite, m_hLangRes);
    if (FAILED(loaded) && log != nullptr)
        log->Add(L"window texts in English: " + std::wstring(satellite) + L".dll not loaded (" +
                 fx::ErrorText(loaded) + L")");
}

bool CParloxApp::OpenLog(const PRXCommandLineInfo& cmdInfo, fx::RunLog& log) const
{
    if (!cmdInfo.m_strLogFile || SUCCEEDED(log.Open(*cmdInfo.m_strLogFile)))
        return true;
    // msiexec's rule: a log that was asked for and cannot be written stops
    // the run before it changes anything. Only a window run says so on
    // screen; a silent one has only its status.
    if (!cmdInfo.m_bLangCode && !cmdInfo.m_bCheck && !cmdInfo.m_bQuiet && !cmdInfo.Refused() &&
        fx::CanShowWindows()) {
        LoadWindowTexts(nullptr);
        std::wstring text = SatelliteText(m_hLangRes, WindowText::LogFailed);
        if (const size_t at = text.find(L"%1"); at != std::wstring::npos)
            text.replace(at, 2, *cmdInfo.m_strLogFile);
        MessageBoxW(nullptr, text.c_str(), SatelliteText(m_hLangRes, WindowText::Title).c_str(),
                    MB_OK | MB_ICONERROR);
    }
    return false;
}

ExitStatus CParloxApp::ChooseRun(const PRXCommandLineInfo& cmdInfo, const fx::RunLog& log)
{
    for (const std::wstring& accepted : cmdInfo.m_accepted)
        log.Add(L"accepted, changes nothing: " + accepted +
                L" (a run with a code is always silent and never restarts anything)");

    // msiexec's rule: a command line with anything Parlox does not know is
    // refused whole, before anything changes. A mistyped switch or a stray
    // word could otherwise turn a check into a switch of the machine.
    if (cmdInfo.Refused()) {
        log.Add(L"refused argument: \"" + cmdInfo.m_strRefused + L"\" (" + cmdInfo.m_strRefusedWhy +
                L"): nothing changed");
        return StatusBadCommandLine;
    }
    if (cmdInfo.m_bHelp && cmdInfo.m_bCheck) {
        log.Add(L"/check shows no window, so no usage text either: nothing checked, nothing changed");
        return StatusBadCommandLine;
    }
    if (cmdInfo.m_bHelp)
        return ShowUsage(log);
    const DWORD lockTimeoutMs =
        cmdInfo.m_waitSeconds.value_or(PRXCommandLineInfo::DefaultWaitSeconds) * 1000;
    if (cmdInfo.m_bLangCode)
        return RunSilent(cmdInfo, lockTimeoutMs, log);
    if (cmdInfo.m_bCheck) {
        log.Add(L"/check needs a language code: nothing checked");
        return StatusBadCommandLine;
    }
    if (cmdInfo.m_bQuiet) {
        log.Add(L"a quiet switch asks for no window, and no language code was given: nothing shown, nothing "
                L"changed");
        return StatusBadCommandLine;
    }
    return RunWindow(lockTimeoutMs, log);
}

ExitStatus CParloxApp::ShowUsage(const fx::RunLog& log) const
{
    if (!fx::CanShowWindows()) {
        log.Add(L"usage text asked for where nobody can see it: nothing shown");
        return StatusBadCommandLine;
    }
    LoadWindowTexts(&log);
    MessageBoxW(nullptr, SatelliteText(m_hLangRes, WindowText::Usage).c_str(),
                SatelliteText(m_hLangRes, WindowText::Title).c_str(), MB_OK | MB_ICONINFORMATION);
    log.Add(L"usage text shown: nothing changed");
    return StatusApplied;
}

const LanguageEntry& CParloxApp::SystemUiLanguage(const fx::RunLog& log)
{
    // The language Windows itself shows, the machine's and not the user's:
    // the same for every run on the machine, whoever starts it.
    const LANGID language = GetSystemDefaultUILanguage();
    const LCID locale = MAKELCID(language, SORT_DEFAULT);
    const LanguageEntry& row = SelectUiLanguage(locale);
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
    if (LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) == 0)
        name[0] = L'\0';
    const bool own = !row.locales.empty() || PRIMARYLANGID(language) == LANG_ENGLISH;
    log.Add(L"auto: the system's UI language is 0x" + fx::Hex(language, 4) + L" (" +
            (name[0] != L'\0' ? std::wstring(name) : std::wstring(L"no name")) + L"), which gives code " +
            std::wstring(row.code) + (own ? L"" : L" (it has no code of its own)"));
    return row;
}

ExitStatus CParloxApp::RunSilent(const PRXCommandLineInfo& cmdInfo, DWORD lockTimeoutMs, const fx::RunLog& log)
{
    const std::wstring& argument = cmdInfo.m_strLangCode;
    const LanguageEntry* language = FindLanguage(argument);
    if (language == nullptr && fx::EqualsNoCase(argument, L"auto")) {
        language = &SystemUiLanguage(log);
    } else if (language == nullptr) {
        language = FindLanguageTag(argument);
        if (language != nullptr)
            log.Add(L"language tag \"" + argument + L"\" gives code " + std::wstring(language->code));
    }
    if (language == nullptr) {
        log.Add(L"\"" + argument + L"\" is none of the 13 codes: nothing changed");
        return StatusBadCommandLine;
    }
    // The row's own code, whatever the argument's case.
    CParloxDlg dlg(log, m_hLangRes);
    if (!cmdInfo.m_bCheck)
        dlg.SetLockTimeout(lockTimeoutMs);
    else if (cmdInfo.m_waitSeconds)
        log.Add(L"/wait: does not apply to a check, which never waits");
    const ExitStatus status = dlg.ApplyLanguage(std::wstring(language->code),
                                                cmdInfo.m_bCheck ? CParloxDlg::RunMode::Check : CParloxDlg::RunMode::Apply);
    m_statusCause = dlg.StatusCause();
    return status;
}

ExitStatus CParloxApp::RunWindow(DWORD lockTimeoutMs, const fx::RunLog& log)
{
    // Run as a service or as SYSTEM by a deployment engine, a window would
    // wait for a click that never comes until the engine kills the run.
    if (!fx::CanShowWindows()) {
        log.Add(L"the language window was asked for (no language code) where nobody can answer it: nothing shown");
        return StatusBadCommandLine;
    }
    LoadWindowTexts(&log);
    if (!IsProductInstalled()) {
        MessageBoxW(nullptr, SatelliteText(m_hLangRes, WindowText::NotInstalled).c_str(),
                    SatelliteText(m_hLangRes, WindowText::NotInstalledCaption).c_str(), MB_OK);
        log.Add(L"TessaroCAD is not installed: nothing changed");
        return StatusNotInstalled;
    }

    RegisterForRestart();
    InitCommonControls95();
    CParloxDlg dlg(log, m_hLangRes);
    dlg.SetLockTimeout(lockTimeoutMs);
    const INT_PTR result = dlg.DoModal();
    if (result == -1) {
        log.Add(L"the language window could not be made: " + fx::ErrorText(fx::LastError()));
        return StatusFailed;
    }
    if (result == StatusCancelled)
        log.Add(L"window cancelled: nothing changed");
    m_statusCause = dlg.StatusCause();
    return static_cast<ExitStatus>(result);
}
