#pragma once
// A modal dialog built from a template in the program's resources. One static
// dialog procedure routes every message to the object that runs the dialog.

#include <windows.h>

namespace framework {

class Dialog {
public:
    explicit Dialog(UINT templateId);
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window, with no owner, and runs its modal loop. Returns the
    // result the dialog ended with (EndDialog), or -1 when the window could
    // not be made.
    INT_PTR DoModal();

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

protected:
    // Ends the modal loop; DoModal returns `result`.
    void EndDialog(INT_PTR result) { ::EndDialog(m_hWnd, result); }

    // TRUE lets the dialog manager focus the first tab stop.
    virtual BOOL OnInitDialog() { return TRUE; }
    // The OK button, and Enter where OK is the default button.
    virtual void OnOK() { EndDialog(IDOK); }
    // The Cancel button, Escape and the close box.
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    // A derived dialog's message map. Returns true when it handled the
    // message; `result` is then the dialog procedure's answer. The base
    // turns the OK and Cancel commands into OnOK and OnCancel; a derived
    // dialog hands every message it does not handle on to it.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    HWND m_hWnd = nullptr;
};

} // namespace framework
