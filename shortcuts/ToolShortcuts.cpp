// The tool shortcut pass: in one folder, every shortcut of one bitness that
// starts a given tool starts the chosen language's build, for tools built once
// per language; one of them bears the tool's caption in that language, and
// its plain copies go.

#include "platform/FileEntry.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shortcuts/KeepOne.h"
#include "shortcuts/LinkFile.h"
#include "shortcuts/ToolTable.h"
#include "ui/ParloxDlg.h"

#include <algorithm>
#include <vector>

namespace {

// 64-bit shortcuts end in "(64).lnk"; 32-bit ones in ".lnk" without it.
bool IsShortcutOfBitness(std::wstring_view name, bool is64)
{
    if (platform::EndsWithNoCase(name, L"(64).lnk"))
        return is64;
    return !is64 && platform::EndsWithNoCase(name, L".lnk");
}

// The tool's program and, for a tool that has them, its own arguments:
// "PresetTool.exe" and "/action:CopyPresetsUI".
std::wstring_view ProgramOf(const ToolShortcut& row) { return row.targetName.substr(0, row.targetName.find(L' ')); }

std::wstring_view ArgumentsOf(const ToolShortcut& row)
{
    const size_t blank = row.targetName.find(L' ');
    return blank == std::wstring_view::npos ? std::wstring_view() : row.targetName.substr(blank + 1);
}

// True when `target` starts the tool `row`: its program is the tool's file,
// with the tool's own arguments where it has any, or, for a tool without
// arguments of its own, with any arguments (a shortcut of the tool made with
// arguments of one's own is the tool's all the same). A shortcut of another
// program whose arguments name the tool ("backup.exe /source
// ...\English\archiveadmin.exe") is never the tool's.
bool IsShortcutOfTool(const ToolShortcut& row, const LinkTargetParts& target)
{
    if (!platform::EqualsNoCase(platform::NameOf(target.path), ProgramOf(row)))
        return false;
    const std::wstring_view arguments = ArgumentsOf(row);
    return arguments.empty() || platform::EqualsNoCase(target.arguments, arguments);
}

// True when `folder` (ending in "\") is one of the 13 languages' install
// folders: ...\English\, ...\German\ and so on.
bool IsLanguageFolder(const std::wstring& folder)
{
    if (folder.size() <= platform::RootLength(folder))
        return false;
    const std::wstring name = platform::NameOf(folder.substr(0, folder.size() - 1));
    return std::any_of(LanguageTable.begin(), LanguageTable.end(), [&](const LanguageEntry& language) {
        return platform::EqualsNoCase(name, language.installFolder);
    });
}

// Why the shortcut of the tool `row` that starts `target` is no shortcut of
// the tool's language builds, or the empty text when it is one. A tool built
// once per language is the product's own only in one of the languages'
// install folders; one started from any other (a backup or beta copy beside
// them, a drive's root) is somebody's own and stays as it is.
std::wstring WhyNoLanguageBuild(const ToolShortcut& row, const LinkTargetParts& target)
{
    if (row.exeName.empty())
        return {};
    const std::wstring folder = platform::FolderOf(target.path);
    if (IsLanguageFolder(folder))
        return {};
    return L"starts " + platform::NameOf(target.path) + L" from " + folder +
           L", which is none of the languages' install folders";
}

// True when `target` starts the product's own copy of the tool `row`. For a
// tool built once per language, every shortcut of a language build does
// (WhyNoLanguageBuild); for one built once, a shortcut that starts it from
// the installation's root, the folder that holds the languages' install
// folders, where the product puts it, and not from a copy elsewhere.
bool IsProductsOwn(const ToolShortcut& row, const LinkTargetParts& target)
{
    if (!row.exeName.empty())
        return true;
    const std::wstring folder = platform::FolderOf(target.path);
    return std::any_of(LanguageTable.begin(), LanguageTable.end(), [&](const LanguageEntry& language) {
        const DWORD attributes = GetFileAttributesW((folder + std::wstring(language.installFolder)).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    });
}

// The path of the language's build of the tool `row` for a shortcut that
// starts `target` from a language's install folder: that folder, e.g.
// ...\English, replaced by the language's install folder beside it:
// ...\German\archiveadmin.exe.
std::wstring LanguageBuildOf(const ToolShortcut& row, const LinkTargetParts& target, const LanguageEntry& language)
{
    const std::wstring folder = platform::FolderOf(target.path);
    return platform::FolderOf(folder.substr(0, folder.size() - 1)) + std::wstring(language.installFolder) + L'\\' +
           std::wstring(row.exeName);
}

// What a shortcut of `row` starting `target` starts after the run: the
// language's build where the tool has one per language and it is there. Two
// shortcuts that start the same after the run start the tool from the install
// folders of one installation, or, for a tool built once, the same file.
std::wstring TargetAfterRun(const ToolShortcut& row, const LinkTargetParts& target, const LanguageEntry& language)
{
    if (row.exeName.empty())
        return target.path;
    const std::wstring build = LanguageBuildOf(row, target, language);
    return platform::IsExistingFile(build) ? build : target.path;
}

} // namespace

void CParloxDlg::RelabelToolShortcuts(RunPlan& plan, std::wstring folder, const ToolShortcut& tool, bool is64,
                                      const LanguageEntry& language)
{
    folder = platform::WithTrailingBackslash(std::move(folder));

    // The shortcuts of the tool and bitness that the run may change, in the
    // listing's order.
    using Found = RunPlan::Shortcut;
    std::vector<Found> found = plan.Shortcuts(
        folder, [&](const std::wstring& name) { return IsShortcutOfBitness(name, is64); },
        [&](const LinkReading& reading) { return IsShortcutOfTool(tool, reading.target); });
    // Only shortcuts of the language builds are relabelled: one of the tool
    // in any other folder is neither kept in their place nor a copy.
    std::erase_if(found, [&](const Found& f) {
        const std::wstring why = WhyNoLanguageBuild(tool, f.reading.target);
        if (!why.empty())
            plan.LeaveAlone(folder + f.entry.name, why);
        return !why.empty();
    });
    if (found.empty())
        return;

    const std::wstring caption = LinkName(platform::LoadText(nullptr, CaptionId(tool.captionBlock, language)), is64);
    KeepOneRemoveCopies(
        plan, folder, found,
        {.captionName = caption,
         .isProductsOwn = [&](const LinkReading& reading) { return IsProductsOwn(tool, reading.target); },
         .targetAfterRun = [&](const LinkReading& reading) { return TargetAfterRun(tool, reading.target, language); },
         .applyLanguage =
             [&](const std::wstring& linkPath, const LinkReading& reading) {
                 ApplyToolLanguage(plan, linkPath, tool, reading.target, language, caption);
             },
         .retarget =
             [&](const std::wstring& linkPath, const LinkReading& reading) {
                 RetargetToLanguage(plan, linkPath, tool, reading.target, language);
             }});
}

void CParloxDlg::ApplyToolLanguage(RunPlan& plan, const std::wstring& linkPath, const ToolShortcut& tool,
                                   const LinkTargetParts& linkTarget, const LanguageEntry& language,
                                   const std::wstring& captionName)
{
    RetargetToLanguage(plan, linkPath, tool, linkTarget, language);
    // The caption follows the language whether or not a build was found.
    plan.Rename(linkPath, captionName);
}

void CParloxDlg::RetargetToLanguage(RunPlan& plan, const std::wstring& linkPath, const ToolShortcut& row,
                                    const LinkTargetParts& linkTarget, const LanguageEntry& language)
{
    // The pass took only shortcuts of the language builds (WhyNoLanguageBuild).
    if (row.exeName.empty())
        return;
    plan.Retarget(linkPath, linkTarget.path, LanguageBuildOf(row, linkTarget, language));
}
