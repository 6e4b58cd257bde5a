#include "framework/Dialog.h"

namespace fx {

Dialog::Dialog(UINT templateId) : m_templateId(templateId) {}

ModalEnd Dialog::DoModal()
{
    ModalEnd end;
    end.result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), nullptr, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;

    // The dialog manager's loop leaves a quit request it received in the
    // queue again; that is how a quit request shows it ended the loop.
    MSG msg;
    if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        end.quitCode = static_cast<int>(msg.wParam);
    return end;
}

BOOL Dialog::OnInitDialog()
{
    // A template placed at 0, 0 would otherwise open in the screen's corner.
    RECT window;
    GetWindowRect(m_hWnd, &window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        const RECT& area = monitor.rcWork;
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        SetWindowPos(m_hWnd, nullptr, area.left + (area.right - area.left - width) / 2,
                     area.top + (area.bottom - area.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

bool Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
{
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED || LOWORD(wParam) != IDCANCEL)
        return false;
    OnCancel();
    result = TRUE;
    return true;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->m_hWnd = hwnd;
        return self->OnInitDialog();
    }

    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr)
        return FALSE;
    if (message == WM_NCDESTROY)
        self->m_hWnd = nullptr;

    INT_PTR result = FALSE;
    return self->OnMessage(message, wParam, lParam, result) ? result : FALSE;
}

} // namespace fx
