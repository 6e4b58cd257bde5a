#include "run/RunPlan.h"

#include "platform/Error.h"
#include "platform/FileEntry.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/WholeFile.h"

#include <shlobj.h>

#include <algorithm>

namespace {

// Why a leftover temporary file must stay, or the empty text when it may go;
// `record` receives the file as read.
std::wstring WhyLeftoverStays(const platform::HeldFolder& folder, const RunPlan::Entry& entry,
                              platform::FileRecord& record)
{
    if ((entry.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return L"read-only";
    platform::FileHandle file;
    const HRESULT hr =
        folder.Inspect(entry.name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file, record);
    if (FAILED(hr))
        return L"cannot be read (" + platform::ErrorText(hr) + L")";
    if (record.names != 1)
        return L"has other names (hard links)";
    // A temporary file this young may be a run's under way, on this machine
    // or on another that shares the folder.
    if (platform::IsYoungLeftover(entry.stamp))
        return L"written less than " + platform::Decimal(static_cast<unsigned long>(platform::LeftoverAgeMs / 60000)) +
               L" minutes ago: it may be a run's under way";
    return {};
}

// How the log tells a step: made, in the past ("renamed: X -> Y"), or to
// make, in the present ("rename: X -> Y", after "would ").
enum class Tense { Present, Past };

// What a view holds, for the log: `holds "en"` (in the past, `held "en"`).
std::wstring Holding(const StoredLanguage& stored, Tense tense)
{
    const bool past = tense == Tense::Past;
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

// `value` in decimal, with its sign (an icon index may be negative: a
// resource id). The standard library's conversion would bring the C
// runtime's formatted output into the program.
std::wstring SignedDecimal(int value)
{
    const unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(static_cast<long>(value))
                                              : static_cast<unsigned long>(value);
    return (value < 0 ? L"-" : L"") + platform::Decimal(magnitude);
}

// A show state as the shell takes it: "7 (minimized, not active)".
std::wstring ShowStateText(int show)
{
    std::wstring text = SignedDecimal(show);
    switch (show) {
    case SW_SHOWNORMAL:
        return text + L" (normal window)";
    case SW_SHOWMINIMIZED:
        return text + L" (minimized)";
    case SW_SHOWMAXIMIZED:
        return text + L" (maximized)";
    case SW_SHOWMINNOACTIVE:
        return text + L" (minimized, not active)";
    default:
        return text;
    }
}

// A hotkey as the shell keeps it (key in the low byte, modifiers in the high
// one): "Ctrl+Alt+A", "Shift+F5", "none".
std::wstring HotkeyText(WORD hotkey)
{
    if (hotkey == 0)
        return L"none";
    const BYTE key = LOBYTE(hotkey);
    const BYTE modifiers = HIBYTE(hotkey);
    std::wstring text;
    if ((modifiers & HOTKEYF_CONTROL) != 0)
        text += L"Ctrl+";
    if ((modifiers & HOTKEYF_ALT) != 0)
        text += L"Alt+";
    if ((modifiers & HOTKEYF_SHIFT) != 0)
        text += L"Shift+";
    if ((modifiers & HOTKEYF_EXT) != 0)
        text += L"Ext+";
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        text += static_cast<wchar_t>(key);
    else if (key >= VK_F1 && key <= VK_F24)
        text += L"F" + platform::Decimal(static_cast<unsigned long>(key) - (VK_F1 - 1));
    else
        text += L"key 0x" + platform::Hex(key, 2);
    return text + L" (0x" + platform::Hex(hotkey, 4) + L")";
}

// A line that ends in a recipe, whose fields are escaped already; false
// when the line could not be written whole.
bool AddWithRecipe(platform::RunLog& log, const std::wstring& text, const std::wstring& recipe)
{
    return log.AddEscaped(platform::RunLog::Escape(text) + L"; " + recipe);
}

// Everything needed to make the shortcut of `reading` again, field by field,
// its fields escaped for the log; the flags and extra data blocks are named,
// being the same as the kept shortcut's, byte for byte.
std::wstring Recipe(const LinkReading& reading)
{
    const LinkDetails& details = reading.details;
    const LinkLayout& layout = reading.layout;
    std::wstring blocks;
    for (const auto& [signature, bytes] : layout.blocks) {
        blocks += blocks.empty() ? L"" : L", ";
        blocks += L"0x" + platform::Hex(signature, 8) + L" (" +
                  platform::Decimal(static_cast<unsigned long>(bytes.size())) + L" bytes)";
    }
    return L"target " + Quoted(reading.target.path) + L", arguments " + Quoted(reading.target.arguments) +
           L", working folder " + Quoted(details.workingFolder) + L", icon " +
           Quoted(details.iconPath + L"," + SignedDecimal(details.iconIndex)) + L", show state " +
           ShowStateText(layout.showCommand) + L", hotkey " + HotkeyText(layout.hotkey) + L", description " +
           Quoted(details.description) + L", link flags 0x" + platform::Hex(layout.flags, 8) + L", extra data blocks " +
           (blocks.empty() ? L"none" : blocks);
}

// The end of a copy's recipe: all the rest of its file is the kept one's.
std::wstring SameBytesAs(const std::wstring& keeper) { return L", and otherwise the same bytes as " + keeper; }

// Each kind of step as the log tells it (see Tense). A note and a file left
// alone are told as they are; a copy's removal without its recipe, which the
// log adds as it is (AddWithRecipe).
std::wstring Told(const steps::Store& step, Tense tense)
{
    return (tense == Tense::Past ? L"stored: " : L"store: ") + std::wstring(ViewName(step.view)) + L' ' +
           Holding(step.before, tense);
}

std::wstring Told(const steps::RemoveLeftover& step, Tense tense)
{
    return (tense == Tense::Past ? L"removed: " : L"remove: ") + step.path + L": left by a stopped run";
}

std::wstring Told(const steps::RemoveCopy& step, const std::wstring& keeperName, Tense tense)
{
    return (tense == Tense::Past ? L"removed: " : L"remove: ") + step.path + L": a plain copy of " + keeperName;
}

std::wstring Told(const steps::Retarget& step, Tense tense)
{
    return (tense == Tense::Past ? L"re-targeted: " : L"re-target: ") + step.path + L": " + step.from + L" -> " +
           step.to;
}

std::wstring Told(const steps::Rename& step, Tense tense)
{
    return (tense == Tense::Past ? L"renamed: " : L"rename: ") + step.path + L" -> " + step.newName;
}

// A new name taken by another entry: the run's refusal of the rename.
std::wstring NameTaken(const std::wstring& path, const std::wstring& newName)
{
    return L"not renamed: " + path + L": new name \"" + newName + L"\" is taken";
}

std::wstring Told(const steps::Blocked& step, Tense tense)
{
    return tense == Tense::Past
               ? NameTaken(step.path, step.newName)
               : L"rename: " + step.path + L" -> " + step.newName + L" (the name is taken: a run would fail)";
}

} // namespace

const std::vector<RunPlan::Entry>& RunPlan::Entries(const std::wstring& folder)
{
    const auto known = m_folders.find(folder);
    if (known != m_folders.end())
        return known->second;

    std::vector<Entry> entries;
    platform::HeldFolder held;
    const HRESULT opened = held.Open(folder);
    std::vector<platform::HeldFolder::Item> items;
    if (opened == platform::NotOnLocalFixedDrive) {
        LeaveAlone(folder, L"not on a local fixed drive: neither listed nor changed");
    } else if (opened == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
               opened == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        // No such folder: nothing of the product is there.
    } else if (FAILED(opened)) {
        LeaveAlone(folder, L"cannot be opened from its drive's root without following a link (" +
                               platform::ErrorText(opened) + L"): neither listed nor changed");
    } else if (const HRESULT listed = held.List(items); FAILED(listed)) {
        LeaveAlone(folder, L"cannot be listed (" + platform::ErrorText(listed) + L")");
    }
    for (platform::HeldFolder::Item& item : items) {
        Entry entry{std::move(item.name), item.attributes, item.stamp};
        if (!platform::IsPlainFile(entry.attributes) || !platform::IsLeftoverName(entry.name)) {
            entries.push_back(std::move(entry));
            continue;
        }
        const std::wstring path = folder + entry.name;
        platform::FileRecord record;
        if (const std::wstring why = WhyLeftoverStays(held, entry, record); !why.empty()) {
            LeaveAlone(path, why);
        } else {
            m_steps.push_back(steps::RemoveLeftover{path, record});
        }
    }
    if (SUCCEEDED(opened))
        m_held.emplace(folder, std::move(held));
    return m_folders.emplace(folder, std::move(entries)).first->second;
}

const platform::HeldFolder* RunPlan::HeldFolderOf(const std::wstring& path) const
{
    const auto held = m_held.find(platform::FolderOf(path));
    return held == m_held.end() ? nullptr : &held->second;
}

const LinkReading& RunPlan::Read(const std::wstring& linkPath)
{
    const auto known = m_readings.find(linkPath);
    if (known != m_readings.end())
        return known->second;
    Entries(platform::FolderOf(linkPath));
    LinkReading read;
    if (const platform::HeldFolder* folder = HeldFolderOf(linkPath); folder != nullptr)
        read = ReadLink(*folder, platform::NameOf(linkPath));
    else
        read.result = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const LinkReading& reading = m_readings.emplace(linkPath, std::move(read)).first->second;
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
    if (m_shortcutPaths.empty()) {
        m_shortcutPaths.emplace_back(); // 0: no shortcut
        m_shortcutFiles.emplace_back();
    }
    const auto known = m_shortcuts.find(linkPath);
    if (known != m_shortcuts.end())
        return known->second;
    m_shortcutPaths.push_back(linkPath);
    const auto reading = m_readings.find(linkPath);
    m_shortcutFiles.push_back(reading == m_readings.end() ? platform::FileRecord{} : reading->second.file);
    return m_shortcuts[linkPath] = m_shortcutPaths.size() - 1;
}

void RunPlan::Retarget(const std::wstring& linkPath, const std::wstring& oldPath, const std::wstring& newPath)
{
    if (newPath == oldPath)
        return;
    if (!platform::IsExistingFile(newPath)) {
        Note(L"not re-targeted: " + linkPath + L": " + newPath + L" not found");
        return;
    }
    m_steps.push_back(steps::Retarget{ShortcutAt(linkPath), linkPath, oldPath, newPath});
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
        m_steps.push_back(steps::Blocked{shortcut, linkPath, newName});
        return;
    }
    m_steps.push_back(steps::Rename{shortcut, linkPath, newName});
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

void RunPlan::RemoveCopy(const std::wstring& linkPath, const LinkReading& reading, size_t keeper)
{
    m_steps.push_back(steps::RemoveCopy{keeper, linkPath, Recipe(reading), reading.file});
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
    m_steps.push_back(steps::Store{view, keyPath, valueName, code, before});
}

void RunPlan::ViewRead(RegistryView view, const StoredLanguage& stored)
{
    m_views.insert_or_assign(view, stored);
    m_productFound = m_productFound || stored.hasKey;
}

void RunPlan::LeaveAlone(const std::wstring& path, const std::wstring& reason)
{
    if (m_leftAlone.insert(path).second)
        m_steps.push_back(steps::LeftAlone{L"left alone: " + path + L": " + reason});
}

void RunPlan::Note(std::wstring text) { m_steps.push_back(steps::Note{std::move(text)}); }

// The state of one run through the steps, and one function for each kind of
// step that carries it out and tells it with its outcome.
class RunPlan::Carrying {
public:
    Carrying(const RunPlan& plan, platform::RunLog& log) : m_plan(plan), m_log(log), m_files(plan.m_shortcutFiles)
    {
        m_outcome.productFound = plan.m_productFound;
        m_outcome.views = plan.m_views;
        // A folder whose path leads elsewhere now (renamed, or another
        // folder or a link put in its place since the plan was made) is not
        // the folder that was read: nothing in it is changed.
        for (const auto& [path, folder] : plan.m_held) {
            if (!folder.StillAtItsPath())
                m_moved.insert(path);
        }
    }

    void operator()(const steps::Note& step) { Add(step.line); }

    void operator()(const steps::LeftAlone& step)
    {
        Add(step.line);
        ++m_outcome.leftAlone;
    }

    // A store is made once it reads back as the code; what it reads back is
    // what the view holds now. A view whose write is refused has no reading
    // after it: whoever needs one reads it again.
    void operator()(const steps::Store& step)
    {
        const std::wstring name(ViewName(step.view));
        m_outcome.views.erase(step.view);
        const HRESULT hr = WriteLanguageCode(step.view, step.keyPath, step.valueName, step.code);
        if (hr != S_OK) {
            Fail(L"not stored: " + name + L": " + platform::ErrorText(hr));
            return;
        }
        const StoredLanguage& after = m_outcome.views[step.view] =
            ReadStoredLanguage(step.view, step.keyPath, step.valueName);
        if (!after.Holds(step.code)) {
            Fail(L"not stored: " + name + L": written, but " + Holding(after, Tense::Present) + L" when read back");
            return;
        }
        Made(Told(step, Tense::Past));
    }

    void operator()(const steps::RemoveLeftover& step)
    {
        const platform::HeldFolder* folder = FolderOf(step.path);
        if (folder == nullptr) {
            TellChanged(step.path);
            return;
        }
        if (!m_logWhole) {
            Fail(NotRemovedUnlogged(step.path));
            return;
        }
        const HRESULT hr = platform::RemoveFileAsRead(*folder, platform::NameOf(step.path), step.record);
        if (hr == S_OK) {
            Made(Told(step, Tense::Past));
            ++m_outcome.removed;
        } else if (hr == platform::FileChangedSinceListed) {
            TellChanged(step.path);
        } else {
            Fail(L"not removed: " + step.path + L": " + platform::ErrorText(hr));
        }
    }

    // A shortcut's steps stop at its first refusal: the later ones are not
    // tried.
    void operator()(const steps::Retarget& step)
    {
        const platform::HeldFolder* folder = FolderOf(step.path);
        if (folder == nullptr) {
            ChangedSinceRead(step.shortcut, step.path);
            return;
        }
        if (IsRefused(step.shortcut))
            return;
        const HRESULT hr = RetargetLink(*folder, platform::NameOf(step.path), step.to, m_files[step.shortcut],
                                        &m_files[step.shortcut]);
        if (hr == S_OK)
            Made(Told(step, Tense::Past));
        else if (hr == platform::FileChangedSinceListed)
            ChangedSinceRead(step.shortcut, step.path);
        else
            Refuse(step.shortcut,
                   L"not re-targeted: " + step.path + L": re-target refused (" + platform::ErrorText(hr) + L")");
    }

    // A shortcut whose re-target was refused is not renamed either, and
    // the log says so.
    void operator()(const steps::Rename& step)
    {
        const platform::HeldFolder* folder = FolderOf(step.path);
        if (folder == nullptr) {
            ChangedSinceRead(step.shortcut, step.path);
            return;
        }
        if (IsRefused(step.shortcut)) {
            Add(L"not renamed: " + step.path + L": its re-target was refused");
            return;
        }
        const HRESULT hr = RenameLinkTo(*folder, platform::NameOf(step.path), step.newName, m_files[step.shortcut]);
        if (hr == S_OK)
            Made(Told(step, Tense::Past));
        else if (hr == platform::FileChangedSinceListed)
            ChangedSinceRead(step.shortcut, step.path);
        else if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) || hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))
            Refuse(step.shortcut, NameTaken(step.path, step.newName));
        else
            Refuse(step.shortcut, L"not renamed: " + step.path + L": " + platform::ErrorText(hr));
    }

