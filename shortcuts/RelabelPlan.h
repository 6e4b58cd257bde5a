#pragma once
// A relabel run in two halves. The passes decide, shortcut by shortcut, what
// to change and record it here as steps, seeing the managed folders as the
// steps so far will leave them (a shortcut an earlier pass renamed under its
// new name, with its new target) although nothing has been written yet.
// Then a run carries the steps out in their order, or a check reports them:
// both tell the same changes and the same shortcuts left alone, and why.

#include "framework/RunLog.h"
#include "shortcuts/LinkFile.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

class RelabelPlan {
public:
    struct Entry {
        std::wstring name;
        DWORD attributes;
    };

    // The entries of `folder` (ending in "\"), without "." and "..": listed
    // from disk the first time, in the order the platform gives them, and
    // from then on as the steps leave them. Temporary files that stopped
    // runs left behind are no entries: removing them is a step of its own.
    const std::vector<Entry>& Entries(const std::wstring& folder);

    // What the shortcut starts, as the steps so far leave it; its file is
    // read the first time only. A shortcut that cannot be read is noted as
    // left alone, once.
    const LinkReading& Read(const std::wstring& linkPath);

    // A new target path for the shortcut. Nothing is recorded when it has
    // that path already; a path that names no file is noted instead (the
    // shortcut would start nothing).
    void Retarget(const std::wstring& linkPath, const std::wstring& oldPath, const std::wstring& newPath);

    // A new name for the shortcut, in its folder. Nothing is recorded when it
    // has that name already (letter case aside: the file system takes them
    // as one); a name another entry has is noted instead.
    void Rename(const std::wstring& linkPath, const std::wstring& newName);

    // One line for the log: a shortcut left alone, and why.
    void Note(std::wstring text);

    // A folder of the run was found: the run tells the shell when it is done.
    void FolderFound() { m_foldersFound = true; }

    // True when carrying the plan out would change anything.
    bool ChangesAnything() const;

    // Carries the steps out in order, telling each in `log` with its outcome,
    // then tells the shell that its shortcuts changed.
    void CarryOut(const fx::RunLog& log) const;

    // Tells in `log` what CarryOut would do, changing nothing.
    void Report(const fx::RunLog& log) const;

private:
    enum class Action { Note, Remove, Retarget, Rename };
    struct Step {
        Action action;
        std::wstring path; // the file as it is named when the step comes
        std::wstring from; // Retarget: the old target path
        std::wstring to;   // Retarget: the new target path; Rename: the new name; Note: the line
    };

    // How the log tells a step: done ("renamed: X -> Y") or to do ("rename:
    // X -> Y"); a note as it is.
    static std::wstring Change(const Step& step, bool done);

    std::map<std::wstring, std::vector<Entry>> m_folders;
    std::map<std::wstring, LinkReading> m_readings;
    std::vector<Step> m_steps;
    bool m_foldersFound = false;
};
