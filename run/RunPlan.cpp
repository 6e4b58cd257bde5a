#include "run/RunPlan.h"

#include "platform/Error.h"
#include "platform/FileEntry.h"
#include "platform/FolderEntries.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/WholeFile.h"

#include <shlobj.h>

#include <algorithm>

namespace {

// Why a leftover temporary file must stay, or the empty text when it may go.
std::wstring WhyLeftoverStays(const std::wstring& path, const RunPlan::Entry& entry)
{
    if ((entry.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return L"read-only";
    if (platform::NameCount(path) != 1)
        return L"has other names (hard links)";
    // A temporary file this young may be a run's under way, on this machine
    // or on another that shares the folder.
    if (platform::IsYoungLeftover(entry.stamp))
        return L"written less than " + platform::Decimal(static_cast<unsigned long>(platform::LeftoverAgeMs / 60000)) +
               L" minutes ago: it may be a run's under way";
    return {};
}

// What a view holds, for the log: `holds "en"` (or, `past`, `held "en"`).
std::wstring Holding(const StoredLanguage& stored, bool past)
{
    if (stored.read == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return past ? L"held no LANGCODE" : L"holds no LANGCODE";
    if (stored.read != S_OK)
        return (past ? L"could not be read (" : L"cannot be read (") + platform::ErrorText(stored.read) + L")";
    std::wstring text = (past ? L"held \"" : L"holds \"") + stored.text + L"\"";
    if (stored.type != REG_SZ)
        text += L" as registry type " + platform::Decimal(stored.type);
    return text;
}

// "text", quoted for the log, escaped already, with its own quotation marks
// escaped too: each field of a recipe ends at its closing mark.
std::wstring Quoted(const std::wstring& text) { return platform::RunLog::EscapeField(text); }

// A line that ends in a recipe, whose fields are escaped already.
void AddWithRecipe(const platform::RunLog& log, const std::wstring& text, const std::wstring& recipe)
{
    log.AddEscaped(platform::RunLog::Escape(text) + L"; " + recipe);
}

// Everything needed to make the shortcut of `reading` again, its fields
// escaped for the log.
std::wstring Recipe(const LinkReading& reading)
{
    const LinkDetails& details = reading.details;
    return L"target " + Quoted(reading.target.path) + L", arguments " + Quoted(reading.target.arguments) +
           L", working folder " + Quoted(details.workingFolder) + L", icon " +
           Quoted(details.iconPath + L"," + platform::Decimal(static_cast<unsigned long>(details.iconIndex))) +
           L", description " + Quoted(details.description);
}

} // namespace

const std::vector<RunPlan::Entry>& RunPlan::Entries(const std::wstring& folder)
{
    const auto known = m_folders.find(folder);
    if (known != m_folders.end())
        return known->second;

    std::vector<Entry> entries;
    for (const WIN32_FIND_DATAW& found : platform::FolderEntries(folder)) {
        Entry entry{found.cFileName, found.dwFileAttributes, platform::StampOf(found)};
        if (!platform::IsPlainFile(entry.attributes) || !platform::IsLeftoverName(entry.name)) {
            entries.push_back(std::move(entry));
            continue;
        }
        const std::wstring path = folder + entry.name;
        if (const std::wstring why = WhyLeftoverStays(path, entry); !why.empty())
            LeaveAlone(path, why);
        else
            m_steps.push_back({Action::RemoveLeftover, 0, path, {}, {}, entry.stamp});
    }
    return m_folders.emplace(folder, std::move(entries)).first->second;
}

const LinkReading& RunPlan::Read(const std::wstring& linkPath)
{
    const auto known = m_readings.find(linkPath);
    if (known != m_readings.end())
        return known->second;
    const LinkReading& reading = m_readings.emplace(linkPath, ReadLink(linkPath)).first->second;
    if (reading.result != S_OK)
        LeaveAlone(linkPath, L"target unreadable or cut (" + platform::ErrorText(reading.result) + L")");
    return reading;
}

std::vector<RunPlan::Shortcut> RunPlan::Shortcuts(const std::wstring& folder,
                                                  const std::function<bool(const std::wstring&)>& named,
                                                  const std::function<bool(const LinkReading&)>& starts)
{
    std::vector<Shortcut> shortcuts;
    for (const Entry& entry : Entries(folder)) {
        if (!named(entry.name))
            continue;
        const std::wstring linkPath = folder + entry.name;
        if (!platform::IsPlainFile(entry.attributes)) {
            LeaveAlone(linkPath, L"a folder or a link to somewhere else, not a shortcut file");
            continue;
        }
        const LinkReading& reading = Read(linkPath);
        if (reading.result != S_OK || !starts(reading))
            continue;
        if (const std::wstring why = WhyLeftAlone(entry, reading); !why.empty()) {
            LeaveAlone(linkPath, why);
            continue;
        }
        shortcuts.push_back({entry, reading});
    }
    return shortcuts;
}

size_t RunPlan::ShortcutAt(const std::wstring& linkPath)
{
    if (m_shortcutPaths.empty())
        m_shortcutPaths.emplace_back(); // 0: no shortcut
    const auto known = m_shortcuts.find(linkPath);
    if (known != m_shortcuts.end())
        return known->second;
    m_shortcutPaths.push_back(linkPath);
    return m_shortcuts[linkPath] = m_shortcutPaths.size() - 1;
}

void RunPlan::Retarget(const std::wstring& linkPath, const std::wstring& oldPath, const std::wstring& newPath)
{
    if (newPath == oldPath)
        return;
    if (!IsExistingFile(newPath)) {
        Note(L"not re-targeted: " + linkPath + L": " + newPath + L" not found");
        return;
    }
    m_steps.push_back({Action::Retarget, ShortcutAt(linkPath), linkPath, oldPath, newPath, {}});
    if (const auto known = m_readings.find(linkPath); known != m_readings.end())
        known->second.target.path = newPath;
}

void RunPlan::Rename(const std::wstring& linkPath, const std::wstring& newName)
{
    const std::wstring folder = platform::FolderOf(linkPath);
    const std::wstring name = platform::NameOf(linkPath);
    if (platform::EqualsNoCase(name, newName))
        return;
    Entries(folder);
    std::vector<Entry>& entries = m_folders[folder];
    const size_t shortcut = ShortcutAt(linkPath);
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const Entry& entry) { return platform::EqualsNoCase(entry.name, newName); })) {
        m_steps.push_back({Action::Blocked, shortcut, linkPath, {}, newName, {}});
        return;
    }
    m_steps.push_back({Action::Rename, shortcut, linkPath, {}, newName, {}});
    for (Entry& entry : entries) {
        if (entry.name == name)
            entry.name = newName;
    }
    const std::wstring newPath = folder + newName;
    if (auto known = m_readings.extract(linkPath))
        m_readings.insert_or_assign(newPath, std::move(known.mapped()));
    m_shortcuts.erase(linkPath);
    m_shortcuts[newPath] = shortcut;
    m_shortcutPaths[shortcut] = newPath;
}

