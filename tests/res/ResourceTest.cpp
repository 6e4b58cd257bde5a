// The resources of the built Parlox.exe and of its 13 satellite libraries,
// loaded from the files as they ship.

#include "Fixtures.h"
#include "lang/LanguageTable.h"
#include "lang/Satellite.h"
#include "platform/Text.h"
#include "res/resource.h"
#include "version.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The built file, loaded as resources only.
class Module {
public:
    // Loads the file as a data file and image resource only, so none of its code runs. m_h stays
    // null when loading fails, which the tests check through Get.
    explicit Module(const std::wstring& path)
        : m_h(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~Module()
    {
        // A failed load leaves nothing to free.
        if (m_h)
            FreeLibrary(m_h);
    }
    // Copying is deleted because two copies would free the same handle twice.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    HMODULE Get() const { return m_h; }
    std::wstring Text(UINT id) const { return platform::LoadText(m_h, id); }
    // With a buffer size of 0, LoadStringW stores a read-only pointer to the string resource in
    // the buffer argument and returns its length in characters. Only a string of at least one
    // character counts as present.
    bool HasText(UINT id) const
    {
        const wchar_t* text = nullptr;
        return LoadStringW(m_h, id, reinterpret_cast<LPWSTR>(&text), 0) > 0;
    }

private:
    HMODULE m_h;
};

// A satellite library sits in the program folder under its name with .dll appended.
std::wstring Satellite(std::wstring_view name) { return fixture::ProgramFolder() + std::wstring(name) + L".dll"; }

// The six texts every satellite library must hold, under the ids the window uses for them.
const WindowText WindowTexts[] = {WindowText::NotInstalled,        WindowText::Title, WindowText::Prompt,
                                  WindowText::NotInstalledCaption, WindowText::Usage, WindowText::LogFailed};

// The four caption blocks; each language's caption in a block gets its string id from CaptionId.
const UINT CaptionBlocks[] = {IDS_CAPTIONS_ARCHIVE_ADMIN, IDS_CAPTIONS_STATION_SETUP, IDS_CAPTIONS_PRESET_MANAGEMENT,
                              IDS_CAPTIONS_UPGRADE};

// Builds the full set of string ids the executable should hold. Each table row adds its code, its
// display name and one caption for each of the four blocks.
TEST(ProgramStrings, ExactlyTheIdsOfTheTable)
{
    std::set<UINT> expected;
    for (const LanguageEntry& row : LanguageTable) {
        expected.insert(row.codeId);
        expected.insert(row.displayNameId);
        for (UINT block : CaptionBlocks)
            expected.insert(CaptionId(block, row));
    }
    // The window texts' English fallbacks, at numbers of their own.
    for (const WindowText text : WindowTexts)
        expected.insert(static_cast<UINT>(text) + IDS_FALLBACK_OFFSET);
    // What the window says while another run holds the machine.
    expected.insert(IDS_WAITING);
    // A std::set drops duplicates, so this count fails when two ids collide. Thirteen rows with
    // six ids each (code, display name, four captions) make 78, plus six fallbacks and the waiting
    // text, which gives 85.
    ASSERT_EQ(expected.size(), 13u * 6u + 6u + 1u);

    const Module exe(fixture::ParloxExe());
    ASSERT_NE(exe.Get(), nullptr);
    // Every id below 2048 is checked both ways: each expected id must have a non-empty string, and
    // no other id may have one.
    for (UINT id = 0; id < 2048; ++id)
        EXPECT_EQ(exe.HasText(id), expected.count(id) == 1) << "string " << id;
    for (UINT id : {113u, 127u, 141u, 155u, 197u, 295u})
        EXPECT_FALSE(exe.HasText(id)) << "string " << id;
}

TEST(ProgramStrings, CodesAndDisplayNames)
{
    const Module exe(fixture::ParloxExe());
    // Display names in the order LanguagesInListOrder gives. Entry i here pairs with entry i of
    // that list, so the two orders must change together.
    const std::wstring names[] = {L"English",     L"Français", L"Deutsch", L"Italiano",
                                  L"Magyar",      L"Čeština",  L"Español", L"Português (Brasil)",
                                  L"日本語",      L"Polski",   L"한국어",  L"中文（简体）",
                                  L"中文（繁體）"};
    const auto list = LanguagesInListOrder();
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(exe.Text(list[i]->codeId), list[i]->code);
        EXPECT_EQ(exe.Text(list[i]->displayNameId), names[i]);
    }
}

