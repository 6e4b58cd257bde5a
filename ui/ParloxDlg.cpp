// The language selection window: the 13 languages with the stored one
// preselected; OK switches to the choice and ends the window with the run's
// status. The object's run is in ParloxRun.cpp, its passes under shortcuts/.

#include "ui/ParloxDlg.h"

#include "lang/Satellite.h"
#include "platform/Text.h"
#include "res/resource.h"
#include "settings/LanguageSetting.h"

#include <windowsx.h>

namespace {

// The window's timer that retries the lock while another run holds it.
constexpr UINT_PTR LockRetryTimer = 1;

} // namespace

CParloxDlg::CParloxDlg(platform::RunLog& log, HMODULE satellite, DWORD lockTimeoutMs)
    : framework::Dialog(IDD_PARLOX_DIALOG), m_log(log), m_hLangRes(satellite), m_strKeyPath(LanguageKeyPath),
      m_strValueName(LanguageValueName), m_lockTimeoutMs(lockTimeoutMs)
{
    for (const LanguageEntry& row : LanguageTable)
        m_strCodes[static_cast<size_t>(row.listIndex)] = platform::LoadText(nullptr, row.codeId);
    for (size_t i = 0; i < ToolTable.size(); ++i)
        m_strToolTargets[i] = ToolTable[i].targetName;
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

BOOL CParloxDlg::OnInitDialog()
{
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    SetWindowTextW(GetSafeHwnd(), SatelliteText(m_hLangRes, WindowText::Title).c_str());
    SetWindowTextW(GetDlgItem(IDC_PROMPT), SatelliteText(m_hLangRes, WindowText::Prompt).c_str());

    FillLanguageList();
    return TRUE; // focus goes to the first tab stop, the OK button
}

void CParloxDlg::FillLanguageList()
{
    HWND list = GetDlgItem(IDC_LANGUAGE_LIST);
    for (const LanguageEntry* row : LanguagesInListOrder()) {
        ComboBox_AddString(list, platform::LoadText(nullptr, row->displayNameId).c_str());
        const int index = ComboBox_GetCount(list) - 1;
        ComboBox_SetItemData(list, index, &m_strCodes[static_cast<size_t>(row->listIndex)]);
    }

    // The stored code is compared exactly: "DE", " de" or "de-DE" leave
    // English selected, as does a missing value.
    const std::wstring stored = ReadLanguageCode(m_strKeyPath, m_strValueName);
    ComboBox_SetCurSel(list, 0);
    for (int i = 0; i < ComboBox_GetCount(list); ++i) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the item data is the code's address, set above
        if (*reinterpret_cast<const std::wstring*>(ComboBox_GetItemData(list, i)) == stored) {
            ComboBox_SetCurSel(list, i);
            break;
        }
    }
}

void CParloxDlg::OnOK()
{
    if (m_wait)
        return;
    // The window needs the shell first here: its lock's folder and the
    // shortcut objects of the run.
    if (!StartShell()) {
        EndDialog(m_lastRun.status);
        return;
    }
    // The list always has a selection: FillLanguageList made one.
    HWND list = GetDlgItem(IDC_LANGUAGE_LIST);
    const int selected = ComboBox_GetCurSel(list);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the item data is the code's address
    const auto* code = reinterpret_cast<const std::wstring*>(ComboBox_GetItemData(list, selected));
    // Its place in m_strCodes is the row's place in the list.
    m_chosen = LanguagesInListOrder()[static_cast<size_t>(code - m_strCodes.data())];
    SwitchWhenFree();
}

void CParloxDlg::SwitchWhenFree()
{
    // The lock, once held, stays with the window's wait and SwitchLanguage
    // runs under it, so that no other run can come in between.
    if (!m_wait) {
        m_wait.emplace(RunMode::Switch, m_lockTimeoutMs);
        if (m_wait->Try() == RunLockWait::Step::Waiting) {
            m_log.Add(L"code chosen: " + std::wstring(m_chosen->code) +
                      L"; another Parlox run is under way: the window waits for it up to " +
                      platform::Decimal(m_lockTimeoutMs / 1000) + L" s");
            SetWindowTextW(GetDlgItem(IDC_PROMPT), platform::LoadText(nullptr, IDS_WAITING).c_str());
            EnableWindow(GetDlgItem(IDC_LANGUAGE_LIST), FALSE);
            SetFocus(GetDlgItem(IDCANCEL));
            EnableWindow(GetDlgItem(IDOK), FALSE);
            SetTimer(GetSafeHwnd(), LockRetryTimer, RunLockWait::PollMs, nullptr);
            return;
        }
    } else if (m_wait->Try() == RunLockWait::Step::Waiting) {
        return; // the timer tries again
    }
    KillTimer(GetSafeHwnd(), LockRetryTimer);
    // Held, or the wait is over: SwitchLanguage runs or says why not.
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    EndDialog(SwitchLanguage(*m_chosen));
}

bool CParloxDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    if (message == WM_TIMER && wParam == LockRetryTimer) {
        SwitchWhenFree();
        result = TRUE;
        return true;
    }
    return framework::Dialog::OnMessage(message, wParam, lParam, result);
}
