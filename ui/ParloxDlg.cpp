// The object every run works on, and the language selection window: the 13
// languages with the stored one preselected; OK applies the choice to the
// registry and the shortcuts and ends the window with the run's status.

#include "ui/ParloxDlg.h"

#include "framework/Error.h"
#include "framework/MachineLock.h"
#include "framework/Text.h"
#include "lang/Satellite.h"
#include "res/resource.h"
#include "settings/LanguageSetting.h"

#include <windowsx.h>

namespace {

// The lock against overlapping runs, and the window's timer that retries it.
constexpr wchar_t RelabelLock[] = L"Veltrano.Parlox.Relabel";
constexpr UINT_PTR LockRetryTimer = 1;
constexpr UINT LockRetryMs = 250;

// What a view holds, for the log: `holds "en"` (or, `past`, `held "en"`).
std::wstring Holding(const StoredLanguage& stored, bool past)
{
    if (stored.read == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return past ? L"held no LANGCODE" : L"holds no LANGCODE";
    if (stored.read != S_OK)
        return (past ? L"could not be read (" : L"cannot be read (") + fx::ErrorText(stored.read) + L")";
    std::wstring text = (past ? L"held \"" : L"holds \"") + stored.text + L"\"";
    if (stored.type != REG_SZ)
        text += L" as registry type " + fx::Decimal(stored.type);
    return text;
}

} // namespace

CParloxDlg::CParloxDlg(const fx::RunLog& log, HMODULE satellite)
    : fx::Dialog(IDD_PARLOX_DIALOG), m_log(log), m_hLangRes(satellite), m_strKeyPath(LanguageKeyPath),
      m_strValueName(LanguageValueName)
{
    for (const LanguageEntry& row : LanguageTable)
        m_strCodes[static_cast<size_t>(row.listIndex)] = fx::LoadText(nullptr, row.codeId);
    for (size_t i = 0; i < ToolTable.size(); ++i)
        m_strToolTargets[i] = ToolTable[i].targetName;
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

ExitStatus CParloxDlg::ApplyLanguage(const std::wstring& code, RunMode mode)
{
    const bool check = mode == RunMode::Check;
    m_statusCause = {};
    m_counts = {};
    m_log.Add((check ? L"check of code: " : L"code: ") + code);

    // Two runs at once would each rename what the other has just loaded and
    // save it again under its old name; the second waits for the first. A
    // check only reads what a finished run left, and never waits.
    const fx::MachineLock lock(RelabelLock, check ? 0 : m_lockTimeoutMs);
    switch (lock.GetState()) {
    case fx::MachineLock::State::Held:
        break;
    case fx::MachineLock::State::Busy:
        m_log.Add(check ? L"another Parlox run is under way: nothing checked"
                        : L"another Parlox run did not finish in time: nothing changed");
        if (check)
            m_statusCause = std::wstring(CauseCheckBusy);
        return StatusBusy;
    case fx::MachineLock::State::Foreign:
        // Not a run to retry: somebody has to remove that object.
        m_log.Add(L"the lock against overlapping runs is not Parlox's own: " + lock.ForeignObject());
        m_statusCause = std::wstring(CauseForeignLock);
        return StatusFailed;
    }
    if (lock.Waited())
        m_log.Add(L"waited for another Parlox run to finish");

    const StoreOutcome stored = StoreLanguageCode(code, mode);

    RelabelPlan plan;
    RelabelShortcuts(plan, code);
    const RelabelPlan::Outcome relabelled = check ? plan.Report(m_log) : plan.CarryOut(m_log);
    m_counts = {stored.stores + relabelled.changes, relabelled.removed, relabelled.leftAlone};

    if (!stored.installed)
        return StatusNotInstalled;
    if (check)
        return stored.differs || relabelled.changes != 0 ? StatusWouldChange : StatusApplied;
    // A run ends where its own check finds nothing to change, or says why not.
    if (!stored.refused && relabelled.refused == 0) {
        if (m_counts.changes == 0)
            m_statusCause = std::wstring(CauseNothingToChange);
        return StatusApplied;
    }
    // The status line names what was refused first, the log all of it.
    m_statusCause = L"a change was refused (" + (stored.refused ? stored.firstRefused : relabelled.firstRefused) + L")";
    return StatusFailed;
}

CParloxDlg::StoreOutcome CParloxDlg::StoreLanguageCode(const std::wstring& code, RunMode mode)
{
    // A view without TessaroCAD's key is a view no TessaroCAD build reads (a
    // machine with the 64-bit build alone has none in the 32-bit view): it
    // takes no code and fails nothing. A view that holds the code already is
    // not written again.
    StoreOutcome outcome;
    for (const RegistryView view : RegistryViews) {
        const std::wstring name(ViewName(view));
        const StoredLanguage stored = ReadStoredLanguage(view, m_strKeyPath, m_strValueName);
        if (!stored.hasKey) {
            m_log.Add(name + L": no TessaroCAD key, nothing to store");
            continue;
        }
        outcome.installed = true;
        if (stored.Holds(code)) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one line of the log
            m_log.Add(name + L": holds \"" + code + L"\" already");
            continue;
        }
        outcome.differs = true;
        if (mode == RunMode::Check) {
            m_log.Add(L"would store: " + name + L' ' + Holding(stored, false));
            ++outcome.stores;
            continue;
        }
        const HRESULT hr = WriteLanguageCode(view, m_strKeyPath, m_strValueName, code);
        // A value that cannot be read back is one TessaroCAD may not read
        // either, and one every later check would find to store again.
        const StoredLanguage after = hr == S_OK ? ReadStoredLanguage(view, m_strKeyPath, m_strValueName) : stored;
        if (hr == S_OK && after.Holds(code)) {
            m_log.Add(L"stored: " + name + L' ' + Holding(stored, true));
            ++outcome.stores;
            continue;
        }
        const std::wstring refusal = hr == S_OK ? L"not stored: " + name + L": written, but " + Holding(after, false) +
                                                      L" when read back"
                                                : L"not stored: " + name + L": " + fx::ErrorText(hr);
        m_log.Add(refusal);
        if (!outcome.refused)
            outcome.firstRefused = refusal;
        outcome.refused = true;
    }
    return outcome;
}

BOOL CParloxDlg::OnInitDialog()
{
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    SetWindowTextW(GetSafeHwnd(), SatelliteText(m_hLangRes, WindowText::Title).c_str());
    SetWindowTextW(GetDlgItem(IDC_PROMPT), SatelliteText(m_hLangRes, WindowText::Prompt).c_str());

    FillLanguageList();
    return TRUE; // focus goes to the first tab stop, the OK button
}

void CParloxDlg::FillLanguageList()
{
    HWND list = GetDlgItem(IDC_LANGUAGE_LIST);
    for (const LanguageEntry* row : LanguagesInListOrder()) {
        ComboBox_AddString(list, fx::LoadText(nullptr, row->displayNameId).c_str());
        const int index = ComboBox_GetCount(list) - 1;
        ComboBox_SetItemData(list, index, &m_strCodes[static_cast<size_t>(row->listIndex)]);
    }

    // The stored code is compared exactly: "DE", " de" or "de-DE" leave
    // English selected, as does a missing value.
    const std::wstring stored = ReadLanguageCode(m_strKeyPath, m_strValueName);
    ComboBox_SetCurSel(list, 0);
    for (int i = 0; i < ComboBox_GetCount(list); ++i) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the item data is the code's address, set above
        if (*reinterpret_cast<const std::wstring*>(ComboBox_GetItemData(list, i)) == stored) {
            ComboBox_SetCurSel(list, i);
            break;
        }
    }
}

