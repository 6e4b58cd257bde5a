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

#include <cstdio>
#include <cwchar>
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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    double waitSeconds = 0;
    bool waitForDrop = false;
    std::wstring desktopName;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--wait" || option == L"--wait-drop") {
            waitSeconds = _wtof(argv[i + 1]);
            waitForDrop = option == L"--wait-drop";
        } else if (option == L"--desktop") {
            desktopName = argv[i + 1];
        }
    }

    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitSeconds * 1000);
    Found found = Look(desktopName);
    auto ready = [&] { return waitForDrop ? found.dropList != nullptr : found.dialog || found.messageBox; };
    while (!ready() && GetTickCount64() < deadline) {
        Sleep(50);
        found = Look(desktopName);
    }

    std::string json = "{\"locale\": " + std::to_string(GetUserDefaultLCID());
    json += ", \"dialog\": " + (found.dialog ? DescribeDialog(found.dialog) : "null");
    json += ", \"dropList\": " + (found.dropList ? DescribeDropList(found.dropList) : "null");
    json += ", \"messageBox\": " + (found.messageBox ? DescribeMessageBox(found.messageBox) : "null");
    json += "}\n";
    fwrite(json.data(), 1, json.size(), stdout);
    fflush(stdout);
    return ready() ? 0 : 1;
}
