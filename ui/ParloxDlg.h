#pragma once
// The object every run works on: the language setting's key and value names,
// the 13 language codes and the tools' target names, the language selection
// window and the shortcut relabelling. Silent runs never give it a window.

#include "framework/Dialog.h"
#include "lang/LanguageTable.h"
#include "platform/RunLog.h"
#include "run/LanguageRun.h"
#include "run/RunPlan.h"
#include "shortcuts/ToolTable.h"

#include <array>
#include <optional>
#include <string>

class CParloxDlg : public framework::Dialog {
public:
    // `log` tells what the object does; `satellite` holds the window's title
    // and prompt in the user's language (null: English); a run waits
    // `lockTimeoutMs` at most for another one.
    explicit CParloxDlg(const platform::RunLog& log, HMODULE satellite = nullptr,
                        DWORD lockTimeoutMs = DefaultLockTimeoutMs);

    // Stores `code`, one of the 13 codes, in every registry view that holds
    // TessaroCAD's key and relabels the shortcuts for it, while no other run
    // on the machine does the same (RunLanguage gives the statuses).
    ExitStatus SwitchLanguage(const std::wstring& code);
    // Tells what SwitchLanguage would change, changing nothing.
    ExitStatus CheckLanguage(const std::wstring& code);
    // How the last of them ended.
    const RunReport& LastRun() const { return m_lastRun; }
    // Starts the shell's objects and folders, which the lock, the passes and
    // the shortcut files need (platform::StartShellObjects), before either
    // run; false, told in the log and in LastRun, where they cannot be.
    bool StartShell();

    // Decides the code's store in every registry view that holds
    // TessaroCAD's key and does not hold the code already.
    void StoreLanguageCode(RunPlan& plan, const std::wstring& code);

    // Decides how every shortcut the program manages, in the all-users Start
    // menu and on the all-users desktop, is relabelled for `code`.
    void RelabelShortcuts(RunPlan& plan, const std::wstring& code);

    // In `folder`, the shortcuts of bitness `is64` whose target is `tool` (a
    // targetName of the tool table) start the tool's build in `code`'s
    // language, where the tool has one build per language, and one of them
    // bears the tool's caption in that language: the one that bears it
    // already, else the first. Every plain copy of that one goes.
    void RelabelToolShortcuts(RunPlan& plan, std::wstring folder, const std::wstring& tool, bool is64,
                              const std::wstring& code);
    void ApplyToolLanguage(RunPlan& plan, const std::wstring& linkPath, const std::wstring& tool, bool is64,
                           const LinkTargetParts& linkTarget, const std::wstring& code);
    // Points a shortcut of `row` at the language's build, where the tool has
    // one build per language.
    void RetargetToLanguage(RunPlan& plan, const std::wstring& linkPath, const ToolShortcut& row,
                            const LinkTargetParts& linkTarget, const LanguageEntry& language);

    // In `folder`, every edition shortcut after version 14.0.9 starts the
    // upgrade tool of `code`'s language, and one per edition ends in its
    // caption; the plain copies of that one go.
    void RelabelEditionShortcuts(RunPlan& plan, std::wstring folder, const std::wstring& code);
    void ApplyUpgradeLanguage(RunPlan& plan, const std::wstring& linkPath, const std::wstring& code);

protected:
    BOOL OnInitDialog() override;
    // OK, or Enter anywhere in the window: OK is the default button.
    void OnOK() override;
    void OnCancel() override { EndDialog(StatusCancelled); }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void FillLanguageList();
    // Switches to the code OK chose once no other run holds the machine;
    // until then, up to the lock's time-out, the window says that it waits
    // and retries on a timer, so that it stays responsive and Cancel works.
    void SwitchWhenFree();
    // The registry stores and the relabelling of the shortcuts for `code`.
    void PlanLanguage(RunPlan& plan, const std::wstring& code);

    const platform::RunLog& m_log;
    HMODULE m_hLangRes;
    const std::wstring m_strKeyPath;
    const std::wstring m_strValueName;
    std::array<std::wstring, LanguageCount> m_strCodes;   // in list order
    std::array<std::wstring, ToolCount> m_strToolTargets; // by ToolIndex
    HICON m_hIcon = nullptr;
    RunReport m_lastRun;
    DWORD m_lockTimeoutMs;
    std::wstring m_strChosen;          // the code OK chose
    std::optional<RunLockWait> m_wait; // OK's wait for the lock, and then its hold
};
