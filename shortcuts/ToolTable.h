#pragma once
// The three sibling tools of TessaroCAD whose shortcuts carry a caption in the
// product's language.

#include "lang/LanguageTable.h"

#include <array>
#include <string_view>

struct ToolShortcut {
    // What the shortcut's target text ends with after its last backslash:
    // the executable's name, and for the preset tool its one argument.
    std::wstring_view targetName;
    UINT captionBlock;
    // The executable inside the language's install folder that a re-targeted
    // shortcut starts; empty for a tool whose shortcut is only renamed.
    std::wstring_view exeName;
};

// The rows in this order; the desktop holds shortcuts of Archive Admin only.
enum ToolIndex : size_t { ArchiveAdminTool, StationSetupTool, PresetManagementTool, ToolCount };

extern const std::array<ToolShortcut, ToolCount> ToolTable;

// The row whose targetName equals `targetName` ignoring case, or null.
const ToolShortcut* FindTool(std::wstring_view targetName);
