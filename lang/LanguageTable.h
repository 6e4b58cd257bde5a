#pragma once
// The 13 languages of TessaroCAD and every per-language value the program
// looks up: code, display name, list place, caption slot, install folder,
// satellite library and the user locales that choose that library.

#include "res/resource.h"

#include <windows.h>

#include <array>
#include <span>
#include <string_view>

using LanguageCode = std::wstring_view;

struct LanguageEntry {
    LanguageCode code;
    UINT codeId;        // IDS_CODE_*: 116 + captionSlot
    UINT displayNameId; // IDS_NAME_*: follows list order
    int listIndex;      // place in the dialog's list
    int captionSlot;    // id inside every caption block: base + slot
    std::wstring_view installFolder;
    std::wstring_view satelliteName;
    std::span<const LCID> locales;
};

constexpr int LanguageCount = 13;

// A caption block: 14 consecutive string ids, one caption per caption slot
// (slot 11 belongs to no language and has no string).
enum CaptionBlock : UINT {
    ArchiveAdminCaptions = IDS_CAPTIONS_ARCHIVE_ADMIN,
    StationSetupCaptions = IDS_CAPTIONS_STATION_SETUP,
    PresetManagementCaptions = IDS_CAPTIONS_PRESET_MANAGEMENT,
    UpgradeCaptions = IDS_CAPTIONS_UPGRADE,
};

inline UINT CaptionId(UINT block, const LanguageEntry& row) { return block + static_cast<UINT>(row.captionSlot); }

// The rows in slot order (en, de, fr, it, es, pt, ja, pl, cs, hu, ko, cn, tw):
// the order of every lookup by code.
extern const std::array<LanguageEntry, LanguageCount> LanguageTable;

// The rows in list order (en, fr, de, it, hu, cs, es, pt, ja, pl, ko, cn, tw):
// the order of the dialog's list.
std::array<const LanguageEntry*, LanguageCount> LanguagesInListOrder();

// The row whose code equals `text` ignoring case, the first in slot order, or
// null. A text with any further character (a blank, a region) finds none.
const LanguageEntry* FindLanguage(std::wstring_view text);

// What a language tag ("de-AT", "pt-BR", "zh-Hant-HK", "nb-NO") gives: the
// row of its language, ignoring case and any region the language has no code
// for ("de-CH" gives "de", "fr-CA" "fr", "pt-PT" "pt", "es-US" "es"). Chinese
// goes by script, else by region: Traditional ("Hant"; Taiwan, Hong Kong,
// Macau) gives "tw", any other "cn". A well-formed tag of a language without
// a code of its own gives English, as TessaroCAD does there, with
// `ownLanguage` false. A malformed tag gives no row.
struct LanguageTagMatch {
    const LanguageEntry* row = nullptr;
    bool ownLanguage = false;
};

// A tag is a language of 2 or 3 letters, then an optional script of 4
// letters, then an optional region of 2 letters or 3 digits, joined by "-";
// nothing else. `bareLanguage` says whether a language alone ("de", "nb")
// is taken: the command line takes a code there and refuses any other word,
// while a language Windows reports may stand alone.
enum class BareLanguage { Refused, Taken };
LanguageTagMatch FindLanguageTag(std::wstring_view text, BareLanguage bareLanguage = BareLanguage::Refused);

// What a language argument (the command line's, the MSI's LANGCODE) is: one
// of the 13 codes in any case, "auto" (the machine's display language, looked
// up when the run comes), a language tag, or none of these, which is refused.
struct LanguageArgument {
    enum Kind { Code, Auto, Tag, Unknown };
    Kind kind = Unknown;
    LanguageTagMatch match; // the row of a code or a tag; none for "auto"
};
LanguageArgument FindLanguageArgument(std::wstring_view text);

// The row whose locale set holds the whole identifier (sort bits included),
// or the English row.
const LanguageEntry& SelectUiLanguage(LCID locale);
