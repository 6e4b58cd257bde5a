#pragma once
// The passes of the relabel run on the dialog object, as a run uses them:
// they decide into one plan, which is then carried out or reported, with the
// log in a file of the test's own.

#include "Fixtures.h"
#include "ui/ParloxDlg.h"

#include <string>
#include <string_view>
#include <vector>

// The rows the passes take, by the texts the tests name them with: one of
// the 13 codes, a tool's target name.
inline const LanguageEntry& LanguageRow(std::wstring_view code) { return *FindLanguage(code); }
inline const ToolShortcut& ToolRow(std::wstring_view targetName) { return *FindTool(targetName); }

class PassRun {
public:
    // A run on its dialog object waits `lockTimeoutMs` at most for another.
    explicit PassRun(DWORD lockTimeoutMs = DefaultLockTimeoutMs)
        : m_folder(fixture::TempFolder()), m_dlg(m_log, nullptr, lockTimeoutMs)
    {
        m_log.Open(m_folder + L"run.log");
    }
    ~PassRun() { fixture::RemoveTree(m_folder); }
    PassRun(const PassRun&) = delete;
    PassRun& operator=(const PassRun&) = delete;

    CParloxDlg& Dialog() { return m_dlg; }

    // Lets `decide(dialog, plan)` fill a plan and carries it out; the log's
    // texts of it.
    template <typename Decide>
    std::vector<std::wstring> CarryOut(Decide decide)
    {
        RunPlan plan;
        decide(m_dlg, plan);
        plan.CarryOut(m_log);
        return NewTexts();
    }

    // Lets `decide(dialog, plan)` fill a plan, then `between()` change the
    // folders as another program might before the run carries the plan out;
    // what carrying it out gave.
    template <typename Decide, typename Between>
    RunPlan::Outcome CarryOutAfter(Decide decide, Between between)
    {
        RunPlan plan;
        decide(m_dlg, plan);
        between();
        return plan.CarryOut(m_log);
    }

    // The log's texts since the last call.
    std::vector<std::wstring> NewTexts()
    {
        std::vector<std::wstring> texts = fixture::LogTexts(m_folder + L"run.log");
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(m_seen));
        m_seen += texts.size();
        return texts;
    }

private:
    std::wstring m_folder;
    platform::RunLog m_log;
    CParloxDlg m_dlg;
    size_t m_seen = 0;
};