void RunPlan::RemoveCopy(const std::wstring& linkPath, const Entry& entry, const LinkReading& reading, size_t keeper)
{
    m_steps.push_back({Action::RemoveCopy, keeper, linkPath, Recipe(reading), {}, entry.stamp});
    const std::wstring folder = platform::FolderOf(linkPath);
    std::vector<Entry>& entries = m_folders[folder];
    const std::wstring name = platform::NameOf(linkPath);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; }),
                  entries.end());
    m_readings.erase(linkPath);
}

void RunPlan::Store(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName,
                    const StoredLanguage& before, const std::wstring& code)
{
    Step step{Action::Store, 0, keyPath, valueName, code, {}};
    step.view = view;
    step.stored = before;
    m_steps.push_back(std::move(step));
}

std::wstring RunPlan::MakeStore(const Step& step)
{
    const std::wstring name(ViewName(step.view));
    const HRESULT hr = WriteLanguageCode(step.view, step.path, step.from, step.to);
    if (hr != S_OK)
        return L"not stored: " + name + L": " + platform::ErrorText(hr);
    const StoredLanguage after = ReadStoredLanguage(step.view, step.path, step.from);
    if (!after.Holds(step.to))
        return L"not stored: " + name + L": written, but " + Holding(after, false) + L" when read back";
    return {};
}

void RunPlan::LeaveAlone(const std::wstring& path, const std::wstring& reason)
{
    if (m_leftAlone.insert(path).second)
        m_steps.push_back({Action::LeftAlone, 0, {}, {}, L"left alone: " + path + L": " + reason, {}});
}

void RunPlan::Note(std::wstring text) { m_steps.push_back({Action::Note, 0, {}, {}, std::move(text), {}}); }

std::wstring RunPlan::Change(const Step& step, bool made) const
{
    switch (step.action) {
    case Action::Store:
        return (made ? L"stored: " : L"store: ") + std::wstring(ViewName(step.view)) + L' ' +
               Holding(step.stored, made);
    case Action::RemoveLeftover:
        return (made ? L"removed: " : L"remove: ") + step.path + L": left by a stopped run";
    case Action::RemoveCopy:
        // Without the recipe, which the log adds as it is (AddWithRecipe).
        return (made ? L"removed: " : L"remove: ") + step.path + L": a plain copy of " +
               platform::NameOf(m_shortcutPaths[step.shortcut]);
    case Action::Retarget:
        return (made ? L"re-targeted: " : L"re-target: ") + step.path + L": " + step.from + L" -> " + step.to;
    case Action::Rename:
        return (made ? L"renamed: " : L"rename: ") + step.path + L" -> " + step.to;
    case Action::Blocked:
        return (made ? L"not renamed: " + step.path + L": new name \"" + step.to + L"\" is taken"
                     : L"rename: " + step.path + L" -> " + step.to + L" (the name is taken: a run would fail)");
    case Action::Note:
    case Action::LeftAlone:
        break;
    }
    return step.to;
}

