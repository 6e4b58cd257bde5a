#pragma once
// The object every run works on: the language setting's key and value names,
// the 13 language codes and the tools' target names, the language selection
// window and the shortcut relabelling. Silent runs never give it a window.

#include "framework/Dialog.h"
#include "lang/LanguageTable.h"

#include <array>
#include <string>

class CParloxDlg : public fx::Dialog {
public:
    CParloxDlg();
    ~CParloxDlg() override = default;

    // Relabels every shortcut the program manages for `code`, one of the 13
    // codes, in the all-users Start menu and on the all-users desktop.
    void RelabelShortcuts(std::wstring code);

    // In `folder`, the first shortcut of bitness `is64` whose target is `tool`
    // (a targetName of the tool table) gets the tool's caption in `code`'s
    // language and, where the tool has one build per language, that build.
    void RelabelToolShortcuts(std::wstring folder, const std::wstring& tool, bool is64, const std::wstring& code);
    void ApplyToolLanguage(const std::wstring& linkPath, const std::wstring& tool, bool is64,
                           const std::wstring& linkTarget, const std::wstring& code);

    // In `folder`, every edition shortcut after version 14.0.9 starts the
    // upgrade tool of `code`'s language and ends in its caption.
    void RelabelEditionShortcuts(std::wstring folder, const std::wstring& code);
    void ApplyUpgradeLanguage(const std::wstring& linkPath, const std::wstring& code);

    std::wstring m_strKeyPath;
    std::wstring m_strValueName;
    std::array<std::wstring, LanguageCount> m_strCodes; // in list order
    std::array<std::wstring, 3> m_strToolTargets;
    HICON m_hIcon = nullptr;

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void FillLanguageList();
    void OnBnClickedOk();
    void OnPaint();
    HCURSOR OnQueryDragIcon() const { return m_hIcon; }
};
