// The relabel run: the tool and edition passes over the product's Start-menu
// folders and the all-users desktop, in a fixed order, deciding into one
// plan what the run is to change.

#include "ui/ParloxDlg.h"

#include <shlobj.h>

#include <array>

void CParloxDlg::RelabelShortcuts(RunPlan& plan, const LanguageEntry& language)
{
    // Each tool's row, looked up once from the object's target names and
    // carried to every pass of the tool.
    std::array<const ToolShortcut*, ToolCount> tools{};
    for (size_t i = 0; i < tools.size(); ++i)
        tools[i] = FindTool(m_strToolTargets[i]);
    const ToolShortcut* archiveAdmin = tools[ArchiveAdminTool];

    wchar_t programs[MAX_PATH];
    if (SHGetSpecialFolderPathW(GetSafeHwnd(), programs, CSIDL_COMMON_PROGRAMS, FALSE)) {
        const std::wstring folder64 = std::wstring(programs) + L"\\Veltrano\\TessaroCAD64\\";
        for (const ToolShortcut* tool : tools) {
            if (tool != nullptr)
                RelabelToolShortcuts(plan, folder64, *tool, true, language);
        }

        // The tool passes come first here: an edition-like name of a tool's
        // shortcut then already bears the tool's caption.
        const std::wstring folder32 = std::wstring(programs) + L"\\Veltrano\\TessaroCAD\\";
        for (const ToolShortcut* tool : tools) {
            if (tool != nullptr)
                RelabelToolShortcuts(plan, folder32, *tool, false, language);
        }
        RelabelEditionShortcuts(plan, folder32, language);
        plan.FolderFound();
    }

    wchar_t desktop[MAX_PATH];
    if (archiveAdmin != nullptr &&
        SHGetSpecialFolderPathW(GetSafeHwnd(), desktop, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE)) {
        const std::wstring folder = std::wstring(desktop) + L"\\";
        RelabelToolShortcuts(plan, folder, *archiveAdmin, true, language);
        RelabelToolShortcuts(plan, folder, *archiveAdmin, false, language);
        plan.FolderFound();
    }
}
