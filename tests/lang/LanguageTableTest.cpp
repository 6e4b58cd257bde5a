#include "Fixtures.h"
#include "lang/LanguageTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::wstring CodeOf(const LanguageEntry* row) { return row ? std::wstring(row->code) : L"(none)"; }

TEST(FindLanguage, MatchesWholeCodesIgnoringCase)
{
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"de", L"de"},     {L"DE", L"de"},     {L"De", L"de"},          {L"dE", L"de"},        {L"en", L"en"},
        {L"TW", L"tw"},     {L"cn", L"cn"},     {L"Pt", L"pt"},          {L"de ", L"(none)"},   {L" de", L"(none)"},
        {L"zh", L"(none)"}, {L"cz", L"(none)"}, {L"", L"(none)"},        {L"de-DE", L"(none)"}, {L"d", L"(none)"},
        {L"e", L"(none)"},  {L"xx", L"(none)"}, {L"english", L"(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(FindLanguage(c.text)), c.expected) << "for \"" << fixture::ToUtf8(c.text) << "\"";
}

TEST(FindLanguage, TextWithEmbeddedNulFindsNothing) { EXPECT_EQ(FindLanguage(std::wstring_view(L"de\0", 3)), nullptr); }

// The tags administrators write, in any case; only the region or script each
// language is made for, never a bare code, a region of its own or a longer tag.
TEST(FindLanguageTag, TagsOfTheThirteenLanguages)
{
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"de-DE", L"de"},     {L"DE-de", L"de"},      {L"fr-FR", L"fr"},       {L"it-IT", L"it"},
        {L"hu-HU", L"hu"},     {L"es-ES", L"es"},      {L"pt-BR", L"pt"},       {L"PT-br", L"pt"},
        {L"ja-JP", L"ja"},     {L"pl-PL", L"pl"},      {L"cs-CZ", L"cs"},       {L"ko-KR", L"ko"},
        {L"zh-CN", L"cn"},     {L"zh-cn", L"cn"},      {L"zh-Hans", L"cn"},     {L"ZH-HANS", L"cn"},
        {L"zh-TW", L"tw"},     {L"zh-Hant", L"tw"},    {L"zh-hant", L"tw"},     {L"en-US", L"en"},
        {L"en-gb", L"en"},     {L"de", L"(none)"},     {L"en", L"(none)"},      {L"zh", L"(none)"},
        {L"de-AT", L"(none)"}, {L"pt-PT", L"(none)"},  {L"zh-HK", L"(none)"},   {L"sv-SE", L"(none)"},
        {L"de_DE", L"(none)"}, {L"de-DE ", L"(none)"}, {L"de-DE-x", L"(none)"}, {L"zh-Hans-CN", L"(none)"},
        {L"cs-CS", L"(none)"}, {L"", L"(none)"},       {L"-", L"(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(FindLanguageTag(c.text)), c.expected) << "for \"" << fixture::ToUtf8(c.text) << "\"";
    EXPECT_EQ(FindLanguageTag(std::wstring_view(L"de-DE\0", 6)), nullptr);
}

// What the locale sets must be, written out independently of the table.
std::map<LCID, std::wstring> ExpectedLocales()
{
    std::map<LCID, std::wstring> expected;
    auto add = [&](const wchar_t* satellite, std::initializer_list<LCID> ids) {
        for (LCID id : ids)
            expected[id] = satellite;
    };
    add(L"Tonix_DE", {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407});
    add(L"Tonix_FR", {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C});
    add(L"Tonix_IT", {0x0410, 0x0810});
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
    for (LCID id = 0; id <= 0xFFFF; ++id) {
        const auto it = expected.find(id);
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
    int previousSlot = -1;
    for (size_t i = 0; i < LanguageTable.size(); ++i) {
        const LanguageEntry& row = LanguageTable[i];
        EXPECT_EQ(row.code, slotOrder[i]);
        EXPECT_GT(row.captionSlot, previousSlot);
        EXPECT_NE(row.captionSlot, 11);
        EXPECT_EQ(row.codeId, 116u + static_cast<UINT>(row.captionSlot));
        std::wstring satellite = L"Tonix_";
        for (wchar_t c : row.code)
            satellite += static_cast<wchar_t>(c - L'a' + L'A');
        EXPECT_EQ(row.satelliteName, satellite);
        previousSlot = row.captionSlot;
    }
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
    for (const auto& c : cases)
        EXPECT_EQ(CaptionId(c.block, *FindLanguage(c.code)), c.id) << fixture::ToUtf8(c.code);
}

TEST(LanguageTable, InstallFolders)
{
    const wchar_t* folders[] = {L"English", L"German", L"French",    L"Italian", L"Spanish", L"Portuguese", L"Japanese",
                                L"Polish",  L"Czech",  L"Hungarian", L"Korean",  L"Chinese", L"Chinese_tw"};
    for (size_t i = 0; i < LanguageTable.size(); ++i)
        EXPECT_EQ(LanguageTable[i].installFolder, folders[i]);
}

} // namespace