    void operator()(const steps::Blocked& step)
    {
        // The shortcut's other changes are made; only copies of it stay.
        if (IsRefused(step.shortcut))
            return;
        Fail(Told(step, Tense::Past));
        m_incomplete.insert(step.shortcut);
    }

    // A copy goes only once its keeper has every change it was to have, and
    // only once the copy's record is in the log.
    void operator()(const steps::RemoveCopy& step)
    {
        if (FolderOf(step.path) == nullptr) {
            TellChanged(step.path);
            return;
        }
        const std::wstring keeperName = platform::NameOf(m_plan.m_shortcutPaths[step.keeper]);
        if (m_incomplete.count(step.keeper) != 0) {
            Add(L"not removed: " + step.path + L": " + keeperName + L", kept in its place, could not be changed");
            return;
        }
        if (!m_logWhole) {
            Fail(NotRemovedUnlogged(step.path));
            return;
        }
        if (const std::wstring refusal = RemoveWhileKeeperHeld(step); !refusal.empty()) {
            Fail(refusal);
            return;
        }
        Made(Told(step, keeperName, Tense::Past));
        ++m_outcome.removed;
    }

    // Tells the shell that its shortcuts changed, where a folder of them was
    // found; what carrying the steps out did.
    Outcome Finish()
    {
        if (m_plan.m_foldersFound) {
            SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
            Add(L"shell notified of the change");
        } else {
            Add(L"shell not notified: neither shortcut folder was found");
        }
        return m_outcome;
    }

private:
    // Removes the copy of `step` while its keeper, as the run left it, is
    // held, once the copy's record is in the log; the log's line of a
    // refusal, or empty once removed.
    std::wstring RemoveWhileKeeperHeld(const steps::RemoveCopy& step)
    {
        platform::FileRecord& keeper = m_files[step.keeper];
        const std::wstring& keeperPath = m_plan.m_shortcutPaths[step.keeper];
        const platform::HeldFolder* folder = m_plan.HeldFolderOf(step.path);
        const std::wstring keeperName = platform::NameOf(keeperPath);
        const std::wstring notRemoved = L"not removed: " + step.path + L": ";
        if (folder == nullptr || m_plan.HeldFolderOf(keeperPath) != folder)
            return notRemoved + L"its folder is not held";

        // The keeper is held open as this run left it, shared for reading alone:
        // while the hold lasts nobody can remove, rename or rewrite it, and a run
        // that takes it for a copy of its own keeper finds it held. Its last
        // write is set to now, so that a run elsewhere that read it before sees
        // it changed and leaves it.
        platform::FileHandle hold;
        HRESULT hr = folder->OpenFile(keeperName, GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN,
                                      FILE_NON_DIRECTORY_FILE, hold);
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            return notRemoved + keeperName + L", kept in its place, is gone";
        if (hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
            return notRemoved + keeperName + L", kept in its place, is held open by another program";
        if (FAILED(hr))
            return notRemoved + keeperName + L", kept in its place, cannot be held (" + platform::ErrorText(hr) + L")";
        platform::FileRecord now;
        hr = platform::ReadRecord(hold.Get(), now);
        if (FAILED(hr) || !now.IsSameFileUnchanged(keeper))
            return notRemoved + keeperName + L", kept in its place, changed since this run left it";
        FILETIME clock{};
        GetSystemTimeAsFileTime(&clock);
        FILE_BASIC_INFO touched{};
        touched.LastWriteTime.QuadPart =
            static_cast<LONGLONG>((static_cast<ULONGLONG>(clock.dwHighDateTime) << 32) | clock.dwLowDateTime);
        if (static_cast<ULONGLONG>(touched.LastWriteTime.QuadPart) == now.stamp.lastWrite)
            ++touched.LastWriteTime.QuadPart;
        if (!SetFileInformationByHandle(hold.Get(), FileBasicInfo, &touched, sizeof(touched)) ||
            FAILED(platform::ReadRecord(hold.Get(), keeper)))
            return notRemoved + keeperName + L", kept in its place, cannot be held (" +
                   platform::ErrorText(platform::LastError()) + L")";

        // Told whole before it goes, so that the log can make it again; a copy
        // whose record is not in the log stays.
        m_logWhole =
            m_log.AddEscaped(platform::RunLog::Escape(L"removing: " + step.path + L": a plain copy of " + keeperName) +
                             L"; " + step.recipe + platform::RunLog::Escape(SameBytesAs(keeperName))) &&
            m_logWhole;
        if (!m_logWhole)
            return NotRemovedUnlogged(step.path);
        hr = platform::RemoveFileAsRead(*folder, platform::NameOf(step.path), step.record);
        if (hr == platform::FileChangedSinceListed)
            return L"left alone: " + step.path + L": changed since it was read";
        if (hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION))
            return notRemoved + L"held open by another program";
        if (FAILED(hr))
            return notRemoved + platform::ErrorText(hr);
        return {};
    }

