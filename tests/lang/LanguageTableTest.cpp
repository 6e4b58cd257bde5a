/*
 * Checks the language table and its lookups against results written out in the tests themselves.
 * FindLanguage matches bare codes, FindLanguageTag resolves tags by language, script and region,
 * and SelectUiLanguage maps every locale identifier to a satellite name. The expected values do
 * not come from the table, so any change to its rows, their order or their ids fails here. A
 * lookup that finds nothing is compared as the text "(none)".
 */
#include "Fixtures.h"
#include "lang/LanguageTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Turns a missing row into "(none)", so found and not-found results compare as strings and both
// sides show readably in a failure message.
std::wstring CodeOf(const LanguageEntry* row) { return row ? std::wstring(row->code) : L"(none)"; }

TEST(FindLanguage, MatchesWholeCodesIgnoringCase)
{
    // One lookup text and the code it must give, or "(none)" when it must give nothing.
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"de", L"de"},     {L"DE", L"de"},     {L"De", L"de"},          {L"dE", L"de"},        {L"en", L"en"},
        {L"TW", L"tw"},     {L"cn", L"cn"},     {L"Pt", L"pt"},          {L"de ", L"(none)"},   {L" de", L"(none)"},
        {L"zh", L"(none)"}, {L"cz", L"(none)"}, {L"", L"(none)"},        {L"de-DE", L"(none)"}, {L"d", L"(none)"},
        {L"e", L"(none)"},  {L"xx", L"(none)"}, {L"english", L"(none)"},
    };
    // Every case runs even after a failure, since EXPECT_EQ does not stop the loop; the message
    // names the text that failed.
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(FindLanguage(c.text)), c.expected) << "for \"" << fixture::ToUtf8(c.text) << "\"";
}

// The view's length of three counts the trailing NUL. The lookup must therefore compare the whole
// view, not stop at the NUL the way a C string compare would.
TEST(FindLanguage, TextWithEmbeddedNulFindsNothing) { EXPECT_EQ(FindLanguage(std::wstring_view(L"de\0", 3)), nullptr); }

// Tags as administrators and device inventory write them, in any case: a
// region without a code of its own gives its language's code, Chinese goes
// by script and then by region, a language without a code gives English (not
// its own), and anything not shaped as a tag gives nothing.
TEST(FindLanguageTag, ResolvesByLanguageScriptAndRegion)
{
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
        // True when the tag's own language has a row. False when English is given as a fallback,
        // and also when nothing matches.
        bool ownLanguage;
    } cases[] = {
        // The regions each language is made for.
        {L"de-DE", L"de", true},
        {L"DE-de", L"de", true},
        {L"fr-FR", L"fr", true},
        {L"it-IT", L"it", true},
        {L"hu-HU", L"hu", true},
        {L"es-ES", L"es", true},
        {L"pt-BR", L"pt", true},
        {L"PT-br", L"pt", true},
        {L"ja-JP", L"ja", true},
        {L"pl-PL", L"pl", true},
        {L"cs-CZ", L"cs", true},
        {L"ko-KR", L"ko", true},
        {L"en-US", L"en", true},
        {L"en-gb", L"en", true},
        // Other regions of the same languages, known and unknown.
        {L"de-AT", L"de", true},
        {L"de-CH", L"de", true},
        {L"de-LI", L"de", true},
        {L"fr-CA", L"fr", true},
        {L"fr-CH", L"fr", true},
        {L"pt-PT", L"pt", true},
        {L"es-US", L"es", true},
        {L"es-MX", L"es", true},
        {L"es-419", L"es", true},
        {L"en-IN", L"en", true},
        {L"cs-CS", L"cs", true},
        {L"de-ZZ", L"de", true},
        {L"it-Latn-CH", L"it", true},
        // Chinese: script first, then region.
        {L"zh-CN", L"cn", true},
        {L"zh-cn", L"cn", true},
        {L"zh-SG", L"cn", true},
        {L"zh-Hans", L"cn", true},
        {L"ZH-HANS", L"cn", true},
        {L"zh-Hans-CN", L"cn", true},
        {L"zh-Hans-HK", L"cn", true},
        {L"zh-TW", L"tw", true},
        {L"zh-HK", L"tw", true},
        {L"zh-MO", L"tw", true},
        {L"zh-mo", L"tw", true},
        {L"zh-Hant", L"tw", true},
        {L"zh-hant", L"tw", true},
        {L"zh-Hant-TW", L"tw", true},
        {L"zh-Hant-HK", L"tw", true},
        {L"zh-Hant-MO", L"tw", true},
        {L"zh-ZZ", L"cn", true},
        // Languages without a code of their own, and subtags that only look
        // like codes ("tw" is Twi, "cn" no language).
        {L"nb-NO", L"en", false},
        {L"sv-SE", L"en", false},
        {L"nl-BE", L"en", false},
        {L"fil-PH", L"en", false},
        {L"sr-Latn-RS", L"en", false},
        {L"tw-GH", L"en", false},
        {L"cn-CN", L"en", false},
        {L"yue-Hant-HK", L"en", false},
        // Not tags: a bare language (a code or a typo), other separators,
        // blanks, empty or misshapen subtags, variants and extensions.
        {L"de", nullptr, false},
        {L"en", nullptr, false},
        {L"zh", nullptr, false},
        {L"nb", nullptr, false},
        {L"de_DE", nullptr, false},
        {L"de-DE ", nullptr, false},
        {L" de-DE", nullptr, false},
        {L"de-DE-x", nullptr, false},
        {L"de-", nullptr, false},
        {L"-DE", nullptr, false},
        {L"de--DE", nullptr, false},
        {L"d-DE", nullptr, false},
        {L"deut-DE", nullptr, false},
        {L"de-D", nullptr, false},
        {L"de-DEU", nullptr, false},
        {L"de-AUT1", nullptr, false},
        {L"de-12", nullptr, false},
        {L"de-1234", nullptr, false},
        {L"de-Latn-AT-1901", nullptr, false},
        {L"en-US-u-ca-gregory", nullptr, false},
        {L"x-y-z-w", nullptr, false},
        {L"de-DE_phoneb", nullptr, false},
        {L"d\u00e9-DE", nullptr, false},
        {L"\uff44\uff45-DE", nullptr, false},
        {L"", nullptr, false},
        {L"-", nullptr, false},
    };
    // Both the row and the ownLanguage flag are checked for each tag, so an English fallback can't
    // pass as a real English match.
    for (const auto& c : cases) {
        const LanguageTagMatch match = FindLanguageTag(c.text);
        EXPECT_EQ(CodeOf(match.row), c.expected ? c.expected : L"(none)")
            << "for \"" << fixture::ToUtf8(c.text) << "\"";
        EXPECT_EQ(match.ownLanguage, c.ownLanguage) << "for \"" << fixture::ToUtf8(c.text) << "\"";
    }
    // As at the FindLanguage test above, the six characters include the NUL, so "de-DE" followed
    // by NUL must not resolve.
    EXPECT_EQ(FindLanguageTag(std::wstring_view(L"de-DE\0", 6)).row, nullptr);
}

