/*
 * Builds a run as an ordered list of steps, then either carries them out or reports them. Entries
 * and Read cache folder listings and shortcut readings on first use. Retarget and Rename append
 * steps and edit those caches, so later passes see the folders as the earlier steps leave them.
 * Notes are steps that only log. CarryOut performs the steps in order and logs each outcome.
 * Report logs the same lines, prefixed "would".
 */
#include "shortcuts/RelabelPlan.h"

#include "framework/Error.h"
#include "framework/FolderEntries.h"
#include "framework/Text.h"

#include <shlobj.h>

#include <algorithm>

namespace {

// Keeps the trailing backslash: "C:\A\x.lnk" gives "C:\A\". With no backslash, rfind gives npos,
// npos + 1 wraps to 0, and the result is empty, while NameOf gives the whole path.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\') + 1); }

std::wstring NameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// True for a path that names a file (not a folder) that is there now.
bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

const std::vector<RelabelPlan::Entry>& RelabelPlan::Entries(const std::wstring& folder)
{
    const auto known = m_folders.find(folder);
    if (known != m_folders.end())
        return known->second;

    std::vector<Entry> entries;
    for (const WIN32_FIND_DATAW& found : fx::FolderEntries(folder)) {
        // Leftover temporary files become Remove steps now, so they come before any step a later
        // pass adds for this folder.
        if (fx::IsPlainFile(found.dwFileAttributes) && IsLeftoverName(found.cFileName))
            m_steps.push_back({Action::Remove, folder + found.cFileName, {}, {}});
        else
            entries.push_back({found.cFileName, found.dwFileAttributes});
    }
    return m_folders.emplace(folder, std::move(entries)).first->second;
}

const LinkReading& RelabelPlan::Read(const std::wstring& linkPath)
{
    const auto known = m_readings.find(linkPath);
    if (known != m_readings.end())
        return known->second;
    // Failed readings are cached too, so the note is added only on the first read of a path.
    const LinkReading& reading = m_readings.emplace(linkPath, ReadLink(linkPath)).first->second;
    if (reading.result != S_OK)
        Note(L"left alone: " + linkPath + L": target unreadable or cut (" + fx::ErrorText(reading.result) + L")");
    return reading;
}

void RelabelPlan::Retarget(const std::wstring& linkPath, const std::wstring& oldPath, const std::wstring& newPath)
{
    if (newPath == oldPath)
        return;
    if (!FileExists(newPath)) {
        Note(L"not re-targeted: " + linkPath + L": " + newPath + L" not found");
        return;
    }
    m_steps.push_back({Action::Retarget, linkPath, oldPath, newPath});
    // The cached reading takes the new path. A later pass then finds newPath equal to its old path
    // and records nothing.
    if (const auto known = m_readings.find(linkPath); known != m_readings.end())
        known->second.target.path = newPath;
}

void RelabelPlan::Rename(const std::wstring& linkPath, const std::wstring& newName)
{
    const std::wstring folder = FolderOf(linkPath);
    const std::wstring name = NameOf(linkPath);
    // A case-only difference records nothing: "Tool.lnk" to "tool.lnk" is skipped.
    if (fx::EqualsNoCase(name, newName))
        return;
    // Lists the folder first; otherwise operator[] would insert an empty list and any name would
    // pass the taken check.
    Entries(folder);
    std::vector<Entry>& entries = m_folders[folder];
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const Entry& entry) { return fx::EqualsNoCase(entry.name, newName); })) {
        Note(L"not renamed: " + linkPath + L": new name \"" + newName + L"\" is taken");
        return;
    }
    m_steps.push_back({Action::Rename, linkPath, {}, newName});
    // Renaming the cached entry makes newName taken and frees the old name for later passes.
    for (Entry& entry : entries) {
        if (entry.name == name)
            entry.name = newName;
    }
    // The reading moves to the new path, so a Read under the new name finds it although the file
    // is not yet renamed.
    if (auto known = m_readings.extract(linkPath))
        m_readings.insert_or_assign(folder + newName, std::move(known.mapped()));
}

void RelabelPlan::Note(std::wstring text) { m_steps.push_back({Action::Note, {}, {}, std::move(text)}); }

bool RelabelPlan::ChangesAnything() const
{
    // Notes alone do not count: a plan of only notes changes nothing.
    return std::any_of(m_steps.begin(), m_steps.end(), [](const Step& step) { return step.action != Action::Note; });
}

std::wstring RelabelPlan::Change(const Step& step, bool done)
{
    switch (step.action) {
    case Action::Remove:
        return (done ? L"removed: " : L"remove: ") + step.path + L": left by a stopped run";
    case Action::Retarget:
        return (done ? L"re-targeted: " : L"re-target: ") + step.path + L": " + step.from + L" -> " + step.to;
    case Action::Rename:
        return (done ? L"renamed: " : L"rename: ") + step.path + L" -> " + step.to;
    case Action::Note:
        break;
    }
    return step.to;
}

void RelabelPlan::CarryOut(const fx::RunLog& log) const
{
    for (const Step& step : m_steps) {
        HRESULT hr = S_OK;
        switch (step.action) {
        case Action::Note:
            break;
        case Action::Remove:
            hr = DeleteFileW(step.path.c_str()) ? S_OK : fx::LastError();
            break;
        case Action::Retarget:
            hr = RetargetLink(step.path, step.to);
            break;
        case Action::Rename:
            hr = RenameLinkTo(step.path, step.to);
            break;
        }
        // A failed step is logged, and the loop goes on with the later steps.
        if (hr == S_OK)
            log.Add(Change(step, true));
        else if (step.action == Action::Retarget)
            log.Add(L"not re-targeted: " + step.path + L": re-target refused (" + fx::ErrorText(hr) + L")");
        else if (step.action == Action::Rename &&
                 (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) || hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)))
            log.Add(L"not renamed: " + step.path + L": new name \"" + step.to + L"\" is taken");
        else
            log.Add((step.action == Action::Rename ? L"not renamed: " : L"not removed: ") + step.path + L": " +
                    fx::ErrorText(hr));
    }
    // Sent once after all steps whenever a folder was found, even if every step failed.
    if (m_foldersFound) {
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        log.Add(L"shell notified of the change");
    } else {
        log.Add(L"shell not notified: neither shortcut folder was found");
    }
}

void RelabelPlan::Report(const fx::RunLog& log) const
{
    // Each change as the run would tell it once made, marked as not made.
    for (const Step& step : m_steps)
        log.Add(step.action == Action::Note ? step.to : L"would " + Change(step, false));
    if (!m_foldersFound)
        log.Add(L"neither shortcut folder was found");
}