TEST(ProgramStrings, CaptionsAreTranslatedAndMakeFileNames)
{
    const Module exe(fixture::ParloxExe());
    // English captions, indexed in the same order as CaptionBlocks.
    const std::wstring english[] = {L"Archive Admin", L"Station Setup", L"Preset Management", L"Upgrade"};
    for (size_t b = 0; b < std::size(CaptionBlocks); ++b) {
        const UINT block = CaptionBlocks[b];
        // Collects one block's captions across all languages to catch two languages sharing a
        // caption.
        std::set<std::wstring> seen;
        for (const LanguageEntry& row : LanguageTable) {
            const std::wstring caption = exe.Text(CaptionId(block, row));
            const std::string where = "block " + std::to_string(block) + " " + fixture::ToUtf8(row.code);
            ASSERT_FALSE(caption.empty()) << where;
            if (row.code == L"en") {
                EXPECT_EQ(caption, english[b]);
            } else {
                // A non-English caption equal to the English one counts as untranslated.
                EXPECT_NE(caption, english[b]) << where << " is not translated";
            }
            // No caption may contain a character Windows forbids in file names, and none may start
            // with a blank or end with a blank or a dot, which Windows drops from names.
            EXPECT_EQ(caption.find_first_of(L"\\/:*?\"<>|"), std::wstring::npos) << where;
            EXPECT_NE(caption.front(), L' ') << where;
            EXPECT_NE(caption.back(), L' ') << where;
            EXPECT_NE(caption.back(), L'.') << where;
            if (block == IDS_CAPTIONS_UPGRADE) {
                EXPECT_EQ(caption.find(L' '), std::wstring::npos) << where << " must be one word";
            }
            seen.insert(caption);
        }
        // Equal sizes mean every language has a different caption in this block.
        EXPECT_EQ(seen.size(), LanguageTable.size()) << "block " << block << " repeats a caption";
    }
}

TEST(Satellites, EachHoldsItsWindowTexts)
{
    // The English library is loaded once, as the reference for every other language.
    const Module english(Satellite(L"Tonix_EN"));
    ASSERT_NE(english.Get(), nullptr);
    for (const LanguageEntry& row : LanguageTable) {
        const Module satellite(Satellite(row.satelliteName));
        ASSERT_NE(satellite.Get(), nullptr) << fixture::ToUtf8(row.satelliteName);
        for (const WindowText id : WindowTexts) {
            const std::wstring text = satellite.Text(static_cast<UINT>(id));
            const std::string where = fixture::ToUtf8(row.satelliteName) + " string " +
                                      std::to_string(static_cast<UINT>(id));
            EXPECT_FALSE(text.empty()) << where;
            if (row.code != L"en") {
                // A non-English window text equal to the English one counts as untranslated.
                EXPECT_NE(text, english.Text(static_cast<UINT>(id))) << where;
            }
            // The command line and the path's place stay as they are.
            if (id == WindowText::Usage) {
                for (const wchar_t* part :
                     {L"Parlox.exe [/check] [/log:", L"/check", L"en, de, fr, it, es, pt, ja, pl, cs, hu, ko, cn"})
                    EXPECT_NE(text.find(part), std::wstring::npos) << where << ": " << fixture::ToUtf8(part);
            }
            if (id == WindowText::LogFailed) {
                // The first %1 must close the text: in a 20-character text it sits at 18. A text
                // without it gives npos, which fails.
                EXPECT_EQ(text.find(L"%1"), text.size() - 2) << where;
            }
        }
        // No string may follow the last window text in any satellite library.
        EXPECT_FALSE(satellite.HasText(IDS_SAT_LOG_FAILED + 1));
        EXPECT_FALSE(satellite.HasText(129));
    }
}

TEST(Satellites, BuiltInTextsAreTheEnglishLibrarys)
{
    const Module english(Satellite(L"Tonix_EN"));
    // The texts built into the program, given for a null library, must match the English library
    // word for word.
    for (const WindowText id : WindowTexts)
        EXPECT_EQ(SatelliteText(nullptr, id), english.Text(static_cast<UINT>(id)))
            << "string " << static_cast<UINT>(id);
}

