// The language window run in this test program, on this thread: what it
// preselects for each stored code, and the title and prompt of each window
// language. A timer of the thread reads the window once it is up and cancels
// it; the whole program is driven by key and mouse in dialog_tests.py.

#include "Fixtures.h"
#include "lang/LanguageTable.h"
#include "lang/Satellite.h"
#include "ui/ParloxDlg.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using fixture::Bits32;
using fixture::Native;

// What the window showed when it was up.
struct Shown {
    std::wstring title;
    std::wstring prompt;
    std::vector<std::wstring> items;
    int selected = CB_ERR;
};

Shown* g_shown = nullptr;

// Reads the window of this thread and cancels it.
void CALLBACK ReadAndCancel(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND window = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM found) -> BOOL {
            if (GetDlgItem(candidate, IDC_LANGUAGE_LIST) == nullptr)
                return TRUE;
            *reinterpret_cast<HWND*>(found) = candidate;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&window));
    if (window == nullptr)
        return; // not up yet
    KillTimer(nullptr, timer);
    auto text = [](HWND control) {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
        return text;
    };
    HWND list = GetDlgItem(window, IDC_LANGUAGE_LIST);
    g_shown->title = text(window);
    g_shown->prompt = text(GetDlgItem(window, IDC_PROMPT));
    for (LRESULT i = 0; i < SendMessageW(list, CB_GETCOUNT, 0, 0); ++i) {
        std::wstring item(static_cast<size_t>(SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1,
                          L'\0');
        item.resize(static_cast<size_t>(
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()))));
        g_shown->items.push_back(item);
    }
    g_shown->selected = static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// Runs the window with `satellite`'s texts until the timer cancels it.
Shown ShowWindowOnce(HMODULE satellite)
{
    Shown shown;
    g_shown = &shown;
    platform::RunLog log;
    CParloxDlg dlg(log, satellite);
    SetTimer(nullptr, 0, 20, ReadAndCancel);
    EXPECT_EQ(dlg.DoModal(), StatusCancelled);
    g_shown = nullptr;
    return shown;
}

class LanguageWindow : public ::testing::Test {
protected:
    // The windows are made on a desktop nobody sees: under Wine a window
    // hidden on the screen's desktop waits some two seconds for a window
    // manager that Xvfb lacks.
    static void SetUpTestSuite()
    {
        HWINSTA station = CreateWindowStationW(L"ParloxWindowTests", 0, WINSTA_ALL_ACCESS, nullptr);
        ASSERT_NE(station, nullptr);
        ASSERT_TRUE(SetProcessWindowStation(station));
        HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        ASSERT_NE(desktop, nullptr);
        ASSERT_TRUE(SetThreadDesktop(desktop));
    }

    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        fixture::DeleteKey(Native);
        fixture::DeleteKey(Bits32);
    }
};

// The code of the 64-bit view, or of the 32-bit view where the 64-bit build
// is not installed, compared exactly with the codes of the list.
TEST_F(LanguageWindow, PreselectsTheStoredCodeExactly)
{
    const int english = 0, french = 1, german = 2, korean = 10, simplifiedChinese = 11;
    const struct {
        std::optional<std::wstring> native; // none: no key in the view
        std::optional<std::wstring> bits32;
        int selected;
    } cases[] = {
        {L"de", L"en", german},
        {L"cn", L"en", simplifiedChinese},
        {L"fr", L"en", french},
        {L"DE", L"en", english},
        {L" de", L"en", english},
        {L"de ", L"en", english},
        {L"de-DE", L"en", english},
        {L"zh", L"en", english},
        {L"", L"en", english},
        // The 64-bit view holds the key but no value: its English counts.
        {L"<no value>", L"de", english},
        // Only the 32-bit build is installed: its view is read.
        {std::nullopt, L"ko", korean},
        {std::nullopt, L"DE", english},
        {std::nullopt, std::nullopt, english},
    };
    for (const auto& c : cases) {
        TearDown();
        for (const auto& [view, code] : {std::pair{Native, c.native}, std::pair{Bits32, c.bits32}}) {
            if (!code)
                continue;
            fixture::CreateKey(view);
            if (*code != L"<no value>")
                fixture::WriteValue(view, fixture::TextValue(*code));
        }
        const Shown shown = ShowWindowOnce(nullptr);
        EXPECT_EQ(shown.selected, c.selected) << "64-bit view " << fixture::ToUtf8(c.native.value_or(L"(no key)"))
                                              << ", 32-bit view " << fixture::ToUtf8(c.bits32.value_or(L"(no key)"));
        EXPECT_EQ(shown.items.size(), 13u);
    }
}