    // The held folder of the file at `path`, or null where none is held or
    // its path leads elsewhere now.
    const platform::HeldFolder* FolderOf(const std::wstring& path) const
    {
        return m_moved.count(platform::FolderOf(path)) != 0 ? nullptr : m_plan.HeldFolderOf(path);
    }

    // Once a line could not be written (a full disk), nothing more is
    // removed: a removed file's record must be in the log before it goes.
    void Add(const std::wstring& text) { m_logWhole = m_log.Add(text) && m_logWhole; }

    static std::wstring NotRemovedUnlogged(const std::wstring& path)
    {
        return L"not removed: " + path +
               L": the log could not be written (a full disk?), and nothing is removed without its record there";
    }

    void Made(const std::wstring& text)
    {
        Add(text);
        ++m_outcome.changes;
    }

    void Fail(const std::wstring& text)
    {
        Add(text);
        if (m_outcome.refused++ == 0)
            m_outcome.firstRefused = text;
    }

    bool IsRefused(size_t shortcut) const { return m_refused.count(shortcut) != 0; }

    // The shortcut's changes stop here: its later steps are not tried, and
    // its copies stay.
    void Stop(size_t shortcut)
    {
        m_refused.insert(shortcut);
        m_incomplete.insert(shortcut);
    }

    void Refuse(size_t shortcut, const std::wstring& text)
    {
        Fail(text);
        Stop(shortcut);
    }

