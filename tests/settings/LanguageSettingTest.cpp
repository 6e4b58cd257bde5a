// The language setting against the prefix's real registry, in both views.

#include "Fixtures.h"
#include "settings/LanguageSetting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using fixture::Bits32;
using fixture::Native;

const std::wstring KeyPath = L"Software\\Tessaro";
const std::wstring ValueName = L"LANGCODE";

// Copies the UTF-16 storage of text as bytes, low byte first on Windows. withNul adds the
// terminating unit that c_str guarantees, so L"en" gives six bytes with it and four without.
std::vector<BYTE> Utf16Bytes(const std::wstring& text, bool withNul)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(bytes, bytes + (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t));
}

class LanguageSetting : public ::testing::Test {
protected:
    // Removes the key from both registry views, so each test starts with neither view holding it,
    // and so does each case that calls SetUp itself.
    void SetUp() override
    {
        fixture::DeleteKey(Native);
        fixture::DeleteKey(Bits32);
    }
    // Cleaning again afterwards leaves no key behind for the next test.
    void TearDown() override { SetUp(); }
};

TEST_F(LanguageSetting, WriteStoresRegSzWithItsNulInEachView)
{
    // WriteLanguageCode needs the key to exist already in the view it writes, and it never creates
    // the key.
    fixture::CreateKey(Native);
    fixture::CreateKey(Bits32);
    for (const wchar_t* code : {L"en", L"de", L"tw"}) {
        for (const auto view : {RegistryView::Native, RegistryView::Bits32}) {
            ASSERT_EQ(WriteLanguageCode(view, KeyPath, ValueName, code), S_OK);
            const auto stored = fixture::ReadValue(view == RegistryView::Native ? Native : Bits32);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
            // The stored bytes must include the terminating NUL.
            EXPECT_EQ(stored->bytes, Utf16Bytes(code, true));
        }
    }
    ASSERT_EQ(WriteLanguageCode(RegistryView::Native, KeyPath, ValueName, L"en"), S_OK);
    // e and n as UTF-16 units, low byte first, followed by the two NUL bytes.
    EXPECT_EQ(fixture::ReadValue(Native)->bytes, (std::vector<BYTE>{0x65, 0, 0x6E, 0, 0, 0}));
}

TEST_F(LanguageSetting, ViewsAreWrittenIndependently)
{
    fixture::CreateKey(Native);
    fixture::CreateKey(Bits32);
    ASSERT_EQ(WriteLanguageCode(RegistryView::Native, KeyPath, ValueName, L"de"), S_OK);
    EXPECT_EQ(fixture::StoredCode(Native), L"de");
    // Writing the 64-bit view leaves the 32-bit view without any value.
    EXPECT_FALSE(fixture::ReadValue(Bits32).has_value());
    ASSERT_EQ(WriteLanguageCode(RegistryView::Bits32, KeyPath, ValueName, L"fr"), S_OK);
    EXPECT_EQ(fixture::StoredCode(Native), L"de");
    EXPECT_EQ(fixture::StoredCode(Bits32), L"fr");
}

