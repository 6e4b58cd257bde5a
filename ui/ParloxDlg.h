#pragma once
// The object every run works on: the language setting's key and value names,
// the 13 language codes and the tools' target names, the language selection
// window and the shortcut relabelling. Silent runs never give it a window.

#include "app/ExitStatus.h"
#include "app/RunLog.h"
#include "framework/Dialog.h"
#include "lang/LanguageTable.h"
#include "shortcuts/LinkMemo.h"
#include "shortcuts/ToolTable.h"

#include <array>
#include <string>

class CParloxDlg : public fx::Dialog {
public:
    CParloxDlg();
    ~CParloxDlg() override = default;

    // Stores `code`, one of the 13 codes, in every registry view that holds
    // TessaroCAD's key and relabels the shortcuts for it, while no other run
    // on the machine does the same. StatusApplied when at least one view
    // holds the key and every such view took the code; StatusFailed when none
    // holds it or one refused (the shortcuts are relabelled all the same), or
    // when another run did not finish within m_lockTimeoutMs (nothing changed).
    ExitStatus ApplyLanguage(const std::wstring& code);

    // Relabels every shortcut the program manages for `code`, one of the 13
    // codes, in the all-users Start menu and on the all-users desktop.
    void RelabelShortcuts(std::wstring code);

    // In `folder`, the first shortcut of bitness `is64` whose target is `tool`
    // (a targetName of the tool table) gets the tool's caption in `code`'s
    // language and, where the tool has one build per language, that build.
    void RelabelToolShortcuts(std::wstring folder, const std::wstring& tool, bool is64, const std::wstring& code);
    void ApplyToolLanguage(const std::wstring& linkPath, const std::wstring& tool, bool is64,
                           const LinkTargetParts& linkTarget, const std::wstring& code);

    // In `folder`, every edition shortcut after version 14.0.9 starts the
    // upgrade tool of `code`'s language and ends in its caption.
    void RelabelEditionShortcuts(std::wstring folder, const std::wstring& code);
    void ApplyUpgradeLanguage(const std::wstring& linkPath, const std::wstring& code);

    // The account of the run, for /log:.
    RunLog m_log;

    std::wstring m_strKeyPath;
    std::wstring m_strValueName;
    std::array<std::wstring, LanguageCount> m_strCodes; // in list order
    std::array<std::wstring, ToolCount> m_strToolTargets; // by ToolIndex
    HICON m_hIcon = nullptr;
    DWORD m_lockTimeoutMs = 5 * 60 * 1000; // another run takes seconds at most

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

    // What the passes do to one shortcut, remembered for the rest of the run
    // and told in the log: reading its target (LinkMemo), pointing it at
    // `newPath` unless it starts that already, renaming it to `newName`
    // unless it has that name.
    HRESULT ReadShortcut(const std::wstring& linkPath, LinkTargetParts& parts);
    void RetargetShortcut(const std::wstring& linkPath, const std::wstring& oldPath, const std::wstring& newPath);
    void RenameShortcut(const std::wstring& linkPath, const std::wstring& newName);

private:
    LinkMemo m_links;

    void FillLanguageList();
    void OnBnClickedOk();
    void OnPaint();
    HCURSOR OnQueryDragIcon() const { return m_hIcon; }
};
