/*
 * Runs a modal dialog whose static procedure finds its object through the window's DWLP_USER slot.
 * DoModal passes the object as the creation parameter, and WM_INITDIALOG stores it and binds
 * m_hWnd. Later messages go to the virtual OnMessage, whose base turns OK and Cancel clicks into
 * OnOK and OnCancel.
 */
#include "framework/Dialog.h"

namespace framework {

Dialog::Dialog(UINT templateId) : m_templateId(templateId) {}

INT_PTR Dialog::DoModal()
{
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), nullptr,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
    // The window is gone once the modal loop returns, so the handle is dropped.
    m_hWnd = nullptr;
    return result;
}

bool Dialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
{
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return false;
    switch (LOWORD(wParam)) {
    case IDOK:
        OnOK();
        break;
    case IDCANCEL:
        OnCancel();
        break;
    default:
        return false;
    }
    result = TRUE;
    return true;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<Dialog*>(lParam); // NOLINT(performance-no-int-to-ptr): the object DoModal passed
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->m_hWnd = hwnd;
        return self->OnInitDialog();
    }

    // Messages before WM_INITDIALOG (WM_SETFONT among them) find no object yet.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the object stored at WM_INITDIALOG
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr)
        return FALSE;
    // WM_NCDESTROY is the window's last message; GetSafeHwnd returns null from here on.
    if (message == WM_NCDESTROY)
        self->m_hWnd = nullptr;

    INT_PTR result = FALSE;
    return self->OnMessage(message, wParam, lParam, result) ? result : FALSE;
}

} // namespace framework
