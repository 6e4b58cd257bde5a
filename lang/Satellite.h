#pragma once
// The satellite libraries Tonix_XX.dll beside the program: resource-only
// libraries holding the program's window texts in one language each.

#include "res/resource.h"

#include <windows.h>

#include <string>
#include <string_view>

// The window texts. Their numbers are the satellites' own: the same numbers
// in the program's string table are shortcut captions, so a window text is
// never looked up as a plain id.
enum class WindowText : UINT {
    NotInstalled = IDS_SAT_NOT_INSTALLED,
    Title = IDS_SAT_TITLE,
    Prompt = IDS_SAT_PROMPT,
    NotInstalledCaption = IDS_SAT_NOT_INSTALLED_CAPTION,
    Usage = IDS_SAT_USAGE,
    LogFailed = IDS_SAT_LOG_FAILED, // "%1" stands for the log's path
};

// Loads the library `satelliteName` (without extension) from the program's
// own folder only, as an image resource: no code of it runs, and a file of
// that name elsewhere on the search path is never taken. S_OK with the
// library in `satellite`, or the failure with `satellite` null.
HRESULT LoadSatellite(std::wstring_view satelliteName, HMODULE& satellite);

// Window text `text` of `satellite`. Without a library, and for a text the
// library lacks, the program's own English text.
std::wstring SatelliteText(HMODULE satellite, WindowText text);