// A language Windows reports may stand alone; the command line's bare word
// must be one of the codes.
TEST(FindLanguageTag, BareLanguageOnlyWhereTaken)
{
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
        bool ownLanguage;
    } cases[] = {
        {L"de", L"de", true}, {L"ZH", L"cn", true},   {L"nb", L"en", false},
        {L"pt", L"pt", true}, {L"d", nullptr, false}, {L"", nullptr, false},
    };
    for (const auto& c : cases) {
        // With BareLanguage::Taken a lone language subtag resolves as a tag's language would. So
        // "nb" falls back to English with ownLanguage false, while "d" and "" are still not a
        // language.
        const LanguageTagMatch match = FindLanguageTag(c.text, BareLanguage::Taken);
        EXPECT_EQ(CodeOf(match.row), c.expected ? c.expected : L"(none)")
            << "for \"" << fixture::ToUtf8(c.text) << "\"";
        EXPECT_EQ(match.ownLanguage, c.ownLanguage) << "for \"" << fixture::ToUtf8(c.text) << "\"";
    }
}

// What the locale sets must be, written out independently of the table.
std::map<LCID, std::wstring> ExpectedLocales()
{
    std::map<LCID, std::wstring> expected;
    // Gives every identifier in the list the same satellite name; the map keys are the exact
    // locale identifiers expected.
    auto add = [&](const wchar_t* satellite, std::initializer_list<LCID> ids) {
        for (LCID id : ids)
            expected[id] = satellite;
    };
    add(L"Tonix_DE", {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407});
    add(L"Tonix_FR", {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C});
    add(L"Tonix_IT", {0x0410, 0x0810});
    // Spanish is written as a range rather than a list. The sublanguage goes in bits 10 and up
    // above the primary language 0x0A, so sub 1 gives 0x040A and sub 20 gives (20 << 10) | 0x0A =
    // 0x500A. Sub 21, 0x540A, is left out and so expects English.
    for (LCID sub = 1; sub <= 20; ++sub)
        expected[(sub << 10) | 0x0A] = L"Tonix_ES";
    add(L"Tonix_PT", {0x0416, 0x0816});
    add(L"Tonix_JA", {0x0411});
    add(L"Tonix_PL", {0x0415});
    add(L"Tonix_CS", {0x0405});
    add(L"Tonix_HU", {0x040E});
    add(L"Tonix_KO", {0x0412, 0x0812});
    add(L"Tonix_CN", {0x0804, 0x1004});
    add(L"Tonix_TW", {0x0404, 0x0C04});
    return expected;
}

