#pragma once
// A run in two halves. First it decides what to change and records it here
// as steps: the code's store in each registry view that lacks it, then,
// shortcut by shortcut, the relabelling, seeing the managed folders as the
// steps so far will leave them (a shortcut an earlier pass renamed under its
// new name, with its new target) although nothing has been written yet.
// Then a run carries the steps out in their order, or a check reports them:
// both tell the same changes and the same files left alone, and why.
//
// The steps of one shortcut belong together: once one of them is refused,
// its later steps are not tried, and a copy that was to be removed in its
// favour stays.

#include "platform/FileEntry.h"
#include "platform/HeldFolder.h"
#include "platform/RunLog.h"
#include "settings/LanguageSetting.h"
#include "shortcuts/LinkFile.h"

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The kinds of step a RunPlan records, one record each with what carrying it
// out and telling it take. A `path` names the file as it is named when the
// step comes; a `shortcut` is what RunPlan::ShortcutAt gave it.
namespace steps {

// A line for the log, as it is: about a shortcut the run changes in part.
struct Note {
    std::wstring line;
};

// A file the run does not touch on purpose: the log's line, which says why.
struct LeftAlone {
    std::wstring line;
};

// The code's store in a registry view.
struct Store {
    RegistryView view = RegistryView::Native;
    std::wstring keyPath;
    std::wstring valueName;
    std::wstring code;
    StoredLanguage before; // what the view held when the plan read it
};

// A temporary file that a stopped run left behind.
struct RemoveLeftover {
    std::wstring path;
    platform::FileRecord record; // the file as read
};

// A shortcut pointed at another target.
struct Retarget {
    size_t shortcut = 0;
    std::wstring path;
    std::wstring from; // the old target path
    std::wstring to;   // the new one
};

// A shortcut given a new name in its folder.
struct Rename {
    size_t shortcut = 0;
    std::wstring path;
    std::wstring newName;
};

// A new name that another entry of the folder has: a run would refuse it.
struct Blocked {
    size_t shortcut = 0;
    std::wstring path;
    std::wstring newName;
};

// A plain copy of the shortcut `keeper`, removed in its favour.
struct RemoveCopy {
    size_t keeper = 0;
    std::wstring path;
    std::wstring recipe;         // what it takes to make the copy again, escaped for the log
    platform::FileRecord record; // the copy as read
};

} // namespace steps

class RunPlan {
public:
    struct Entry {
        std::wstring name;
        DWORD attributes;
        platform::FileStamp stamp; // as listed
    };

    // The entries of `folder` (ending in "\"), without "." and "..": listed
    // from disk the first time, in the order the platform gives them, and
    // from then on as the steps leave them. Temporary files that stopped
    // runs left behind are no entries: removing them is a step of its own.
    //
    // The folder is opened the first time as a platform::HeldFolder (from
    // its drive's root, following no link, on a local fixed drive) and held
    // by the plan: every later read and every step in it goes through that
    // handle. A folder that is not on a local fixed drive, or whose path
    // goes through a link, is neither listed nor changed, and the log says
    // so; a missing folder has no entries.
    const std::vector<Entry>& Entries(const std::wstring& folder);

    // What the shortcut starts, as the steps so far leave it; its file is
    // read the first time only. A shortcut that cannot be read is noted as
    // left alone, once.
    const LinkReading& Read(const std::wstring& linkPath);

    // A shortcut that a pass may change, with what it starts.
    struct Shortcut {
        Entry entry;
        LinkReading reading;
    };

    // The shortcuts in `folder` (ending in "\\") whose name passes `named`
    // and whose reading passes `starts`, in the listing's order, that the
    // run may change; those it may not (a folder or link by that name, an
    // unreadable shortcut, one WhyLeftAlone names) are noted as left alone.
    std::vector<Shortcut> Shortcuts(const std::wstring& folder, const std::function<bool(const std::wstring&)>& named,
                                    const std::function<bool(const LinkReading&)>& starts);

    // The shortcut now at `linkPath`, as the steps recorded for it know it.
    size_t ShortcutAt(const std::wstring& linkPath);

    // A new target path for the shortcut. Nothing is recorded when it has
    // that path already; a path that names no file is noted instead (the
    // shortcut would start nothing).
    void Retarget(const std::wstring& linkPath, const std::wstring& oldPath, const std::wstring& newPath);

    // A new name for the shortcut, in its folder. Nothing is recorded when it
    // has that name already (letter case aside: the file system takes them
    // as one). A name another entry has cannot be given: the step is
    // recorded as one that a run would have refused.
    void Rename(const std::wstring& linkPath, const std::wstring& newName);

