#pragma once
// The object every run works on: the language setting's key and value names,
// the 13 language codes and the tools' target names, the language selection
// window and the shortcut relabelling. Silent runs never give it a window.

#include "framework/Dialog.h"
#include "framework/RunLog.h"
#include "lang/LanguageTable.h"
#include "shortcuts/RelabelPlan.h"
#include "shortcuts/ToolTable.h"
#include "ui/ExitStatus.h"

#include <array>
#include <string>

class CParloxDlg : public fx::Dialog {
public:
    // `log` tells what the object does; `satellite` holds the window's title
    // and prompt in the user's language (null: English).
    explicit CParloxDlg(const fx::RunLog& log, HMODULE satellite = nullptr);

    enum class RunMode {
        Apply, // change what is to change
        Check, // only tell it, changing nothing
    };

    // Stores `code`, one of the 13 codes, in every registry view that holds
    // TessaroCAD's key and relabels the shortcuts for it, while no other run
    // on the machine does the same; or, as a check, tells what that would
    // change. A run: StatusApplied, StatusFailed when a view that holds the
    // key refused (the shortcuts are relabelled all the same), StatusNotInstalled
    // when no view holds it (the shortcuts too). A check: StatusApplied when
    // nothing would change, StatusWouldChange, or StatusNotInstalled. Both:
    // StatusBusy when another run holds the machine (a check never waits),
    // StatusFailed when the lock's name is taken by an object not Parlox's.
    ExitStatus ApplyLanguage(const std::wstring& code, RunMode mode = RunMode::Apply);
    // The cause of the last ApplyLanguage's status where it is not the
    // status's first meaning; empty otherwise.
    const std::wstring& StatusCause() const { return m_statusCause; }
    // What the last ApplyLanguage changed (a check: would change), stores in
    // the registry included, removed and left alone on purpose.
    struct Counts {
        size_t changes = 0;
        size_t removed = 0;
        size_t leftAlone = 0;
    };
    const Counts& RunCounts() const { return m_counts; }

    // Decides how every shortcut the program manages, in the all-users Start
    // menu and on the all-users desktop, is relabelled for `code`.
    void RelabelShortcuts(RelabelPlan& plan, const std::wstring& code);

    // In `folder`, the shortcuts of bitness `is64` whose target is `tool` (a
    // targetName of the tool table) start the tool's build in `code`'s
    // language, where the tool has one build per language, and one of them
    // bears the tool's caption in that language: the one that bears it
    // already, else the first. Every plain copy of that one goes.
    void RelabelToolShortcuts(RelabelPlan& plan, std::wstring folder, const std::wstring& tool, bool is64,
                              const std::wstring& code);
    void ApplyToolLanguage(RelabelPlan& plan, const std::wstring& linkPath, const std::wstring& tool, bool is64,
                           const LinkTargetParts& linkTarget, const std::wstring& code);
    // Points a shortcut of `row` at the language's build, where the tool has
    // one build per language.
    void RetargetToLanguage(RelabelPlan& plan, const std::wstring& linkPath, const ToolShortcut& row,
                            const LinkTargetParts& linkTarget, const LanguageEntry& language);

    // In `folder`, every edition shortcut after version 14.0.9 starts the
    // upgrade tool of `code`'s language, and one per edition ends in its
    // caption; the plain copies of that one go.
    void RelabelEditionShortcuts(RelabelPlan& plan, std::wstring folder, const std::wstring& code);
    void ApplyUpgradeLanguage(RelabelPlan& plan, const std::wstring& linkPath, const std::wstring& code);

    // How long a run waits for another one at most; tests shorten it.
    void SetLockTimeout(DWORD timeoutMs) { m_lockTimeoutMs = timeoutMs; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override { EndDialog(StatusCancelled); }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void FillLanguageList();
    void OnBnClickedOk();
    // Applies the code OK chose once no other run holds the machine; until
    // then, up to the lock's time-out, the window says that it waits and
    // retries on a timer, so that it stays responsive and Cancel works.
    void ApplyWhenFree();
    // The registry half of ApplyLanguage.
    struct StoreOutcome {
        bool installed = false; // a view holds TessaroCAD's key
        bool differs = false;   // a view that holds it does not hold the code
        bool refused = false;   // a view refused the write
        size_t stores = 0;      // views stored (a check: to store)
        std::wstring firstRefused; // the log's line of the first refusal
    };
    StoreOutcome StoreLanguageCode(const std::wstring& code, RunMode mode);

    const fx::RunLog& m_log;
    HMODULE m_hLangRes;
    const std::wstring m_strKeyPath;
    const std::wstring m_strValueName;
    std::array<std::wstring, LanguageCount> m_strCodes; // in list order
    std::array<std::wstring, ToolCount> m_strToolTargets; // by ToolIndex
    HICON m_hIcon = nullptr;
    std::wstring m_statusCause;
    Counts m_counts;
    DWORD m_lockTimeoutMs = 5 * 60 * 1000; // another run takes seconds at most
    std::wstring m_strChosen;              // the code OK chose
    bool m_bWaiting = false;               // OK waits for another run
    ULONGLONG m_waitEnd = 0;               // when that wait gives up
};
