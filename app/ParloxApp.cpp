#include "app/ParloxApp.h"

#include "app/PRXCommandLineInfo.h"
#include "lang/LanguageTable.h"
#include "lang/Satellite.h"
#include "res/resource.h"
#include "settings/LanguageSetting.h"
#include "ui/ParloxDlg.h"

#include <commctrl.h>
#include <objbase.h>

HMODULE CParloxApp::m_hLangRes = nullptr;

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

    // The window speaks the language of the user's locale where Parlox has it.
    const std::wstring satelliteName(SelectUiLanguage(GetUserDefaultLCID()).satelliteName);
    m_hLangRes = LoadSatellite(satelliteName);

    const bool installed = IsProductInstalled();
    if (!installed) {
        if (!cmdInfo.m_bLangCode) {
            const std::wstring text = SatelliteText(m_hLangRes, IDS_SAT_NOT_INSTALLED);
            const std::wstring caption = SatelliteText(m_hLangRes, IDS_SAT_NOT_INSTALLED_CAPTION);
            MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
        }
        // In a dialog run the pending request closes the window as soon as it
        // exists; a silent run never reads it and applies the code anyway.
        PostQuitMessage(StatusFailed);
    }

    // The shortcut objects of the relabel run live in this apartment until
    // the process ends.
    CoInitialize(nullptr);
    // Only the window uses the common controls; a silent run does not load
    // them at all (under Wine that is a tenth of its start).
    if (!cmdInfo.m_bLangCode)
        InitCommonControls95();
    fx::Application::InitInstance();

    CParloxDlg dlg;
    int status = StatusApplied;
    if (cmdInfo.m_bLangCode) {
        status = RunSilent(cmdInfo.m_strLangCode, dlg);
    } else {
        // OK and a failed installation check end the window with a quit
        // request that carries the status; Cancel ends it with nothing changed.
        const fx::ModalEnd end = dlg.DoModal();
        if (!installed)
            dlg.m_log.Add(L"TessaroCAD is not installed: nothing changed");
        else if (!end.quitCode)
            dlg.m_log.Add(L"window cancelled: nothing changed");
        status = end.quitCode.value_or(StatusApplied);
    }
    dlg.m_log.AppendTo(cmdInfo.m_strLogFile, status);
    SetExitCode(status);
    return false;
}

ExitStatus CParloxApp::RunSilent(const std::wstring& argument, CParloxDlg& dlg)
{
    const LanguageEntry* language = FindLanguage(argument);
    if (language == nullptr) {
        dlg.m_log.Add(L"\"" + argument + L"\" is none of the 13 codes: nothing changed");
        return StatusUnknownCode;
    }

    // The row's own code, whatever the argument's case.
    return dlg.ApplyLanguage(std::wstring(language->code));
}