void CParloxDlg::OnBnClickedOk()
{
    // The list always has a selection: FillLanguageList made one.
    HWND list = GetDlgItem(IDC_LANGUAGE_LIST);
    const int selected = ComboBox_GetCurSel(list);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the item data is the code's address
    const auto* code = reinterpret_cast<const std::wstring*>(ComboBox_GetItemData(list, selected));
    m_strChosen = *code;
    ApplyWhenFree();
}

void CParloxDlg::ApplyWhenFree()
{
    // A lock this thread holds is taken again by ApplyLanguage at once (its
    // owner holds a mutex recursively), so no other run can come in between.
    const fx::MachineLock lock(RelabelLock, 0);
    if (lock.GetState() == fx::MachineLock::State::Busy && (!m_bWaiting || GetTickCount64() < m_waitEnd)) {
        if (!m_bWaiting && m_lockTimeoutMs != 0) {
            m_bWaiting = true;
            m_waitEnd = GetTickCount64() + m_lockTimeoutMs;
            m_log.Add(L"code chosen: " + m_strChosen + L"; another Parlox run is under way: the window waits for it "
                                                       L"up to " + fx::Decimal(m_lockTimeoutMs / 1000) + L" s");
            SetWindowTextW(GetDlgItem(IDC_PROMPT), fx::LoadText(nullptr, IDS_WAITING).c_str());
            EnableWindow(GetDlgItem(IDC_LANGUAGE_LIST), FALSE);
            SetFocus(GetDlgItem(IDCANCEL));
            EnableWindow(GetDlgItem(IDOK), FALSE);
            SetTimer(GetSafeHwnd(), LockRetryTimer, LockRetryMs, nullptr);
            return;
        }
        if (m_bWaiting)
            return; // the timer tries again
    }
    if (m_bWaiting) {
        KillTimer(GetSafeHwnd(), LockRetryTimer);
        if (lock.GetState() == fx::MachineLock::State::Held)
            m_log.Add(L"waited for another Parlox run to finish");
    }
    // Held, or the wait is over: ApplyLanguage takes the lock or says why not.
    m_lockTimeoutMs = 0;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    EndDialog(ApplyLanguage(m_strChosen));
}

bool CParloxDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    // OK, or Enter anywhere in the window: OK is the default button.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
        if (!m_bWaiting)
            OnBnClickedOk();
        result = TRUE;
        return true;
    }
    if (message == WM_TIMER && wParam == LockRetryTimer) {
        ApplyWhenFree();
        result = TRUE;
        return true;
    }
    return fx::Dialog::OnMessage(message, wParam, lParam, result);
}