    // A file that is not the one that was read, told once however many
    // steps it had.
    void TellChanged(const std::wstring& path)
    {
        if (m_toldChanged.insert(path).second)
            Fail(L"left alone: " + path + L": changed since it was read");
    }

    // The same for a shortcut's file, whose later steps are not tried; one
    // whose changes stopped already is not told again.
    void ChangedSinceRead(size_t shortcut, const std::wstring& path)
    {
        if (IsRefused(shortcut))
            return;
        TellChanged(path);
        Stop(shortcut);
    }

    const RunPlan& m_plan;
    platform::RunLog& m_log;
    Outcome m_outcome;
    bool m_logWhole = true;
    std::set<size_t> m_refused;    // shortcuts whose changes stopped at a refused write
    std::set<size_t> m_incomplete; // shortcuts that did not get all their changes
    // Each shortcut's file as this run has left it so far.
    std::vector<platform::FileRecord> m_files;
    std::set<std::wstring> m_moved; // held folders whose path leads elsewhere now
    std::set<std::wstring> m_toldChanged;
};

RunPlan::Outcome RunPlan::CarryOut(platform::RunLog& log) const
{
    Carrying carrying(*this, log);
    for (const Step& step : m_steps)
        std::visit(carrying, step);
    return carrying.Finish();
}

