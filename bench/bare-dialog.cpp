// bare-dialog.exe: an empty dialog of the size and font of Parlox's language
// window, and nothing else: no manifest, no libraries beyond user32 and the
// runtime's, no controls, no texts to load. bench/first-paint.sh times
// Parlox.exe's first paint against its. It ends on Escape or the close box.
//
// Built with PARLOX_TEMPLATE it is template-dialog.exe: Parlox's own window
// template (res/dialog.rc, its controls with their placeholder texts) with
// Parlox's manifest and the common controls loaded as Parlox loads them,
// and nothing of Parlox's own: what Parlox's window costs before Parlox does
// anything.

#include <windows.h>

#if defined(PARLOX_TEMPLATE)
#include "resource.h"

#include <commctrl.h>
#endif

namespace {

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
#if defined(PARLOX_TEMPLATE)
    const UINT templateId = IDD_PARLOX_DIALOG;
    if (HMODULE controls = LoadLibraryW(L"comctl32.dll")) {
        using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        const auto init =
            reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
        INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_WIN95_CLASSES};
        if (init != nullptr)
            init(&classes);
    }
#else
    const UINT templateId = 1;
#endif
    return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), nullptr, DialogProc, 0));
}
