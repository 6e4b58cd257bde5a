// dlgprobe: reads the windows of a running Parlox.exe from another process of
// the same Wine prefix and prints what a person would see, as one line of
// UTF-8 JSON, for the window tests driven from the host.
//   dlgprobe                      the state right now
//   dlgprobe --wait SECONDS       first waits until the language window or a
//                                 message box of Parlox is shown
//   dlgprobe --wait-drop SECONDS  first waits until the language list is dropped
//   dlgprobe --desktop NAME ...   looks on the virtual desktop NAME instead
// Exit status: 0 when what was looked for (a window of Parlox, or with
// --wait-drop the open list) was found, 1 when it was not.
//
//   dlgprobe --serve              the one helper of a sandbox's window tests:
//                                 reads one request a line from standard input
//                                 and answers each with one line of JSON, until
//                                 standard input ends. Each start of a program
//                                 under Wine costs a tenth of a CPU second or
//                                 more; one helper serves every case.
// Its requests:
//   state                  the state right now (as above)
//   wait SECONDS           the state once a window of Parlox is shown, or after SECONDS
//   wait-drop SECONDS      the state once the language list is dropped, or after SECONDS
//   change SECONDS         the state once it differs from the last one answered, or
//                          after SECONDS: the caller judges each state it is given,
//                          while the looking stays in this process
//   reset                  the sample installation made anew (parlox-sample remove
//                          install), then as show
//   show                   {"native": ..., "bits32": ..., "shortcuts": [...]}: the
//                          language each registry view holds ("" without a value)
//                          and every managed shortcut, as parlox-sample show gives them
//   store VIEW CODE        CODE stored as LANGCODE (REG_SZ) in VIEW (64 or 32), the
//                          product key made where missing, as reg.exe add does
//   delete-key VIEW        the product key of VIEW removed, with all it holds
//   key-exists VIEW        {"exists": true or false}
//   refuse-32, allow-32    as parlox-sample's commands of those names
//   unmanaged              Wine's X11 driver told that no window manager runs (the
//                          sandbox's display has none), for the programs started after
// A request that fails answers {"error": TEXT}; the others that change
// something answer {"done": true}.
//
// {"locale": 1031,
//  "dialog": {"title": ..., "prompt": ..., "items": [...], "selected": 2,
//             "children": [{"id": 1, "class": "Button", "text": "OK", "rect": [...]}, ...],
//             "focus": 1, "defaultId": 1, "ok": "OK", "cancel": "Cancel",
//             "dropped": false, "rect": [l, t, r, b]} or null,
//  "dropList": {"count": 13, "top": 0, "itemHeight": 13, "visibleItems": 13,
//               "rect": [...]} or null,
//  "messageBox": {"caption": ..., "text": ..., "rect": [...]} or null}
// "locale" is the probe's own user locale: start it with the environment of
// the Parlox.exe it reads. "focus" is the id of the control with the keyboard
// focus (0: none). Rectangles are in screen coordinates.

#include "Fixtures.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int IdPrompt = 1001;        // the prompt of the language window
constexpr int IdMessageText = 0xFFFF; // the text of a message box
constexpr int IdLanguageList = 1000;

// A message to a window of Parlox. A window that does not answer within a few
// seconds (a hung program) gives -1 instead of blocking the probe.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

