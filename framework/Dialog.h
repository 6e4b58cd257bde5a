#pragma once
// A modal dialog built from a template in the program's resources. One static
// dialog procedure routes every message to the object that runs the dialog.

#include <windows.h>

#include <optional>

namespace fx {

// What ended a modal loop: the dialog itself (EndDialog), or a quit request,
// one already pending when the loop began included.
struct ModalEnd {
    INT_PTR result = 0;          // EndDialog's result when the dialog ended itself
    std::optional<int> quitCode; // the quit request's code when one ended the loop
};

class Dialog {
public:
    explicit Dialog(UINT templateId);
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window, with no owner, and runs its modal loop.
    ModalEnd DoModal();

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

protected:
    // Centres the window in the work area of its monitor. TRUE lets the
    // dialog manager focus the first tab stop.
    virtual BOOL OnInitDialog();
    // Escape and the close box arrive as the Cancel command.
    virtual void OnCancel() { EndDialog(m_hWnd, IDCANCEL); }

    // A derived dialog's message map. Returns true when it handled the
    // message; `result` is then the dialog procedure's answer. The base
    // handles the Cancel command.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    HWND m_hWnd = nullptr;
};

} // namespace fx
