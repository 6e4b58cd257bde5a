/*
 * Holds the managed tools' shortcut rows and looks up the row whose target name matches a given
 * name, ignoring case.
 */
#include "shortcuts/ToolTable.h"

#include "platform/Text.h"

const std::array<ToolShortcut, ToolCount> ToolTable = {{
    {L"archiveadmin.exe", ArchiveAdminCaptions, L"archiveadmin.exe"},
    {L"stationsetup.exe", StationSetupCaptions, L""},
    {L"PresetTool.exe /action:CopyPresetsUI", PresetManagementCaptions, L"PresetTool.exe"},
}};

const ToolShortcut* FindTool(std::wstring_view targetName)
{
    for (const ToolShortcut& tool : ToolTable) {
        // Compares whole names, so the preset tool's row matches only when its argument is
        // included.
        if (platform::EqualsNoCase(targetName, tool.targetName))
            return &tool;
    }
    return nullptr;
}