TEST(SelectUiLanguage, EveryLocaleIdentifierWithDefaultSortOrder)
{
    const auto expected = ExpectedLocales();
    // Covers every identifier with the default sort order, bits 16 and up being zero. The loop
    // ends when id reaches 0x10000, which a 32-bit LCID holds. ASSERT stops at the first mismatch
    // instead of reporting thousands.
    for (LCID id = 0; id <= 0xFFFF; ++id) {
        const auto it = expected.find(id);
        // Any identifier not written out above must give the English set.
        const std::wstring want = it == expected.end() ? L"Tonix_EN" : it->second;
        ASSERT_EQ(std::wstring(SelectUiLanguage(id).satelliteName), want) << std::hex << "locale 0x" << id;
    }
}

TEST(SelectUiLanguage, NamedCases)
{
    const struct {
        LCID locale;
        const wchar_t* satellite;
    } cases[] = {
        {0x0407, L"Tonix_DE"},
        {0x1407, L"Tonix_DE"},
        {0x0816, L"Tonix_PT"},
        {0x500A, L"Tonix_ES"},
        {0x540A, L"Tonix_EN"},
        {0x0C04, L"Tonix_TW"},
        {0x1404, L"Tonix_EN"},
        {0x1004, L"Tonix_CN"},
        {0x0812, L"Tonix_KO"},
        {0x0409, L"Tonix_EN"},
        {0x0809, L"Tonix_EN"},
        // A non-default sort order matches no set.
        {0x00010407, L"Tonix_EN"},
        {0x00020804, L"Tonix_EN"},
        {0x0001040A, L"Tonix_EN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(SelectUiLanguage(c.locale).satelliteName), c.satellite) << std::hex << c.locale;
}

TEST(LanguageTable, SlotOrderListOrderAndIds)
{
    const wchar_t* slotOrder[] = {L"en", L"de", L"fr", L"it", L"es", L"pt", L"ja",
                                  L"pl", L"cs", L"hu", L"ko", L"cn", L"tw"};
    const wchar_t* listOrder[] = {L"en", L"fr", L"de", L"it", L"hu", L"cs", L"es",
                                  L"pt", L"ja", L"pl", L"ko", L"cn", L"tw"};
    const UINT nameIdsInListOrder[] = {102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 114, 115};
    // Starting at -1 lets slot 0 pass the strictly-increasing check on the first row.
    int previousSlot = -1;
    for (size_t i = 0; i < LanguageTable.size(); ++i) {
        const LanguageEntry& row = LanguageTable[i];
        // Row i of the table must carry slotOrder[i], so the slot order is pinned one row at a
        // time.
        EXPECT_EQ(row.code, slotOrder[i]);
        EXPECT_GT(row.captionSlot, previousSlot);
        // Slots must rise strictly and skip 11, and codeId is derived from the slot. For example,
        // slot 3 must have codeId 119.
        EXPECT_NE(row.captionSlot, 11);
        EXPECT_EQ(row.codeId, 116u + static_cast<UINT>(row.captionSlot));
        std::wstring satellite = L"Tonix_";
        // The expected satellite name is built by upper-casing each lowercase ASCII letter of the
        // code, so "tw" must give "Tonix_TW".
        for (wchar_t c : row.code)
            satellite += static_cast<wchar_t>(c - L'a' + L'A');
        EXPECT_EQ(row.satelliteName, satellite);
        previousSlot = row.captionSlot;
    }
    // The list order differs from the table's slot order. Each pointer is asserted non-null before
    // it is dereferenced, and the display name ids must follow the fixed sequence, which skips
    // 113.
    const auto list = LanguagesInListOrder();
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_NE(list[i], nullptr);
        EXPECT_EQ(list[i]->code, listOrder[i]);
        EXPECT_EQ(list[i]->displayNameId, nameIdsInListOrder[i]);
    }
}

TEST(LanguageTable, CaptionIds)
{
    const struct {
        const wchar_t* code;
        UINT block;
        UINT id;
    } cases[] = {
        {L"ko", StationSetupCaptions, 154},     {L"cn", UpgradeCaptions, 296},      {L"tw", ArchiveAdminCaptions, 143},
        {L"en", PresetManagementCaptions, 186}, {L"de", ArchiveAdminCaptions, 131}, {L"tw", StationSetupCaptions, 157},
        {L"ja", PresetManagementCaptions, 192},
    };
    // Each block and language pair must give the fixed id listed. The code must exist, because the
    // result of FindLanguage is dereferenced without a check.
    for (const auto& c : cases)
        EXPECT_EQ(CaptionId(c.block, *FindLanguage(c.code)), c.id) << fixture::ToUtf8(c.code);
}

TEST(LanguageTable, InstallFolders)
{
    const wchar_t* folders[] = {L"English", L"German", L"French",    L"Italian", L"Spanish", L"Portuguese", L"Japanese",
                                L"Polish",  L"Czech",  L"Hungarian", L"Korean",  L"Chinese", L"Chinese_tw"};
    // Install folder names are checked in slot order, the same order as slotOrder in the test
    // above.
    for (size_t i = 0; i < LanguageTable.size(); ++i)
        EXPECT_EQ(LanguageTable[i].installFolder, folders[i]);
}

} // namespace
