#include "app/ParloxApp.h"

#include "app/PRXCommandLineInfo.h"
#include "framework/Text.h"
#include "lang/LanguageTable.h"
#include "lang/Satellite.h"
#include "res/resource.h"
#include "settings/LanguageSetting.h"
#include "ui/ParloxDlg.h"

#include <commctrl.h>
#include <objbase.h>

HMODULE CParloxApp::m_hLangRes = nullptr;

CParloxApp::CParloxApp() { m_dwRestartManagerSupportFlags = RestartSupport; }

bool CParloxApp::InitInstance()
{
    PRXCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);

    // The window speaks the language of the user's locale where Parlox has it.
    const std::wstring satelliteName(SelectUiLanguage(GetUserDefaultLCID()).satelliteName);
    m_hLangRes = LoadSatellite(satelliteName);

    if (!IsProductInstalled()) {
        if (!cmdInfo.m_bLangCode) {
            const std::wstring text = SatelliteText(m_hLangRes, IDS_SAT_NOT_INSTALLED);
            const std::wstring caption = SatelliteText(m_hLangRes, IDS_SAT_NOT_INSTALLED_CAPTION);
            MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
        }
        // In a dialog run the pending request closes the window as soon as it
        // exists; a silent run never reads it and applies the code anyway.
        PostQuitMessage(1);
    }

    // The shortcut objects of the relabel run live in this apartment until
    // the process ends.
    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    fx::Application::InitInstance();

    CParloxDlg dlg;
    if (cmdInfo.m_bLangCode)
        SetExitCode(RunSilent(cmdInfo.m_strLangCode, dlg));
    else
        dlg.DoModal();
    return false;
}

int CParloxApp::RunSilent(const std::wstring& argument, CParloxDlg& dlg)
{
    if (FindLanguage(argument) == nullptr)
        return SilentUnknownCode;

    // The argument matched a code ignoring case, so lower-cased it is that code.
    const std::wstring code = fx::ToLower(argument);
    const bool native = WriteLanguageCode(RegistryView::Native, dlg.m_strKeyPath, dlg.m_strValueName, code);
    const bool bits32 = WriteLanguageCode(RegistryView::Bits32, dlg.m_strKeyPath, dlg.m_strValueName, code);
    dlg.RelabelShortcuts(code);
    return native && bits32 ? SilentApplied : SilentWriteFailed;
}
