// The relabel run: the tool and edition passes over the product's Start-menu
// folders and the all-users desktop, in a fixed order, and what every pass
// does to one shortcut: read it, point it elsewhere, rename it, and say so
// in the run's log.

#include "ui/ParloxDlg.h"

#include <shlobj.h>

// Writes as it goes, with the memo active for the whole run so each shortcut is read from its file
// once. The order is the 64-bit Start-menu folder, then the 32-bit one (tool passes before the
// edition pass), then the desktop for the archive-admin tool in both bitnesses.
void CParloxDlg::RelabelShortcuts(std::wstring code)
{
    // Begin must come before any pass reads a shortcut; End, after the last one, forgets every
    // reading.
    m_links.Begin();
    const std::wstring& archiveAdmin = m_strToolTargets[ArchiveAdminTool];
    bool programsDone = false;
    bool desktopDone = false;

    wchar_t programs[MAX_PATH];
    if (SHGetSpecialFolderPathW(GetSafeHwnd(), programs, CSIDL_COMMON_PROGRAMS, FALSE)) {
        const std::wstring folder64 = std::wstring(programs) + L"\\Veltrano\\TessaroCAD64\\";
        for (const std::wstring& tool : m_strToolTargets)
            RelabelToolShortcuts(folder64, tool, true, code);

        // The tool passes come first here: an edition-like name of a tool's
        // shortcut then already bears the tool's caption.
        const std::wstring folder32 = std::wstring(programs) + L"\\Veltrano\\TessaroCAD\\";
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

    // The shell is told once, after every pass, when either folder path was obtained.
    if (programsDone || desktopDone) {
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        m_log.Add(L"shell notified of the change");
    } else {
        m_log.Add(L"shell not notified: neither shortcut folder was found");
    }
    m_links.End();
}

HRESULT CParloxDlg::ReadShortcut(const std::wstring& linkPath, LinkTargetParts& parts)
{
    bool fromFile = false;
    const HRESULT hr = m_links.Read(linkPath, parts, fromFile);
    // fromFile is false for a remembered reading, so an unreadable shortcut is logged once per
    // run, however many passes meet it.
    if (hr != S_OK && fromFile)
        m_log.Add(L"left alone: " + linkPath + L": target unreadable or cut (" + ResultText(hr) + L")");
    return hr;
}

void CParloxDlg::RetargetShortcut(const std::wstring& linkPath, const std::wstring& oldPath,
                                  const std::wstring& newPath)
{
    if (newPath == oldPath)
        return;
    // Writes at once; on success the memo takes the new path, so later passes see the shortcut as
    // re-targeted without reading it again.
    const HRESULT hr = RetargetLink(linkPath, newPath);
    if (hr == S_OK) {
        m_links.Retargeted(linkPath, newPath);
        m_log.Add(L"re-targeted: " + linkPath + L": " + oldPath + L" -> " + newPath);
    } else {
        m_log.Add(L"not re-targeted: " + linkPath + L": re-target refused (" + ResultText(hr) + L")");
    }
}

void CParloxDlg::RenameShortcut(const std::wstring& linkPath, const std::wstring& newName)
{
    const std::wstring folder = linkPath.substr(0, linkPath.rfind(L'\\') + 1);
    const std::wstring newPath = folder + newName;
    // An exact comparison: a change of letter case alone is still attempted.
    if (newPath == linkPath)
        return;
    const DWORD error = RenameLinkTo(linkPath, newName);
    if (error == ERROR_SUCCESS) {
        // The memo moves the reading to the new path, where passes listing the folder afresh will
        // find the shortcut.
        m_links.Renamed(linkPath, newPath);
        m_log.Add(L"renamed: " + linkPath + L" -> " + newName);
    } else if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        m_log.Add(L"not renamed: " + linkPath + L": new name \"" + newName + L"\" is taken");
    } else {
        m_log.Add(L"not renamed: " + linkPath + L": " + ErrorText(error));
    }
}