TEST_F(LanguageSetting, WriteIntoAViewWithoutTheKeyFailsAndCreatesNothing)
{
    const struct {
        REGSAM present;
        RegistryView missing;
        REGSAM missingFlag;
    } cases[] = {
        {Native, RegistryView::Bits32, Bits32},
        {Bits32, RegistryView::Native, Native},
    };
    for (const auto& c : cases) {
        // Resets both views so the previous case's key is gone.
        SetUp();
        fixture::CreateKey(c.present);
        // A missing key comes back as the Win32 file-not-found error wrapped as an HRESULT.
        EXPECT_EQ(WriteLanguageCode(c.missing, KeyPath, ValueName, L"de"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        EXPECT_FALSE(fixture::KeyExists(c.missingFlag));
        // The view that has the key still takes a write.
        const RegistryView other = c.missing == RegistryView::Native ? RegistryView::Bits32 : RegistryView::Native;
        EXPECT_EQ(WriteLanguageCode(other, KeyPath, ValueName, L"it"), S_OK);
        EXPECT_EQ(fixture::StoredCode(c.present), L"it");
    }
}

TEST_F(LanguageSetting, WriteReplacesAValueOfAnotherType)
{
    fixture::CreateKey(Native);
    // A REG_DWORD value holds the name before the write.
    fixture::WriteValue(Native, {REG_DWORD, {1, 0, 0, 0}});
    ASSERT_EQ(WriteLanguageCode(RegistryView::Native, KeyPath, ValueName, L"ja"), S_OK);
    const auto stored = fixture::ReadValue(Native);
    EXPECT_EQ(stored->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored->bytes, Utf16Bytes(L"ja", true));
}

TEST_F(LanguageSetting, ReadReturnsTheStoredTextAsItIs)
{
    const std::wstring longest(511, L'x'); // 511 units and the NUL: exactly 1024 bytes
    // ReadLanguageCode returns the text up to its first NUL, with case and blanks kept and
    // whatever the value type. It returns empty when the data is empty or longer than 1024 bytes,
    // so one unit more than the longest text gives 1026 bytes and nothing.
    const struct {
        const char* what;
        fixture::RawValue value;
        std::wstring expected;
    } cases[] = {
        {"code", fixture::TextValue(L"de"), L"de"},
        {"upper case", fixture::TextValue(L"DE"), L"DE"},
        {"blanks kept", fixture::TextValue(L" de "), L" de "},
        {"region kept", fixture::TextValue(L"de-DE"), L"de-DE"},
        {"no terminating NUL", {REG_SZ, Utf16Bytes(L"fr", false)}, L"fr"},
        {"text ends at its first NUL", {REG_SZ, Utf16Bytes(std::wstring(L"it\0xx", 5), true)}, L"it"},
        {"empty data", {REG_SZ, {}}, L""},
        {"empty text", fixture::TextValue(L""), L""},
        {"type not examined", {REG_BINARY, Utf16Bytes(L"pl", false)}, L"pl"},
        {"exactly 1024 bytes", fixture::TextValue(longest), longest},
        {"1026 bytes is too long", fixture::TextValue(longest + L"x"), L""},
        {"far too long", fixture::TextValue(std::wstring(4000, L'y')), L""},
    };
    fixture::CreateKey(Native);
    for (const auto& c : cases) {
        // Each case overwrites the same value in the 64-bit view.
        fixture::WriteValue(Native, c.value);
        EXPECT_EQ(ReadLanguageCode(KeyPath, ValueName), c.expected) << c.what;
    }
}

// The window reads the view of the 64-bit build, and that of the 32-bit
// build where the 64-bit one is not installed.
TEST_F(LanguageSetting, ReadTakesThe64BitViewElseThe32BitOne)
{
    fixture::CreateKey(Bits32);
    fixture::WriteValue(Bits32, fixture::TextValue(L"de"));
    EXPECT_EQ(ReadLanguageCode(KeyPath, ValueName), L"de"); // no key in the 64-bit view

    fixture::CreateKey(Native);
    // Once the 64-bit key exists, it wins even without the value: the read returns empty instead
    // of falling back to the 32-bit de.
    EXPECT_EQ(ReadLanguageCode(KeyPath, ValueName), L""); // its key without the value
    fixture::WriteValue(Native, fixture::TextValue(L"cs"));
    EXPECT_EQ(ReadLanguageCode(KeyPath, ValueName), L"cs");
}

// TessaroCAD is installed when either view holds its key, with or without
// any value in it.
TEST_F(LanguageSetting, ProductIsInstalledWhenEitherViewHasTheKey)
{
    // After SetUp neither view has the key, so nothing counts as installed.
    EXPECT_FALSE(IsProductInstalled());
    fixture::CreateKey(Bits32);
    EXPECT_TRUE(IsProductInstalled());
    fixture::CreateKey(Native);
    EXPECT_TRUE(IsProductInstalled());
    // The 64-bit key alone is still enough.
    fixture::DeleteKey(Bits32);
    EXPECT_TRUE(IsProductInstalled());
}

// A view holds a code as Parlox stores it: REG_SZ, the code exactly.
TEST_F(LanguageSetting, AViewHoldsTheCodeOnlyAsParloxStoresIt)
{
    // Holds compares exactly: only a REG_SZ value equal to the code passes, with or without its
    // NUL. Other case, a blank, another type or no value all fail, while hasKey stays true because
    // the key exists.
    const struct {
        const char* what;
        std::optional<fixture::RawValue> value; // none: the key without the value
        bool holds;
    } cases[] = {
        {"the code", fixture::TextValue(L"de"), true},
        {"without its NUL", fixture::RawValue{REG_SZ, Utf16Bytes(L"de", false)}, true},
        {"in capitals", fixture::TextValue(L"DE"), false},
        {"with a blank", fixture::TextValue(L"de "), false},
        {"as REG_EXPAND_SZ", fixture::RawValue{REG_EXPAND_SZ, Utf16Bytes(L"de", true)}, false},
        {"another code", fixture::TextValue(L"en"), false},
        {"no value", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SetUp();
        fixture::CreateKey(Bits32);
        if (c.value)
            fixture::WriteValue(Bits32, *c.value);
        const StoredLanguage stored = ReadStoredLanguage(RegistryView::Bits32, KeyPath, ValueName);
        EXPECT_TRUE(stored.hasKey) << c.what;
        EXPECT_EQ(stored.Holds(L"de"), c.holds) << c.what;
    }
    SetUp();
    // After SetUp the 64-bit view has no key, so hasKey is false.
    EXPECT_FALSE(ReadStoredLanguage(RegistryView::Native, KeyPath, ValueName).hasKey);
}

TEST_F(LanguageSetting, NoOperationCreatesTheKey)
{
    // Return values are ignored here; only the absence of both keys afterwards is checked.
    IsProductInstalled();
    ReadLanguageCode(KeyPath, ValueName);
    WriteLanguageCode(RegistryView::Native, KeyPath, ValueName, L"de");
    WriteLanguageCode(RegistryView::Bits32, KeyPath, ValueName, L"de");
    EXPECT_FALSE(fixture::KeyExists(Native));
    EXPECT_FALSE(fixture::KeyExists(Bits32));
}

// A refused key is there (TessaroCAD is installed) but gives no code, and
// its write fails.
TEST_F(LanguageSetting, ARefusedKeyIsThereButGivesNothing)
{
    fixture::CreateKey(Native);
    fixture::WriteValue(Native, fixture::TextValue(L"de"));
    // The key and its value exist, but every access to the key is denied.
    fixture::DenyAllAccess(Native);
    EXPECT_TRUE(IsProductInstalled());
    // A refused read gives an empty code, and ReadStoredLanguage reports E_ACCESSDENIED in read.
    EXPECT_EQ(ReadLanguageCode(KeyPath, ValueName), L"");
    const StoredLanguage stored = ReadStoredLanguage(RegistryView::Native, KeyPath, ValueName);
    EXPECT_TRUE(stored.hasKey);
    EXPECT_EQ(stored.read, E_ACCESSDENIED);
    EXPECT_FALSE(stored.Holds(L"de"));
    EXPECT_EQ(WriteLanguageCode(RegistryView::Native, KeyPath, ValueName, L"fr"), E_ACCESSDENIED);

    // Access is restored before reading back, which shows the refused write left de in place.
    fixture::AllowAllAccess(Native);
    EXPECT_EQ(fixture::StoredCode(Native), L"de");
}

} // namespace
