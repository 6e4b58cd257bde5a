// The relabel run: the tool and edition passes over the product's Start-menu
// folders and the all-users desktop, in a fixed order.

#include "ui/ParloxDlg.h"

#include <shlobj.h>

void CParloxDlg::RelabelShortcuts(std::wstring code)
{
    const std::wstring& archiveAdmin = m_strToolTargets[0];
    bool programsDone = false;
    bool desktopDone = false;

    wchar_t programs[MAX_PATH];
    if (SHGetSpecialFolderPathW(GetSafeHwnd(), programs, CSIDL_COMMON_PROGRAMS, FALSE)) {
        const std::wstring folder64 = std::wstring(programs) + L"\\" + L"Veltrano\\TessaroCAD64\\";
        for (const std::wstring& tool : m_strToolTargets)
            RelabelToolShortcuts(folder64, tool, true, code);

        const std::wstring folder32 = std::wstring(programs) + L"\\" + L"Veltrano\\TessaroCAD\\";
        for (const std::wstring& tool : m_strToolTargets)
            RelabelToolShortcuts(folder32, tool, false, code);
        RelabelEditionShortcuts(folder32, code);
        programsDone = true;
    }

    wchar_t desktop[MAX_PATH];
    if (SHGetSpecialFolderPathW(GetSafeHwnd(), desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) {
        const std::wstring folder = std::wstring(desktop) + L"\\";
        RelabelToolShortcuts(folder, archiveAdmin, true, code);
        RelabelToolShortcuts(folder, archiveAdmin, false, code);
        desktopDone = true;
    }

    if (programsDone || desktopDone)
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