std::string Quote(const std::wstring& text)
{
    std::string out = "\"";
    for (unsigned char c : fixture::ToUtf8(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string Rect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    char text[80];
    snprintf(text, sizeof(text), "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right, r.bottom);
    return text;
}

std::wstring TextOf(HWND window)
{
    if (window == nullptr)
        return {};
    std::vector<wchar_t> buffer(static_cast<size_t>(GetWindowTextLengthW(window)) + 2);
    GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// The name of the executable that owns `window`, without its folder.
std::wstring ProcessName(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    wchar_t path[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    const std::wstring full = path;
    return full.substr(full.find_last_of(L"\\/") + 1);
}

// The text of a message box: a static child whose id has the low 16 bits of
// 0xFFFF (the platform may give it as 0xFFFF or as 0xFFFFFFFF).
HWND MessageTextOf(HWND window)
{
    struct Search {
        HWND found = nullptr;
    } search;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM context) -> BOOL {
            if (LOWORD(GetWindowLongPtrW(child, GWLP_ID)) != IdMessageText ||
                _wcsicmp(ClassOf(child).c_str(), L"Static"))
                return TRUE;
            reinterpret_cast<Search*>(context)->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every control: id, class, text and place on the screen.
std::string Children(HWND window)
{
    std::string json = "[";
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char id[64];
        snprintf(id, sizeof(id),
                 "{\"id\": %lld, \"class\": ", static_cast<long long>(GetWindowLongPtrW(child, GWLP_ID)));
        json += (json.size() > 1 ? ", " : "") + std::string(id) + Quote(ClassOf(child)) +
                ", \"text\": " + Quote(TextOf(child)) + ", \"rect\": " + Rect(child) + "}";
    }
    return json + "]";
}

struct Found {
    HWND dialog = nullptr;
    HWND messageBox = nullptr;
    HWND dropList = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM context)
{
    auto& found = *reinterpret_cast<Found*>(context);
    // IsWindowVisible answers FALSE for every window of another desktop; the
    // window's own style says whether it is shown.
    if (!(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) ||
        _wcsicmp(ProcessName(window).c_str(), L"Parlox.exe") != 0)
        return TRUE;
    const std::wstring cls = ClassOf(window);
    if (cls == L"#32770") {
        HWND list = GetDlgItem(window, IdLanguageList);
        if (list != nullptr && _wcsicmp(ClassOf(list).c_str(), L"ComboBox") == 0)
            found.dialog = window;
        else if (MessageTextOf(window) != nullptr)
            found.messageBox = window;
    } else if (cls == L"ComboLBox") {
        found.dropList = window;
    }
    return TRUE;
}

// The windows of this process's desktop, or of the desktop `desktopName`
// (the virtual desktop of "wine explorer /desktop=NAME,...").
Found Look(const std::wstring& desktopName)
{
    Found found;
    if (desktopName.empty()) {
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
    } else if (HDESK desktop = OpenDesktopW(desktopName.c_str(), 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE)) {
        EnumDesktopWindows(desktop, Visit, reinterpret_cast<LPARAM>(&found));
        CloseDesktop(desktop);
    }
    return found;
}

std::string DescribeDialog(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IdLanguageList);
    std::string items = "[";
    const LRESULT count = Ask(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = Ask(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        std::vector<wchar_t> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1);
        Ask(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
        items += (i ? ", " : "") + Quote(buffer.data());
    }
    items += "]";

    // The keyboard focus of the window's thread, as the control id that has it.
    GUITHREADINFO thread{};
    thread.cbSize = sizeof(thread);
    int focus = 0;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) && thread.hwndFocus != nullptr)
        focus = GetDlgCtrlID(thread.hwndFocus);
    const LRESULT defId = Ask(dialog, DM_GETDEFID, 0, 0);

    std::string json = "{\"title\": " + Quote(TextOf(dialog));
    json += ", \"prompt\": " + Quote(TextOf(GetDlgItem(dialog, IdPrompt)));
    json += ", \"children\": " + Children(dialog);
    json += ", \"items\": " + items;
    json += ", \"selected\": " + std::to_string(Ask(list, CB_GETCURSEL, 0, 0));
    json += ", \"focus\": " + std::to_string(focus);
    json += ", \"defaultId\": " + std::to_string(HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : 0);
    json += ", \"ok\": " + Quote(TextOf(GetDlgItem(dialog, IDOK)));
    json += ", \"cancel\": " + Quote(TextOf(GetDlgItem(dialog, IDCANCEL)));
    json += std::string(", \"dropped\": ") + (Ask(list, CB_GETDROPPEDSTATE, 0, 0) ? "true" : "false");
    json += ", \"rect\": " + Rect(dialog) + "}";
    return json;
}

std::string DescribeDropList(HWND dropList)
{
    RECT client{};
    GetClientRect(dropList, &client);
    const LRESULT itemHeight = Ask(dropList, LB_GETITEMHEIGHT, 0, 0);
    const long visible = itemHeight > 0 ? (client.bottom - client.top) / static_cast<long>(itemHeight) : 0;
    std::string json = "{\"count\": " + std::to_string(Ask(dropList, LB_GETCOUNT, 0, 0));
    json += ", \"top\": " + std::to_string(Ask(dropList, LB_GETTOPINDEX, 0, 0));
    json += ", \"itemHeight\": " + std::to_string(itemHeight);
    json += ", \"visibleItems\": " + std::to_string(visible);
    json += ", \"rect\": " + Rect(dropList) + "}";
    return json;
}

std::string DescribeMessageBox(HWND box)
{
    return "{\"caption\": " + Quote(TextOf(box)) + ", \"text\": " + Quote(TextOf(MessageTextOf(box))) +
           ", \"rect\": " + Rect(box) + "}";
}

// What is waited for before the state is given.
enum class Until { Now, Window, DropList };

bool Ready(const Found& found, Until until)
{
    switch (until) {
    case Until::Window:
        return found.dialog != nullptr || found.messageBox != nullptr;
    case Until::DropList:
        return found.dropList != nullptr;
    case Until::Now:
        break;
    }
    return true;
}

// Looks until `until` holds or `seconds` have passed; whether it holds.
bool LookFor(const std::wstring& desktopName, Until until, double seconds, Found& found)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    found = Look(desktopName);
    while (!Ready(found, until) && GetTickCount64() < deadline) {
        Sleep(50);
        found = Look(desktopName);
    }
    return Ready(found, until);
}

std::string StateOf(const Found& found)
{
    std::string json = "{\"locale\": " + std::to_string(GetUserDefaultLCID());
    json += ", \"dialog\": " + (found.dialog ? DescribeDialog(found.dialog) : "null");
    json += ", \"dropList\": " + (found.dropList ? DescribeDropList(found.dropList) : "null");
    json += ", \"messageBox\": " + (found.messageBox ? DescribeMessageBox(found.messageBox) : "null");
    return json + "}";
}

void WriteLine(const std::string& json)
{
    const std::string line = json + "\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

// --- the helper's requests ------------------------------------------------

// The registry view a request names: "64" or "32".
REGSAM ViewOf(const std::string& name)
{
    if (name == "64")
        return fixture::Native;
    if (name == "32")
        return fixture::Bits32;
    throw std::runtime_error("no registry view \"" + name + "\" (64 or 32)");
}

std::string Show()
{
    std::string json = "{\"native\": " + Quote(fixture::StoredCode(fixture::Native));
    json += ", \"bits32\": " + Quote(fixture::StoredCode(fixture::Bits32)) + ", \"shortcuts\": [";
    bool first = true;
    for (const std::wstring& line : fixture::DescribeShortcuts()) {
        json += (first ? "" : ", ") + Quote(line);
        first = false;
    }
    return json + "]}";
}

// reg.exe add's way: the key made where it is missing, then the value.
void Store(REGSAM view, const std::string& code)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, fixture::ProductKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("the product key cannot be made or opened");
    const std::wstring text(code.begin(), code.end());
    const fixture::RawValue value = fixture::TextValue(text);
    const LSTATUS status =
        RegSetValueExW(key, L"LANGCODE", 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("LANGCODE cannot be written (" + std::to_string(status) + ")");
}

class Helper {
public:
    // The answer to one request line.
    std::string Answer(const std::string& request)
    {
        std::istringstream words(request);
        std::string verb;
        words >> verb;
        std::string argument;
        words >> argument;
        if (verb == "state" || verb == "wait" || verb == "wait-drop" || verb == "change")
            return State(verb, argument.empty() ? 0 : std::stod(argument));
        if (verb == "reset") {
            fixture::RemoveSample();
            fixture::InstallSample();
            return Show();
        }
        if (verb == "show")
            return Show();
        if (verb == "store") {
            std::string code;
            words >> code;
            Store(ViewOf(argument), code);
            return Done;
        }
        if (verb == "delete-key") {
            fixture::DeleteKey(ViewOf(argument));
            return Done;
        }
        if (verb == "key-exists")
            return std::string("{\"exists\": ") + (fixture::KeyExists(ViewOf(argument)) ? "true" : "false") + "}";
        if (verb == "unmanaged") {
            // With a window manager in mind, Wine's X11 driver waits up to
            // two seconds for its answer each time a window goes.
            if (RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", REG_SZ, L"N",
                                2 * sizeof(wchar_t)) != ERROR_SUCCESS)
                throw std::runtime_error("Wine's X11 driver settings cannot be written");
            return Done;
        }
        if (verb == "refuse-32") {
            fixture::DenyAllAccess(fixture::Bits32);
            return Done;
        }
        if (verb == "allow-32") {
            // A key that is gone has nothing to allow.
            if (!fixture::KeyGone(fixture::Bits32))
                fixture::AllowAllAccess(fixture::Bits32);
            return Done;
        }
        throw std::runtime_error("unknown request \"" + request + "\"");
    }

private:
    static constexpr const char* Done = "{\"done\": true}";

    std::string State(const std::string& verb, double seconds)
    {
        if (verb == "change")
            return m_last = ChangedState(seconds);
        const Until until = verb == "wait" ? Until::Window : verb == "wait-drop" ? Until::DropList : Until::Now;
        Found found;
        LookFor({}, until, seconds, found);
        return m_last = StateOf(found);
    }

    // The state once it is another than the last one answered, or after
    // `seconds`: looked at every tenth of a second, as the tests once
    // started a probe.
    std::string ChangedState(double seconds) const
    {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
        std::string state = StateOf(Look({}));
        while (state == m_last && GetTickCount64() < deadline) {
            Sleep(100);
            state = StateOf(Look({}));
        }
        return state;
    }

    std::string m_last; // the state answered last
};

int Serve()
{
    // The sample's shortcuts are made and read through the shell's objects.
    CoInitialize(nullptr);
    Helper helper;
    char buffer[4096];
    while (fgets(buffer, sizeof(buffer), stdin) != nullptr) {
        std::string request = buffer;
        while (!request.empty() && (request.back() == '\n' || request.back() == '\r'))
            request.pop_back();
        if (request.empty())
            continue;
        try {
            WriteLine(helper.Answer(request));
        } catch (const std::exception& e) {
            WriteLine("{\"error\": " + Quote(std::wstring(e.what(), e.what() + strlen(e.what()))) + "}");
        }
    }
    CoUninitialize();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 2 && std::wstring(argv[1]) == L"--serve")
        return Serve();
    double waitSeconds = 0;
    Until until = Until::Now;
    std::wstring desktopName;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--wait" || option == L"--wait-drop") {
            waitSeconds = _wtof(argv[i + 1]);
            until = option == L"--wait" ? Until::Window : Until::DropList;
        } else if (option == L"--desktop") {
            desktopName = argv[i + 1];
        }
    }
    Found found;
    const bool ready = LookFor(desktopName, until, waitSeconds, found);
    WriteLine(StateOf(found));
    return ready ? 0 : 1;
}
