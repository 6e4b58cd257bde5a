// The object every run works on, and the language selection window: the 13
// languages with the stored one preselected; OK applies the choice to the
// registry and the shortcuts and quits.

#include "ui/ParloxDlg.h"

#include "app/ExitStatus.h"
#include "app/ParloxApp.h"
#include "framework/MachineLock.h"
#include "framework/Text.h"
#include "lang/Satellite.h"
#include "res/resource.h"
#include "settings/LanguageSetting.h"

#include <windowsx.h>

#include <utility>

CParloxDlg::CParloxDlg()
    : fx::Dialog(IDD_PARLOX_DIALOG), m_strKeyPath(L"Software\\Tessaro"), m_strValueName(L"LANGCODE")
{
    for (const LanguageEntry& row : LanguageTable)
        m_strCodes[static_cast<size_t>(row.listIndex)] = fx::LoadText(nullptr, row.codeId);
    for (size_t i = 0; i < ToolTable.size(); ++i)
        m_strToolTargets[i] = ToolTable[i].targetName;
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

BOOL CParloxDlg::OnInitDialog()
{
    fx::Dialog::OnInitDialog();

    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    SetWindowTextW(GetSafeHwnd(), SatelliteText(CParloxApp::m_hLangRes, IDS_SAT_TITLE).c_str());
    if (HWND prompt = GetDlgItem(IDC_STATIC))
        SetWindowTextW(prompt, SatelliteText(CParloxApp::m_hLangRes, IDS_SAT_PROMPT).c_str());

    FillLanguageList();
    return TRUE; // focus goes to the first tab stop, the OK button
}

void CParloxDlg::FillLanguageList()
{
    HWND list = GetDlgItem(IDC_LANGUAGE_LIST);
    if (list == nullptr)
        return;

    for (const LanguageEntry* row : LanguagesInListOrder()) {
        ComboBox_AddString(list, fx::LoadText(nullptr, row->displayNameId).c_str());
        const int index = ComboBox_GetCount(list) - 1;
        ComboBox_SetItemData(list, index, &m_strCodes[static_cast<size_t>(row->listIndex)]);
    }

    // The stored code is compared exactly: "DE", " de" or "de-DE" leave
    // English selected, as does a missing value.
    const std::wstring stored = ReadLanguageCode(m_strKeyPath, m_strValueName);
    ComboBox_SetCurSel(list, 0);
    for (int i = 0; i < ComboBox_GetCount(list); ++i) {
        const LRESULT data = ComboBox_GetItemData(list, i);
        if (data == CB_ERR || data == 0)
            continue;
        if (*reinterpret_cast<const std::wstring*>(data) == stored) {
            ComboBox_SetCurSel(list, i);
            break;
        }
    }
}

ExitStatus CParloxDlg::ApplyLanguage(const std::wstring& code)
{
    m_log.Add(L"code: " + code);

    // Two runs at once would each rename what the other has just loaded and
    // save it again under its old name; the second waits for the first.
    const fx::MachineLock lock(L"Veltrano.Parlox.Relabel", m_lockTimeoutMs);
    if (!lock.IsHeld()) {
        m_log.Add(lock.Waited() ? L"another Parlox run did not finish in time: nothing changed"
                                : L"the lock against overlapping runs could not be made: nothing changed");
        return StatusFailed;
    }
    if (lock.Waited())
        m_log.Add(L"waited for another Parlox run to finish");

    // A view without TessaroCAD's key is a view no TessaroCAD build reads (a
    // machine with the 64-bit build alone has none in the 32-bit view): it
    // neither takes the code nor fails the run.
    bool stored = false;
    bool refused = false;
    for (const auto& [view, name] : {std::pair{RegistryView::Native, L"registry, 64-bit view: "},
                                     std::pair{RegistryView::Bits32, L"registry, 32-bit view: "}}) {
        const LONG error = WriteLanguageCode(view, m_strKeyPath, m_strValueName, code);
        if (error == ERROR_SUCCESS) {
            stored = true;
            m_log.Add(std::wstring(name) + L"stored");
        } else if (error == ERROR_FILE_NOT_FOUND) {
            m_log.Add(std::wstring(name) + L"key missing, nothing stored");
        } else {
            refused = true;
            m_log.Add(std::wstring(name) + L"write failed: " + ErrorText(static_cast<DWORD>(error)));
        }
    }

    RelabelShortcuts(code);
    return stored && !refused ? StatusApplied : StatusFailed;
}

void CParloxDlg::OnBnClickedOk()
{
    ExitStatus status = StatusApplied;
    if (HWND list = GetDlgItem(IDC_LANGUAGE_LIST)) {
        const int selected = ComboBox_GetCurSel(list);
        const LRESULT data = selected == CB_ERR ? CB_ERR : ComboBox_GetItemData(list, selected);
        if (data != CB_ERR && data != 0) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            status = ApplyLanguage(*reinterpret_cast<const std::wstring*>(data));
        }
    }
    // The quit request ends the modal loop and carries the exit status.
    PostQuitMessage(status);
}

void CParloxDlg::OnPaint()
{
    // Only reached while minimised: otherwise the dialog manager paints.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    SendMessageW(GetSafeHwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(GetSafeHwnd(), &rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(GetSafeHwnd(), &ps);
}

bool CParloxDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (message) {
    case WM_PAINT:
        if (!IsIconic(GetSafeHwnd()))
            return false;
        OnPaint();
        result = TRUE;
        return true;
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<INT_PTR>(OnQueryDragIcon());
        return true;
    case WM_COMMAND:
        // OK, or Enter on the list: OK is the default button.
        if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
            OnBnClickedOk();
            result = TRUE;
            return true;
        }
        break;
    }
    return fx::Dialog::OnMessage(message, wParam, lParam, result);
}
