#include "lang/LanguageTable.h"

#include "platform/Text.h"
#include "res/resource.h"

namespace {

constexpr LCID German[] = {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407};
constexpr LCID French[] = {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C};
constexpr LCID Italian[] = {0x0410, 0x0810};
// Sublanguages 1 to 20 of Spanish: 0x040A, 0x080A, ... 0x500A.
constexpr std::array<LCID, 20> Spanish = [] {
    std::array<LCID, 20> ids{};
    for (LCID i = 0; i < ids.size(); ++i)
        ids[i] = ((i + 1) << 10) | 0x0A;
    return ids;
}();
// Brazil and Portugal.
constexpr LCID Portuguese[] = {0x0416, 0x0816};
constexpr LCID Japanese[] = {0x0411};
constexpr LCID Polish[] = {0x0415};
constexpr LCID Czech[] = {0x0405};
constexpr LCID Hungarian[] = {0x040E};
constexpr LCID Korean[] = {0x0412, 0x0812};
// China and Singapore; Taiwan and Hong Kong.
constexpr LCID SimplifiedChinese[] = {0x0804, 0x1004};
constexpr LCID TraditionalChinese[] = {0x0404, 0x0C04};

} // namespace

// clang-format off
const std::array<LanguageEntry, LanguageCount> LanguageTable = {{
    // code codeId       nameId      list slot installFolder  satellite    locales
    {L"en", IDS_CODE_EN, IDS_NAME_EN,  0,  0, L"English",    L"Tonix_EN", {}},
    {L"de", IDS_CODE_DE, IDS_NAME_DE,  2,  1, L"German",     L"Tonix_DE", German},
    {L"fr", IDS_CODE_FR, IDS_NAME_FR,  1,  2, L"French",     L"Tonix_FR", French},
    {L"it", IDS_CODE_IT, IDS_NAME_IT,  3,  3, L"Italian",    L"Tonix_IT", Italian},
    {L"es", IDS_CODE_ES, IDS_NAME_ES,  6,  4, L"Spanish",    L"Tonix_ES", Spanish},
    {L"pt", IDS_CODE_PT, IDS_NAME_PT,  7,  5, L"Portuguese", L"Tonix_PT", Portuguese},
    {L"ja", IDS_CODE_JA, IDS_NAME_JA,  8,  6, L"Japanese",   L"Tonix_JA", Japanese},
    {L"pl", IDS_CODE_PL, IDS_NAME_PL,  9,  7, L"Polish",     L"Tonix_PL", Polish},
    {L"cs", IDS_CODE_CS, IDS_NAME_CS,  5,  8, L"Czech",      L"Tonix_CS", Czech},
    {L"hu", IDS_CODE_HU, IDS_NAME_HU,  4,  9, L"Hungarian",  L"Tonix_HU", Hungarian},
    {L"ko", IDS_CODE_KO, IDS_NAME_KO, 10, 10, L"Korean",     L"Tonix_KO", Korean},
    {L"cn", IDS_CODE_CN, IDS_NAME_CN, 11, 12, L"Chinese",    L"Tonix_CN", SimplifiedChinese},
    {L"tw", IDS_CODE_TW, IDS_NAME_TW, 12, 13, L"Chinese_tw", L"Tonix_TW", TraditionalChinese},
}};
// clang-format on

std::array<const LanguageEntry*, LanguageCount> LanguagesInListOrder()
{
    std::array<const LanguageEntry*, LanguageCount> list{};
    for (const LanguageEntry& row : LanguageTable)
        list[static_cast<size_t>(row.listIndex)] = &row;
    return list;
}

const LanguageEntry* FindLanguage(std::wstring_view text)
{
    for (const LanguageEntry& row : LanguageTable) {
        if (platform::EqualsNoCase(text, row.code))
            return &row;
    }
    return nullptr;
}

const LanguageEntry* FindLanguageTag(std::wstring_view text)
{
    struct Tag {
        std::wstring_view tag;
        std::wstring_view code;
    };
    // One tag per code, the one TessaroCAD's language is made for, and the
    // script tags of the two Chinese ones; English in both spellings
    // administrators use.
    static constexpr Tag Tags[] = {
        {L"en-US", L"en"}, {L"en-GB", L"en"},   {L"de-DE", L"de"}, {L"fr-FR", L"fr"},
        {L"it-IT", L"it"}, {L"es-ES", L"es"},   {L"pt-BR", L"pt"}, {L"ja-JP", L"ja"},
        {L"pl-PL", L"pl"}, {L"cs-CZ", L"cs"},   {L"hu-HU", L"hu"}, {L"ko-KR", L"ko"},
        {L"zh-CN", L"cn"}, {L"zh-Hans", L"cn"}, {L"zh-TW", L"tw"}, {L"zh-Hant", L"tw"},
    };
    for (const Tag& tag : Tags) {
        if (platform::EqualsNoCase(text, tag.tag))
            return FindLanguage(tag.code);
    }
    return nullptr;
}

const LanguageEntry& SelectUiLanguage(LCID locale)
{
    for (const LanguageEntry& row : LanguageTable) {
        for (LCID id : row.locales) {
            if (id == locale)
                return row;
        }
    }
    return LanguageTable[0];
}
