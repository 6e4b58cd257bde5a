// The language selection window: the 13 languages, the stored one preselected;
// OK applies the choice to the registry and the shortcuts and quits.

#include "app/ParloxApp.h"
#include "framework/Text.h"
#include "lang/Satellite.h"
#include "res/resource.h"
#include "settings/LanguageSetting.h"
#include "ui/ParloxDlg.h"

#include <windowsx.h>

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

void CParloxDlg::OnBnClickedOk()
{
    int exitCode = 0;
    if (HWND list = GetDlgItem(IDC_LANGUAGE_LIST)) {
        const int selected = ComboBox_GetCurSel(list);
        const LRESULT data = selected == CB_ERR ? CB_ERR : ComboBox_GetItemData(list, selected);
        if (data != CB_ERR && data != 0) {
            const std::wstring code = *reinterpret_cast<const std::wstring*>(data);
            const bool native = WriteLanguageCode(RegistryView::Native, m_strKeyPath, m_strValueName, code);
            const bool bits32 = WriteLanguageCode(RegistryView::Bits32, m_strKeyPath, m_strValueName, code);
            RelabelShortcuts(code);
            // A write that did not take is not reported as success.
            if (!native || !bits32)
                exitCode = 1;
        }
    }
    // The quit request ends the modal loop; its code is the exit status.
    PostQuitMessage(exitCode);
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
    case WM_SYSCOMMAND:
        // Every system command keeps its default processing.
        return false;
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
        if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
            OnBnClickedOk();
            result = TRUE;
            return true;
        }
        break;
    }
    return fx::Dialog::OnMessage(message, wParam, lParam, result);
}
