#pragma once
// The object every run works on: the language setting's key and value names,
// the 13 language codes, the language selection window and the shortcut
// relabelling. Silent runs never give it a window.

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
    explicit CParloxDlg(platform::RunLog& log, HMODULE satellite = nullptr, DWORD lockTimeoutMs = DefaultLockTimeoutMs);

    // Stores the code of `language`, a row of the LanguageTable, in every
    // registry view that holds TessaroCAD's key and relabels the shortcuts
    // for it, while no other run on the machine does the same (RunLanguage
    // gives the statuses). The row is looked up once, where the code comes
    // in, and carried to every pass.
    ExitStatus SwitchLanguage(const LanguageEntry& language);
    // Tells what SwitchLanguage would change, changing nothing.
    ExitStatus CheckLanguage(const LanguageEntry& language);
    // How the last of them ended.
    const RunReport& LastRun() const { return m_lastRun; }
    // Starts the shell's objects and folders, which the lock, the passes and
    // the shortcut files need (platform::StartShellObjects), before either
    // run; false, told in the log and in LastRun, where they cannot be.
    bool StartShell();

    // Decides the code's store in every registry view that holds
    // TessaroCAD's key and does not hold the code already.
    void StoreLanguageCode(RunPlan& plan, const LanguageEntry& language);

    // Decides how every shortcut the program manages, in the all-users Start
    // menu and on the all-users desktop, is relabelled for `language`.
    void RelabelShortcuts(RunPlan& plan, const LanguageEntry& language);

    // In `folder`, the shortcuts of bitness `is64` that start `tool` (a row of
    // the tool table) start the tool's build in `language`, where the tool
    // has one build per language, and one of them bears the tool's caption in
    // that language (KeepOneRemoveCopies). Every plain copy of that one goes.
    void RelabelToolShortcuts(RunPlan& plan, std::wstring folder, const ToolShortcut& tool, bool is64,
                              const LanguageEntry& language);
    // Points the kept shortcut of `tool` at the language's build and names it
    // `captionName`, the tool's caption in that language for its bitness.
    void ApplyToolLanguage(RunPlan& plan, const std::wstring& linkPath, const ToolShortcut& tool,
                           const LinkTargetParts& linkTarget, const LanguageEntry& language,
                           const std::wstring& captionName);
    // Points a shortcut of `row` that starts one of the language builds at
    // the language's build, where the tool has one build per language.
    void RetargetToLanguage(RunPlan& plan, const std::wstring& linkPath, const ToolShortcut& row,
                            const LinkTargetParts& linkTarget, const LanguageEntry& language);

    // In `folder`, every edition shortcut after version 14.0.9 starts the
    // upgrade tool of `language`, and one per edition ends in its caption;
    // the plain copies of that one go.
    void RelabelEditionShortcuts(RunPlan& plan, std::wstring folder, const LanguageEntry& language);
    // Points the kept edition shortcut, which starts `targetPath`, at the
    // language's upgrade tool and ends its name in `caption`, the upgrade
    // tool's caption in that language.
    void ApplyUpgradeLanguage(RunPlan& plan, const std::wstring& linkPath, const std::wstring& targetPath,
                              const LanguageEntry& language, const std::wstring& caption);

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
    // The registry stores and the relabelling of the shortcuts for `language`.
    void PlanLanguage(RunPlan& plan, const LanguageEntry& language);

    platform::RunLog& m_log;
    HMODULE m_hLangRes;
    const std::wstring m_strKeyPath;
    const std::wstring m_strValueName;
    std::array<std::wstring, LanguageCount> m_strCodes; // in list order
    // The tools whose shortcuts the run relabels, by their target names, in
    // the tool table's order; each is looked up once per run.
    std::array<std::wstring, ToolCount> m_strToolTargets;
    HICON m_hIcon = nullptr;
    RunReport m_lastRun;
    DWORD m_lockTimeoutMs;
    const LanguageEntry* m_chosen = nullptr; // the language OK chose
    std::optional<RunLockWait> m_wait;       // OK's wait for the lock, and then its hold
};