// Title and prompt come from the satellite library of the window language,
// in English without one; the list is the same in every window language.
// The texts are written out here, as a translator delivered them: read
// through the program's own loader, a text that loads wrongly would be
// expected wrongly as well.
TEST_F(LanguageWindow, TitleAndPromptAreTheSatellitesOwn)
{
    struct WindowTexts {
        const wchar_t* satellite; // null: none loaded
        const wchar_t* title;
        const wchar_t* prompt;
    };
    const WindowTexts cases[] = {
        {nullptr, L"TessaroCAD Language", L"Select the language of the TessaroCAD user interface:"},
        {L"Tonix_EN", L"TessaroCAD Language", L"Select the language of the TessaroCAD user interface:"},
        {L"Tonix_DE", L"TessaroCAD-Sprache", L"W\u00e4hlen Sie die Sprache der TessaroCAD-Benutzeroberfl\u00e4che:"},
        {L"Tonix_FR", L"Langue de TessaroCAD",
         L"S\u00e9lectionnez la langue de l'interface utilisateur de TessaroCAD :"},
        {L"Tonix_IT", L"Lingua di TessaroCAD", L"Selezionare la lingua dell'interfaccia utente di TessaroCAD:"},
        {L"Tonix_ES", L"Idioma de TessaroCAD", L"Seleccione el idioma de la interfaz de usuario de TessaroCAD:"},
        {L"Tonix_PT", L"Idioma do TessaroCAD", L"Selecione o idioma da interface do usu\u00e1rio do TessaroCAD:"},
        {L"Tonix_JA", L"TessaroCAD \u306e\u8a00\u8a9e",
         L"TessaroCAD \u306e\u30e6\u30fc\u30b6\u30fc \u30a4\u30f3\u30bf\u30fc\u30d5\u30a7\u30a4\u30b9\u306e"
         L"\u8a00\u8a9e\u3092\u9078\u629e\u3057\u3066\u304f\u3060\u3055\u3044:"},
        {L"Tonix_PL", L"J\u0119zyk programu TessaroCAD",
         L"Wybierz j\u0119zyk interfejsu u\u017cytkownika programu TessaroCAD:"},
        {L"Tonix_CS", L"Jazyk aplikace TessaroCAD",
         L"Vyberte jazyk u\u017eivatelsk\u00e9ho rozhran\u00ed aplikace TessaroCAD:"},
        {L"Tonix_HU", L"A TessaroCAD nyelve",
         L"V\u00e1lassza ki a TessaroCAD felhaszn\u00e1l\u00f3i fel\u00fclet\u00e9nek nyelv\u00e9t:"},
        {L"Tonix_KO", L"TessaroCAD \uc5b8\uc5b4",
         L"TessaroCAD \uc0ac\uc6a9\uc790 \uc778\ud130\ud398\uc774\uc2a4 \uc5b8\uc5b4\ub97c "
         L"\uc120\ud0dd\ud558\uc2ed\uc2dc\uc624:"},
        {L"Tonix_CN", L"TessaroCAD \u8bed\u8a00",
         L"\u8bf7\u9009\u62e9 TessaroCAD \u7528\u6237\u754c\u9762\u7684\u8bed\u8a00\uff1a"},
        {L"Tonix_TW", L"TessaroCAD \u8a9e\u8a00",
         L"\u8acb\u9078\u64c7 TessaroCAD \u4f7f\u7528\u8005\u4ecb\u9762\u7684\u8a9e\u8a00\uff1a"},
    };
    const Shown english = ShowWindowOnce(nullptr);
    for (const WindowTexts& c : cases) {
        const std::string name = c.satellite != nullptr ? fixture::ToUtf8(c.satellite) : "(none)";
        HMODULE satellite = nullptr;
        if (c.satellite != nullptr) {
            ASSERT_EQ(LoadSatellite(c.satellite, satellite), S_OK) << name;
        }
        const Shown shown = ShowWindowOnce(satellite);
        EXPECT_EQ(shown.title, c.title) << name;
        EXPECT_EQ(shown.prompt, c.prompt) << name;
        EXPECT_EQ(shown.items, english.items) << name;
        if (satellite != nullptr)
            FreeLibrary(satellite);
    }
    // Every window language has its row here.
    EXPECT_EQ(std::size(cases), LanguageTable.size() + 1);
}

} // namespace
