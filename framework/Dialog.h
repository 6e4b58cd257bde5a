#pragma once
// A modal dialog built from a template in the program's resources. One static
// dialog procedure routes every message to the object that runs the dialog.

#include <windows.h>

namespace fx {

class Dialog {
public:
    explicit Dialog(UINT templateId, HWND parent = nullptr);
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window and runs its modal loop. The loop also ends when a
    // quit request arrives, one already pending included (after OnInitDialog);
    // the request's code then becomes the application's exit status.
    INT_PTR DoModal();

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

protected:
    // Centres the window in the work area of its owner's monitor, or of its
    // own. TRUE lets the dialog manager focus the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK() { EndDialog(m_hWnd, IDOK); }
    virtual void OnCancel() { EndDialog(m_hWnd, IDCANCEL); }

    // A derived dialog's message map. Returns true when it handled the
    // message; `result` is then the dialog procedure's answer. The base
    // routes the OK and Cancel commands (Enter, Escape and the close box
    // arrive as these).
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    HWND m_parent;
    HWND m_hWnd = nullptr;
};

} // namespace fx
