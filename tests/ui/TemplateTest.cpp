// The language window's template as the built Parlox.exe carries it: read
// back from the file's resources and taken apart field by field.

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A name or an ordinal, as a template gives its menu, class and texts.
struct NameOrOrdinal {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::wstring name;
};

// Reads a template's bytes in order; running past the end throws.
class Reader {
public:
    // The reader keeps only a pointer, so `data` must outlive it; reading starts at byte 0 and
    // only moves forward.
    Reader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T Get()
    {
        // The bounds check comes before the copy, so a short template throws instead of reading
        // past the buffer. memcpy is used rather than a cast because, after a text or a skip, the
        // offset need not be aligned for T.
        Need(sizeof(T));
        T value;
        std::memcpy(&value, m_data + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }

    // Reads UTF-16 units up to a zero unit, which is consumed but not kept. A text with no
    // terminator before the end throws from Get.
    std::wstring Text()
    {
        std::wstring text;
        for (wchar_t c = Get<wchar_t>(); c != L'\0'; c = Get<wchar_t>())
            text += c;
        return text;
    }

    // The first word decides the form. 0xFFFF means an ordinal word follows, so the words FFFF
    // 0080 give ordinal 0x0080 in four bytes. A 0 means the field is absent, leaving the name
    // empty. Any other value is already the first character of a zero-terminated name, so it is
    // put in front of the rest.
    NameOrOrdinal NameOrOrdinalField()
    {
        NameOrOrdinal field;
        const WORD first = Get<WORD>();
        if (first == 0xFFFF) {
            field.isOrdinal = true;
            field.ordinal = Get<WORD>();
        } else if (first != 0) {
            field.name.assign(1, static_cast<wchar_t>(first));
            field.name += Text();
        }
        return field;
    }

    void Skip(size_t bytes)
    {
        Need(bytes);
        m_at += bytes;
    }

    // Rounds the offset up to a multiple of 4 (37 becomes 40, 40 stays 40), counted from the start
    // of the bytes as the template counts it. It checks no bounds; the next Get does that.
    void AlignTo4() { m_at = (m_at + 3) & ~size_t{3}; }
    size_t Offset() const { return m_at; }

private:
    void Need(size_t bytes) const
    {
        if (m_at + bytes > m_size)
            throw std::runtime_error("the template ends early, at byte " + std::to_string(m_at));
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// One extended control item, with its fields in file order. extraCount is the byte length of the
// creation data, which is skipped, not kept.
struct Control {
    DWORD helpId, exStyle, style;
    short x, y, cx, cy;
    DWORD id;
    NameOrOrdinal windowClass, title;
    WORD extraCount;
};

// The font fields are read only when the style asks for a font; otherwise they stay zero from the
// value-initialisation in Parse.
struct Template {
    WORD dlgVer, signature;
    DWORD helpId, exStyle, style;
    WORD count;
    short x, y, cx, cy;
    NameOrOrdinal menu, windowClass;
    std::wstring caption;
    WORD pointSize, weight;
    BYTE italic, charset;
    std::wstring typeface;
    std::vector<Control> controls;
};

Template Parse(const BYTE* data, size_t size)
{
    Reader in(data, size);
    Template t{};
    t.dlgVer = in.Get<WORD>();
    t.signature = in.Get<WORD>();
    // Only the extended form (version 1, signature 0xFFFF) has the layout read below; reading any
    // other form on from here would misplace every field.
    if (t.dlgVer != 1 || t.signature != 0xFFFF)
        throw std::runtime_error("not an extended dialog template");
    t.helpId = in.Get<DWORD>();
    t.exStyle = in.Get<DWORD>();
    t.style = in.Get<DWORD>();
    t.count = in.Get<WORD>();
    t.x = in.Get<short>();
    t.y = in.Get<short>();
    t.cx = in.Get<short>();
    t.cy = in.Get<short>();
    t.menu = in.NameOrOrdinalField();
    t.windowClass = in.NameOrOrdinalField();
    t.caption = in.Text();
    // The font block is present only with one of these styles in the header.
    if (t.style & (DS_SETFONT | DS_SHELLFONT)) {
        t.pointSize = in.Get<WORD>();
        t.weight = in.Get<WORD>();
        t.italic = in.Get<BYTE>();
        t.charset = in.Get<BYTE>();
        t.typeface = in.Text();
    }
    // Exactly `count` items are read, as the header gives it: any bytes after them are ignored,
    // and too few bytes throw.
    for (WORD i = 0; i < t.count; ++i) {
        // Each item begins on a 4-byte boundary after the variable-length texts before it.
        in.AlignTo4();
        Control c{};
        c.helpId = in.Get<DWORD>();
        c.exStyle = in.Get<DWORD>();
        c.style = in.Get<DWORD>();
        c.x = in.Get<short>();
        c.y = in.Get<short>();
        c.cx = in.Get<short>();
        c.cy = in.Get<short>();
        c.id = in.Get<DWORD>();
        c.windowClass = in.NameOrOrdinalField();
        c.title = in.NameOrOrdinalField();
        c.extraCount = in.Get<WORD>();
        // The creation data is skipped; the next item's AlignTo4 re-aligns after its odd length.
        in.Skip(c.extraCount);
        t.controls.push_back(c);
    }
    return t;
}

// The predefined classes a control may name by atom or by name; the resource
// compiler chooses which, and the dialog manager takes both.
bool IsClass(const NameOrOrdinal& cls, WORD atom, const wchar_t* name)
{
    // An ordinal matches only the atom and a name matches only the name, compared
    // case-insensitively.
    if (cls.isOrdinal)
        return cls.ordinal == atom;
    return _wcsicmp(cls.name.c_str(), name) == 0;
}

std::string Describe(const NameOrOrdinal& field)
{
    // A field for a failure message: an ordinal as "#0x0080", a name in double quotes.
    if (field.isOrdinal) {
        char text[16];
        snprintf(text, sizeof(text), "#0x%04X", field.ordinal);
        return text;
    }
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
    // "\"" + text + "\"" once it inlines the operators here.
    std::string quoted = "\"";
    quoted += fixture::ToUtf8(field.name);
    quoted += '"';
    return quoted;
}

class DialogTemplate : public ::testing::Test {
protected:
    // Loaded once for the whole suite as a data file, so none of Parlox.exe's code runs. On
    // failure s_module stays null, and SetUp then reports it in every test.
    static void SetUpTestSuite()
    {
        s_module = LoadLibraryExW(fixture::ParloxExe().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite()
    {
        if (s_module)
            FreeLibrary(s_module);
        s_module = nullptr;
    }

    // Stops each test before it uses a null module.
    void SetUp() override { ASSERT_NE(s_module, nullptr) << "Parlox.exe does not load as a data file"; }

    // The bytes of resource `id` of `type`; empty when Parlox.exe lacks it.
    static std::vector<BYTE> Resource(LPCWSTR type, WORD id)
    {
        // A missing resource gives null here, and then an empty vector. The bytes are copied so
        // that each result stays valid after the module is freed.
        HRSRC found = FindResourceW(s_module, MAKEINTRESOURCEW(id), type);
        if (found == nullptr)
            return {};
        HGLOBAL loaded = LoadResource(s_module, found);
        const auto* bytes = static_cast<const BYTE*>(LockResource(loaded));
        return bytes ? std::vector<BYTE>(bytes, bytes + SizeofResource(s_module, found)) : std::vector<BYTE>{};
    }

    static Template LanguageWindow()
    {
        const std::vector<BYTE> bytes = Resource(RT_DIALOG, 102);
        if (bytes.empty())
            throw std::runtime_error("Parlox.exe has no dialog template 102");
        return Parse(bytes.data(), bytes.size());
    }

    static HMODULE s_module;
};

HMODULE DialogTemplate::s_module = nullptr;

TEST_F(DialogTemplate, HeaderOfTheWindow)
{
    const Template t = LanguageWindow();
    EXPECT_EQ(t.dlgVer, 1);
    EXPECT_EQ(t.signature, 0xFFFF);
    EXPECT_EQ(t.helpId, 0u);
    // A fixed frame, centred by the dialog manager: WS_POPUP, WS_VISIBLE,
    // WS_CAPTION, WS_SYSMENU, DS_SETFONT, DS_FIXEDSYS and DS_CENTER.
    EXPECT_EQ(t.style, 0x90C80848u) << std::hex << "style 0x" << t.style;
    EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW)) << std::hex << "exStyle 0x" << t.exStyle;
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.cx, 354);
    EXPECT_EQ(t.cy, 82);
    EXPECT_TRUE(!t.menu.isOrdinal && t.menu.name.empty()) << "menu " << Describe(t.menu);
    EXPECT_TRUE(!t.windowClass.isOrdinal && t.windowClass.name.empty()) << "class " << Describe(t.windowClass);
    EXPECT_EQ(t.caption, L"xxx");
}

TEST_F(DialogTemplate, FontOfTheWindow)
{
    const Template t = LanguageWindow();
    // An assertion, because without this flag the font fields are zeros and the checks below would
    // fail without naming the cause.
    ASSERT_TRUE(t.style & DS_SETFONT);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.weight, 0);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charset, 1);
    EXPECT_EQ(t.typeface, L"MS Shell Dlg");
}

