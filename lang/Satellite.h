#pragma once
// The satellite libraries Tonix_XX.dll beside the program: resource-only
// libraries holding the program's window texts in one language each.

#include <windows.h>

#include <string>
#include <string_view>

// Loads the library `satelliteName` (without extension) from the program's
// own folder only, as an image resource: no code of it runs, and a file of
// that name elsewhere on the search path is never taken. Null when missing.
HMODULE LoadSatellite(std::wstring_view satelliteName);

// Window text `id` (IDS_SAT_*) of `satellite`. Without a library, and for a
// text the library lacks, the built-in English text.
std::wstring SatelliteText(HMODULE satellite, UINT id);