// A library without one of its texts shows the built-in English text in its
// place, never an empty title, prompt or message; a missing library is none
// at all, and the window then speaks English throughout.
TEST(Satellites, ATextTheLibraryLacksIsTheBuiltInEnglishOne)
{
    HMODULE partial = nullptr;
    // partial_satellite holds the title text alone, so every other text has to come from the
    // fallback.
    ASSERT_EQ(LoadSatellite(L"partial_satellite", partial), S_OK);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(SatelliteText(partial, WindowText::Title), L"Titel allein");
    for (const WindowText id : WindowTexts) {
        if (id != WindowText::Title) {
            // Each text the library lacks comes back exactly as it does for a null library.
            EXPECT_EQ(SatelliteText(partial, id), SatelliteText(nullptr, id)) << "string " << static_cast<UINT>(id);
        }
    }
    // The caller frees the handle that LoadSatellite returns.
    FreeLibrary(partial);
    HMODULE missing = nullptr;
    // A library that does not exist gives a result other than S_OK and leaves the handle null.
    EXPECT_NE(LoadSatellite(L"Tonix_XX", missing), S_OK);
    EXPECT_EQ(missing, nullptr);
}

// Looks up one string in the 040904B0 block, which joins language 0x0409 and code page 0x04B0
// (1200), the same pair the Translation check requires. A failed lookup returns a marker text, so
// the mismatch shows in the expectation instead of reaching a null pointer.
std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name)
{
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return L"(missing)";
    return value;
}

TEST(ProgramResources, VersionInformation)
{
    const std::wstring exe = fixture::ParloxExe();
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
    // Zero means the file has no version resource.
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query returns the fixed VS_FIXEDFILEINFO block.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The numbers and the text come from the one place the version is set.
    const DWORD ms = (PARLOX_VERSION_MAJOR << 16) | PARLOX_VERSION_MINOR;
    const DWORD ls = (PARLOX_VERSION_PATCH << 16) | PARLOX_VERSION_TWEAK;
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);

    // The empty L prefix literal joins with the narrow PARLOX_VERSION_TEXT literal, which makes
    // the whole value a wide string.
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {
        {L"FileVersion", L"" PARLOX_VERSION_TEXT},
        {L"ProductVersion", L"" PARLOX_VERSION_TEXT},
        {L"FileDescription", L"Parlox"},
        {L"InternalName", L"Parlox.exe"},
        {L"OriginalFilename", L"Parlox.exe"},
        {L"CompanyName", L"Veltrano"},
        {L"ProductName", L"Parlox"},
    };
    for (const auto& s : strings)
        EXPECT_EQ(VersionString(info, s.name), s.value) << fixture::ToUtf8(s.name);

    DWORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u); // exactly one translation
    // The single pair holds language 0x0409, US English, in the low word and code page 1200,
    // UTF-16, in the high word.
    EXPECT_EQ(LOWORD(*translation), 0x0409);
    EXPECT_EQ(HIWORD(*translation), 1200);
}

// Exactly one manifest, the one with the elevation request: a second one (a
// linker's default beside the resource script's) would be a duplicate
// resource or a manifest without it.
TEST(ProgramResources, ManifestAsksForAdministratorVisualStylesAndDpiAwareness)
{
    const Module exe(fixture::ParloxExe());
    size_t manifests = 0;
    // The captureless lambda converts to the callback pointer type. It counts each name through
    // the LONG_PTR argument and returns TRUE so the enumeration goes on.
    EnumResourceNamesW(
        exe.Get(), RT_MANIFEST,
        [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
            ++*reinterpret_cast<size_t*>(count);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1u);
    // Id 1 is the manifest id that Windows reads for an executable.
    HRSRC found = FindResourceW(exe.Get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(found, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(exe.Get(), found)));
    // The resource has no terminating NUL, so the string takes its length from SizeofResource.
    const std::string manifest(data, SizeofResource(exe.Get(), found));
    // Each fragment is searched as plain text, so spacing and quoting in the manifest must match
    // these strings exactly.
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "processorArchitecture=\"amd64\"",
          "level=\"requireAdministrator\"", "uiAccess=\"false\"", ">true/pm</dpiAware>",
          ">PerMonitorV2, PerMonitor</dpiAwareness>", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

TEST(ProgramResources, IconGroup128)
{
    const Module exe(fixture::ParloxExe());
    // The icon group must sit under IDR_MAINFRAME in the executable's resources.
    EXPECT_NE(FindResourceW(exe.Get(), MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON), nullptr);
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)), nullptr);
}

} // namespace
