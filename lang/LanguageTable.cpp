/*
 * Holds one row per language and looks rows up by code, by language tag, by command-line argument
 * and by user locale. A tag is split into subtags and checked for shape before its language subtag
 * is matched against the codes, and Chinese is chosen by script or region. A well-formed tag of an
 * unknown language falls back to the English row, the table's first.
 */
#include "lang/LanguageTable.h"

#include "platform/Text.h"
#include "res/resource.h"

#include <vector>

namespace {

constexpr LCID German[] = {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407};
constexpr LCID French[] = {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C};
constexpr LCID Italian[] = {0x0410, 0x0810};
// Sublanguages 1 to 20 of Spanish: 0x040A, 0x080A, ... 0x500A.
constexpr std::array<LCID, 20> Spanish = [] {
    std::array<LCID, 20> ids{};
    // For example, i = 2 gives (3 << 10) | 0x0A = 0x0C0A: the sublanguage sits above the ten
    // primary-language bits.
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
    // Each listIndex must be 0 to 12 and used once; a repeated one overwrites a place and leaves
    // another null.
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

namespace {

bool AllOf(std::wstring_view text, bool (*test)(wchar_t))
{
    for (wchar_t c : text) {
        if (!test(c))
            return false;
    }
    return true;
}

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// One subtag after another, split at "-"; an empty one (a leading, trailing
// or doubled "-") is kept, so that the shape check refuses it.
std::vector<std::wstring_view> Subtags(std::wstring_view text)
{
    std::vector<std::wstring_view> parts;
    for (;;) {
        const size_t dash = text.find(L'-');
        // substr(0, npos) takes the rest, so the last part is pushed before returning: "de--AT"
        // gives "de", "", "AT".
        parts.push_back(text.substr(0, dash));
        if (dash == std::wstring_view::npos)
            return parts;
        text.remove_prefix(dash + 1);
    }
}

} // namespace

LanguageTagMatch FindLanguageTag(std::wstring_view text, BareLanguage bareLanguage)
{
    const std::vector<std::wstring_view> parts = Subtags(text);
    // Subtags always returns at least one part, so parts[0] exists; an empty text fails the length
    // check.
    const std::wstring_view language = parts[0];
    if (language.size() < 2 || language.size() > 3 || !AllOf(language, IsAsciiLetter))
        return {};
    size_t next = 1;
    std::wstring_view script;
    if (next < parts.size() && parts[next].size() == 4 && AllOf(parts[next], IsAsciiLetter))
        script = parts[next++];
    std::wstring_view region;
    if (next < parts.size() && ((parts[next].size() == 2 && AllOf(parts[next], IsAsciiLetter)) ||
                                (parts[next].size() == 3 && AllOf(parts[next], IsAsciiDigit))))
        region = parts[next++];
    // Every part must be used: "de-AT-1" leaves "1" over and is refused, and under Refused a lone
    // "de" is refused too.
    if (next != parts.size() || (parts.size() == 1 && bareLanguage == BareLanguage::Refused))
        return {};

    if (platform::EqualsNoCase(language, L"zh")) {
        // With a script, only "Hant" is traditional ("zh-Hans-TW" gives cn). Without one the
        // region decides: "zh-MO" gives tw, and a bare "zh" under Taken gives cn.
        const bool traditional = script.empty()
                                     ? platform::EqualsNoCase(region, L"TW") || platform::EqualsNoCase(region, L"HK") ||
                                           platform::EqualsNoCase(region, L"MO")
                                     : platform::EqualsNoCase(script, L"Hant");
        return {FindLanguage(traditional ? L"tw" : L"cn"), true};
    }
    // The 11 other codes are the languages' own two letters.
    const LanguageEntry* row = FindLanguage(language);
    // "cn" and "tw" are this table's codes for Chinese, not Chinese language subtags. So "tw-GH"
    // or "cn-AB" counts as an unknown language and gives English with ownLanguage false, like
    // "nb-NO".
    if (row == nullptr || row->code == L"cn" || row->code == L"tw")
        return {&LanguageTable[0], false};
    return {row, true};
}

LanguageArgument FindLanguageArgument(std::wstring_view text)
{
    // Codes are tried first, so a bare "de", which the tag path refuses, counts as a Code, and
    // "cn" and "tw" are taken only here.
    if (const LanguageEntry* row = FindLanguage(text))
        return {LanguageArgument::Code, {row, true}};
    if (platform::EqualsNoCase(text, L"auto"))
        return {LanguageArgument::Auto, {}};
    const LanguageTagMatch match = FindLanguageTag(text);
    // Unknown keeps the empty match of a malformed tag.
    return {match.row != nullptr ? LanguageArgument::Tag : LanguageArgument::Unknown, match};
}

const LanguageEntry& SelectUiLanguage(LCID locale)
{
    for (const LanguageEntry& row : LanguageTable) {
        // The English row lists no locales and is reached only as the fallback. 0x0407 finds
        // German, while the same id with sort bits set finds no row.
        for (LCID id : row.locales) {
            if (id == locale)
                return row;
        }
    }
    return LanguageTable[0];
}