RunPlan::Outcome RunPlan::CarryOut(const platform::RunLog& log) const
{
    Outcome outcome;
    outcome.productFound = m_productFound;
    std::set<size_t> refused;    // shortcuts whose changes stopped at a refused write
    std::set<size_t> incomplete; // shortcuts that did not get all their changes
    const auto fail = [&](const std::wstring& text) {
        log.Add(text);
        if (outcome.refused++ == 0)
            outcome.firstRefused = text;
    };
    const auto refuse = [&](size_t shortcut, const std::wstring& text) {
        fail(text);
        refused.insert(shortcut);
        incomplete.insert(shortcut);
    };
    for (const Step& step : m_steps) {
        const bool shortcutRefused = step.shortcut != 0 && refused.count(step.shortcut) != 0;
        HRESULT hr = S_OK;
        switch (step.action) {
        case Action::Note:
            log.Add(step.to);
            continue;
        case Action::LeftAlone:
            log.Add(step.to);
            ++outcome.leftAlone;
            continue;
        case Action::Store:
            if (const std::wstring refusal = MakeStore(step); !refusal.empty()) {
                fail(refusal);
                continue;
            }
            break;
        case Action::Blocked:
            // The shortcut's other changes are made; only copies of it stay.
            if (!shortcutRefused) {
                fail(Change(step, true));
                incomplete.insert(step.shortcut);
            }
            continue;
        case Action::RemoveLeftover:
            hr = platform::RemoveFileAsListed(step.path, step.stamp);
            break;
        case Action::RemoveCopy:
            if (incomplete.count(step.shortcut) != 0) {
                log.Add(L"not removed: " + step.path + L": " + platform::NameOf(m_shortcutPaths[step.shortcut]) +
                        L", kept in its place, could not be changed");
                continue;
            }
            // Told whole before it goes, so that the log can make it again.
            AddWithRecipe(log,
                          L"removing: " + step.path + L": a plain copy of " +
                              platform::NameOf(m_shortcutPaths[step.shortcut]),
                          step.from);
            hr = platform::RemoveFileAsListed(step.path, step.stamp);
            break;
        case Action::Retarget:
            if (shortcutRefused)
                continue;
            hr = RetargetLink(step.path, step.to);
            break;
        case Action::Rename:
            if (shortcutRefused) {
                log.Add(L"not renamed: " + step.path + L": its re-target was refused");
                continue;
            }
            hr = RenameLinkTo(step.path, step.to);
            break;
        }
        if (hr == S_OK) {
            log.Add(Change(step, true));
            ++outcome.changes;
            if (step.action == Action::RemoveLeftover || step.action == Action::RemoveCopy)
                ++outcome.removed;
        } else if (step.action == Action::Retarget) {
            refuse(step.shortcut,
                   L"not re-targeted: " + step.path + L": re-target refused (" + platform::ErrorText(hr) + L")");
        } else if (step.action == Action::Rename &&
                   (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) || hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))) {
            refuse(step.shortcut, L"not renamed: " + step.path + L": new name \"" + step.to + L"\" is taken");
        } else {
            const std::wstring text = (step.action == Action::Rename ? L"not renamed: " : L"not removed: ") +
                                      step.path + L": " + platform::ErrorText(hr);
            if (step.action == Action::Rename)
                refuse(step.shortcut, text);
            else
                fail(text);
        }
    }
    if (m_foldersFound) {
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        log.Add(L"shell notified of the change");
    } else {
        log.Add(L"shell not notified: neither shortcut folder was found");
    }
    return outcome;
}

RunPlan::Outcome RunPlan::Report(const platform::RunLog& log) const
{
    // Each change as the run would tell it once made, marked as not made.
    Outcome outcome;
    outcome.productFound = m_productFound;
    for (const Step& step : m_steps) {
        if (step.action == Action::Note || step.action == Action::LeftAlone) {
            log.Add(step.to);
            outcome.leftAlone += step.action == Action::LeftAlone ? 1 : 0;
            continue;
        }
        if (step.action == Action::RemoveCopy)
            AddWithRecipe(log, L"would " + Change(step, false), step.from);
        else
            log.Add(L"would " + Change(step, false));
        ++outcome.changes;
        if (step.action == Action::Blocked)
            ++outcome.wouldFail;
        if (step.action == Action::RemoveLeftover || step.action == Action::RemoveCopy)
            ++outcome.removed;
    }
    if (!m_foldersFound)
        log.Add(L"neither shortcut folder was found");
    return outcome;
}

std::wstring WhyLeftAlone(const RunPlan::Entry& entry, const LinkReading& reading)
{
    if (reading.names > 1)
        return L"has other names (hard links)";
    if ((entry.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return L"read-only";
    if (!platform::IsOnLocalFixedDrive(reading.target.path))
        return L"its target " + reading.target.path + L" is not on a local fixed drive";
    return {};
}

bool IsExistingFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