TEST_F(DialogTemplate, ControlsInTabOrder)
{
    // The items in the order the template stores them, which is the window's tab order.
    const struct {
        int id;
        WORD classAtom;
        const wchar_t* className;
        const wchar_t* title;
        short x, y, cx, cy;
        DWORD style;
    } expected[] = {
        {IDOK, 0x0080, L"Button", L"OK", 243, 61, 50, 14, 0x50010001},
        {IDCANCEL, 0x0080, L"Button", L"Cancel", 297, 61, 50, 14, 0x50010000},
        {1001, 0x0082, L"Static", L"xxx", 7, 7, 340, 23, 0x50020000},
        {1000, 0x0085, L"ComboBox", L"", 7, 36, 153, 20, 0x50210003},
    };

    const Template t = LanguageWindow();
    // The header's count and the parsed list are both asserted, so the loop below may index both
    // arrays.
    ASSERT_EQ(t.count, std::size(expected));
    ASSERT_EQ(t.controls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& want = expected[i];
        const Control& c = t.controls[i];
        // Names the control in every failure inside the loop.
        SCOPED_TRACE("control " + std::to_string(i) + " (" + fixture::ToUtf8(want.className) + " \"" +
                     fixture::ToUtf8(want.title) + "\")");
        EXPECT_EQ(c.id, static_cast<DWORD>(want.id));
        EXPECT_TRUE(IsClass(c.windowClass, want.classAtom, want.className)) << "class " << Describe(c.windowClass);
        EXPECT_FALSE(c.title.isOrdinal) << "title " << Describe(c.title);
        EXPECT_EQ(c.title.name, want.title);
        EXPECT_EQ(c.x, want.x);
        EXPECT_EQ(c.y, want.y);
        EXPECT_EQ(c.cx, want.cx);
        EXPECT_EQ(c.cy, want.cy);
        EXPECT_EQ(c.style, want.style) << std::hex << "style 0x" << c.style;
        EXPECT_EQ(c.exStyle, 0u);
        EXPECT_EQ(c.helpId, 0u);
        // A non-zero value would mean the item carries creation data.
        EXPECT_EQ(c.extraCount, 0) << "creation data";
    }
}

TEST_F(DialogTemplate, IconGroupAndItsImages)
{
    // An icon group is three words (reserved, type, count) followed by one 14-byte entry per
    // image.
    const std::vector<BYTE> group = Resource(RT_GROUP_ICON, 128);
    // At least 6 bytes are needed for the header reads; an entry cut short throws from the Reader
    // and fails the test.
    ASSERT_GE(group.size(), 6u) << "no icon group 128";
    Reader in(group.data(), group.size());
    EXPECT_EQ(in.Get<WORD>(), 0) << "reserved";
    EXPECT_EQ(in.Get<WORD>(), 1) << "type: icon";
    const WORD count = in.Get<WORD>();
    ASSERT_GT(count, 0);
    for (WORD i = 0; i < count; ++i) {
        // GRPICONDIRENTRY: 12 bytes of size and colour data, then the image's id.
        in.Skip(12);
        const WORD imageId = in.Get<WORD>();
        // Each id must name an RT_ICON resource of the same file.
        EXPECT_FALSE(Resource(RT_ICON, imageId).empty()) << "image " << imageId << " of the group is missing";
    }
}

} // namespace