// Each change as the run would tell it once made, marked as not made.
class RunPlan::Reporting {
public:
    Reporting(const RunPlan& plan, platform::RunLog& log) : m_plan(plan), m_log(log)
    {
        m_outcome.productFound = plan.m_productFound;
        m_outcome.views = plan.m_views;
    }

    void operator()(const steps::Note& step) { m_log.Add(step.line); }

    void operator()(const steps::LeftAlone& step)
    {
        m_log.Add(step.line);
        ++m_outcome.leftAlone;
    }

    void operator()(const steps::Store& step) { WouldMake(Told(step, Tense::Present)); }

    void operator()(const steps::RemoveLeftover& step)
    {
        WouldMake(Told(step, Tense::Present));
        ++m_outcome.removed;
    }

    void operator()(const steps::Retarget& step) { WouldMake(Told(step, Tense::Present)); }

    void operator()(const steps::Rename& step) { WouldMake(Told(step, Tense::Present)); }

    void operator()(const steps::Blocked& step)
    {
        WouldMake(Told(step, Tense::Present));
        ++m_outcome.wouldFail;
    }

    void operator()(const steps::RemoveCopy& step)
    {
        const std::wstring keeperName = platform::NameOf(m_plan.m_shortcutPaths[step.keeper]);
        AddWithRecipe(m_log, L"would " + Told(step, keeperName, Tense::Present),
                      step.recipe + platform::RunLog::Escape(SameBytesAs(keeperName)));
        ++m_outcome.changes;
        ++m_outcome.removed;
    }

    Outcome Finish()
    {
        if (!m_plan.m_foldersFound)
            m_log.Add(L"neither shortcut folder was found");
        return m_outcome;
    }

private:
    void WouldMake(const std::wstring& text)
    {
        m_log.Add(L"would " + text);
        ++m_outcome.changes;
    }

    const RunPlan& m_plan;
    platform::RunLog& m_log;
    Outcome m_outcome;
};

RunPlan::Outcome RunPlan::Report(platform::RunLog& log) const
{
    Reporting reporting(*this, log);
    for (const Step& step : m_steps)
        std::visit(reporting, step);
    return reporting.Finish();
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