    // Removes the shortcut at `linkPath`, read as `reading`, a plain copy of
    // the shortcut `keeper` (a ShortcutAt), once every step of the keeper is
    // made, and only while the keeper, as the run left it, is held open
    // unchanged and the copy is still the file that was read. The log names
    // all that is needed to make the copy again, and the copy goes only once
    // that line is in the log.
    void RemoveCopy(const std::wstring& linkPath, const LinkReading& reading, size_t keeper);

    // A file the run does not touch on purpose, and why; told once, however
    // many passes come across it.
    void LeaveAlone(const std::wstring& path, const std::wstring& reason);

    // One line for the log about a shortcut the run changes in part.
    void Note(std::wstring text);

    // What `view` held when the plan read it. Where it holds TessaroCAD's
    // key, the product is installed.
    void ViewRead(RegistryView view, const StoredLanguage& stored);

    // Stores `code` in `view`, which holds `before`, as the value `valueName`
    // of `keyPath`. A store is made once it reads back as the code: a value
    // that cannot be read back is one TessaroCAD may not read either, and
    // one every later check would find to store again.
    void Store(RegistryView view, const std::wstring& keyPath, const std::wstring& valueName,
               const StoredLanguage& before, const std::wstring& code);

    // A folder of the run was found: the run tells the shell when it is done.
    void FolderFound() { m_foldersFound = true; }

    // What carrying the plan out did, or would do.
    struct Outcome {
        bool productFound = false; // a registry view holds TessaroCAD's key
        size_t changes = 0;        // steps made (a check: to make), stores and removals included
        size_t removed = 0;        // of them, files removed
        size_t leftAlone = 0;      // files the run does not touch on purpose
        size_t refused = 0;        // steps the system refused (a run only)
        size_t wouldFail = 0;      // steps a run would find refused (a check only: a name taken)
        std::wstring firstRefused; // the log's text of the first of them
        // What each registry view held when the run last read it: as the plan
        // read it, or a store's reading back. A view whose write was refused
        // is not read again, and is missing here.
        std::map<RegistryView, StoredLanguage> views;
    };

    // Carries the steps out in order, telling each in `log` with its outcome,
    // then tells the shell that its shortcuts changed. A refused store stops
    // no other step: the shortcuts are relabelled all the same. A step goes
    // only to the file that was read (the same file ID on the same volume,
    // its size and last write unchanged), and only while the folder's path
    // still leads to the folder the plan holds: anything else is "left
    // alone: changed since it was read", a refusal. Once a line of the log
    // could not be written, no further file is removed (each such removal is
    // refused, naming the log): nothing goes without its record.
    Outcome CarryOut(platform::RunLog& log) const;

    // Tells in `log` what CarryOut would do, changing nothing.
    Outcome Report(platform::RunLog& log) const;

private:
    using Step = std::variant<steps::Note, steps::LeftAlone, steps::Store, steps::RemoveLeftover, steps::Retarget,
                              steps::Rename, steps::Blocked, steps::RemoveCopy>;
    // Carries the steps out in order (CarryOut), and tells them as a run
    // would make them (Report): one function for each kind of step.
    class Carrying;
    class Reporting;

    // The held folder of `path` (a file in it), or null where none is held.
    const platform::HeldFolder* HeldFolderOf(const std::wstring& path) const;

    std::map<std::wstring, platform::HeldFolder> m_held; // by folder path, ending in "\"
    std::map<std::wstring, std::vector<Entry>> m_folders;
    std::map<std::wstring, LinkReading> m_readings;
    std::map<std::wstring, size_t> m_shortcuts;        // by the path the shortcut has now
    std::vector<std::wstring> m_shortcutPaths;         // by shortcut: its path now
    std::vector<platform::FileRecord> m_shortcutFiles; // by shortcut: its file as read
    std::set<std::wstring> m_leftAlone;
    std::vector<Step> m_steps;
    std::map<RegistryView, StoredLanguage> m_views; // as the plan read them
    bool m_productFound = false;
    bool m_foldersFound = false;
};

// Why a run leaves the readable shortcut of `entry` as it is although it is
// one of the shortcuts it manages, or the empty text when it may change it:
// rewriting a file with other names (hard links) would change it elsewhere
// too, a read-only file was made so on purpose, and a target that is not on
// a local fixed drive is never looked at.
std::wstring WhyLeftAlone(const RunPlan::Entry& entry, const LinkReading& reading);
