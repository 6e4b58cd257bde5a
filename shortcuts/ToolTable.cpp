#include "shortcuts/ToolTable.h"

#include "framework/Text.h"

const std::array<ToolShortcut, ToolCount> ToolTable = {{
    {L"archiveadmin.exe", ArchiveAdminCaptions, L"archiveadmin.exe"},
    {L"stationsetup.exe", StationSetupCaptions, L""},
    {L"PresetTool.exe /action:CopyPresetsUI", PresetManagementCaptions, L"PresetTool.exe"},
}};

const ToolShortcut* FindTool(std::wstring_view targetName)
{
    for (const ToolShortcut& tool : ToolTable) {
        if (fx::EqualsNoCase(targetName, tool.targetName))
            return &tool;
    }
    return nullptr;
}
