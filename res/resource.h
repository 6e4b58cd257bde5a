// Resource ids of Parlox.exe. The numbers are fixed: the program, its tests
// and the satellite libraries depend on them.
#pragma once

// Dialog template of the language selection window, its language list, its
// prompt and the program's icon group.
#define IDD_PARLOX_DIALOG 102
#define IDC_LANGUAGE_LIST 1000
#define IDC_PROMPT 1001
#define IDR_MAINFRAME 128

// Display names, in the order of the dialog's list (there is no 113).
#define IDS_NAME_EN 102
#define IDS_NAME_FR 103
#define IDS_NAME_DE 104
#define IDS_NAME_IT 105
#define IDS_NAME_HU 106
#define IDS_NAME_CS 107
#define IDS_NAME_ES 108
#define IDS_NAME_PT 109
#define IDS_NAME_JA 110
#define IDS_NAME_PL 111
#define IDS_NAME_KO 112
#define IDS_NAME_CN 114
#define IDS_NAME_TW 115

// Language codes, 116 + caption slot (slot 11, id 127, belongs to no language).
#define IDS_CODE_EN 116
#define IDS_CODE_DE 117
#define IDS_CODE_FR 118
#define IDS_CODE_IT 119
#define IDS_CODE_ES 120
#define IDS_CODE_PT 121
#define IDS_CODE_JA 122
#define IDS_CODE_PL 123
#define IDS_CODE_CS 124
#define IDS_CODE_HU 125
#define IDS_CODE_KO 126
#define IDS_CODE_CN 128
#define IDS_CODE_TW 129

// First ids of the four caption blocks; a language's caption is base + slot.
#define IDS_CAPTIONS_ARCHIVE_ADMIN 130
#define IDS_CAPTIONS_STATION_SETUP 144
#define IDS_CAPTIONS_PRESET_MANAGEMENT 186
#define IDS_CAPTIONS_UPGRADE 284

// Texts of the satellite libraries Tonix_XX.dll, looked up through the
// library's handle only: the same numbers in Parlox.exe are captions. The
// program reaches them through the type WindowText (lang/Satellite.h).
#define IDS_SAT_NOT_INSTALLED 130
#define IDS_SAT_TITLE 131
#define IDS_SAT_PROMPT 132
#define IDS_SAT_NOT_INSTALLED_CAPTION 133
#define IDS_SAT_USAGE 134
#define IDS_SAT_LOG_FAILED 135

// The same texts in English in Parlox.exe's own table, for a library that is
// missing or lacks one: the satellite's number + 1000.
#define IDS_FALLBACK_OFFSET 1000
#define IDS_FALLBACK_NOT_INSTALLED 1130
#define IDS_FALLBACK_TITLE 1131
#define IDS_FALLBACK_PROMPT 1132
#define IDS_FALLBACK_NOT_INSTALLED_CAPTION 1133
#define IDS_FALLBACK_USAGE 1134
#define IDS_FALLBACK_LOG_FAILED 1135

// Texts of the program's own, in English only: the window's line while OK
// waits for another run.
#define IDS_WAITING 1150
