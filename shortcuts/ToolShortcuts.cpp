// The tool shortcut pass: in one folder, every shortcut of one bitness that
// starts a given tool starts the chosen language's build, for tools built once
// per language; one of them bears the tool's caption in that language, and
// its plain copies go.

#include "platform/FolderEntries.h"
#include "platform/Paths.h"
#include "platform/Text.h"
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

// True when `target` starts the tool `row`: its target text ends in the row's
// target name after its last backslash, or, for a tool the row names without
// arguments, its path does, whatever arguments it passes (a shortcut of the
// tool made with arguments of one's own is the tool's all the same).
bool IsShortcutOfTool(const ToolShortcut& row, const LinkTargetParts& target)
{
    if (platform::EqualsNoCase(platform::NameOf(LinkTargetText(target)), row.targetName))
        return true;
    const bool rowHasArguments = row.targetName.find(L' ') != std::wstring_view::npos;
    return !rowHasArguments && platform::EqualsNoCase(platform::NameOf(target.path), row.targetName);
}

// The path of the language's build of the tool `row` for a shortcut that
// starts `target`: its folder, e.g. ...\\English, replaced by the language's
// install folder beside it: ...\\German\\archiveadmin.exe. Empty, with `why`,
// where the shortcut has no such build.
std::wstring LanguageBuildOf(const ToolShortcut& row, const LinkTargetParts& target, const LanguageEntry& language,
                             std::wstring& why)
{
    // Made from the path alone, and only when the path is the tool itself
    // with the tool's own arguments where it has any: a shortcut to another
    // program whose arguments end in the tool's name
    // ("run.exe Tools\\English\\archiveadmin.exe") matches the tool's target text
    // but must go on starting that program.
    const std::wstring_view toolArguments = row.targetName.substr(row.exeName.size());
    const bool startsTheTool =
        platform::EqualsNoCase(platform::NameOf(target.path), row.exeName) &&
        (toolArguments.empty() || platform::EqualsNoCase(target.arguments, toolArguments.substr(1)));
    const std::wstring folder = platform::FolderOf(target.path);
    if (!startsTheTool) {
        why = LinkTargetText(target) + L" names the tool in its arguments only";
        return {};
    }
    if (folder.size() <= platform::RootLength(folder)) {
        // A tool right on a drive's root has no language folder to replace.
        why = target.path + L" has no language folder";
        return {};
    }
    return platform::FolderOf(folder.substr(0, folder.size() - 1)) + std::wstring(language.installFolder) + L'\\' +
           std::wstring(row.exeName);
}

// What a shortcut of `row` starting `target` starts after the run: the
// language's build where the tool has one per language and it is there.
std::wstring TargetAfterRun(const ToolShortcut& row, const LinkTargetParts& target, const LanguageEntry& language)
{
    if (row.exeName.empty())
        return target.path;
    std::wstring why;
    const std::wstring build = LanguageBuildOf(row, target, language, why);
    return !build.empty() && IsExistingFile(build) ? build : target.path;
}

// True when `copy` is a plain copy of the shortcut `kept` of the tool `row`:
// the same arguments and other properties, and, once the run has pointed
// both at the language's build, the same program. Only its name and the
// language of the build it starts tell it apart: after the run it would be
// the kept shortcut under another name.
bool IsPlainCopy(const ToolShortcut& row, const LinkReading& kept, const LinkReading& copy,
                 const LanguageEntry& language)
{
    return copy.details == kept.details && copy.target.arguments == kept.target.arguments &&
           platform::EqualsNoCase(TargetAfterRun(row, copy.target, language),
                                  TargetAfterRun(row, kept.target, language));
}

} // namespace

void CParloxDlg::RelabelToolShortcuts(RunPlan& plan, std::wstring folder, const std::wstring& tool, bool is64,
                                      const std::wstring& code)
{
    folder = platform::WithTrailingBackslash(std::move(folder));
    const LanguageEntry* language = FindLanguage(code);
    const ToolShortcut* row = FindTool(tool);
    if (language == nullptr || row == nullptr)
        return;

    // The shortcuts of the tool and bitness that the run may change, in the
    // listing's order.
    using Found = RunPlan::Shortcut;
    const std::vector<Found> found = plan.Shortcuts(
        folder, [&](const std::wstring& name) { return IsShortcutOfBitness(name, is64); },
        [&](const LinkReading& reading) { return IsShortcutOfTool(*row, reading.target); });
    if (found.empty())
        return;

    // The shortcut that bears the caption already is the one kept, else the
    // first; every other one that is a plain copy of it is what a repair of
    // TessaroCAD or an earlier run left, and goes once the kept one is in
    // place. One made on purpose (other arguments, say) keeps its name.
    const std::wstring caption = LinkName(platform::LoadText(nullptr, CaptionId(row->captionBlock, *language)), is64);
    const auto kept = std::find_if(found.begin(), found.end(),
                                   [&](const Found& f) { return platform::EqualsNoCase(f.entry.name, caption); });
    const Found& keeper = kept == found.end() ? found.front() : *kept;
    const size_t keeperShortcut = plan.ShortcutAt(folder + keeper.entry.name);
    const LinkTargetParts target = keeper.reading.target;
    ApplyToolLanguage(plan, folder + keeper.entry.name, tool, is64, target, code);
    for (const Found& other : found) {
        if (&other == &keeper)
            continue;
        const std::wstring linkPath = folder + other.entry.name;
        if (IsPlainCopy(*row, keeper.reading, other.reading, *language)) {
            plan.RemoveCopy(linkPath, other.entry, other.reading, keeperShortcut);
        } else {
            std::wstring note = L"kept under its own name: " + linkPath;
            note += L": made otherwise than " + caption;
            plan.Note(std::move(note));
            RetargetToLanguage(plan, linkPath, *row, other.reading.target, *language);
        }
    }
}

void CParloxDlg::ApplyToolLanguage(RunPlan& plan, const std::wstring& linkPath, const std::wstring& tool, bool is64,
                                   const LinkTargetParts& linkTarget, const std::wstring& code)
{
    const LanguageEntry* language = FindLanguage(code);
    const ToolShortcut* row = FindTool(tool);
    if (language == nullptr || row == nullptr)
        return;
    RetargetToLanguage(plan, linkPath, *row, linkTarget, *language);
    // The caption follows the language whether or not a build was found.
    plan.Rename(linkPath, LinkName(platform::LoadText(nullptr, CaptionId(row->captionBlock, *language)), is64));
}

void CParloxDlg::RetargetToLanguage(RunPlan& plan, const std::wstring& linkPath, const ToolShortcut& row,
                                    const LinkTargetParts& linkTarget, const LanguageEntry& language)
{
    if (row.exeName.empty())
        return;
    std::wstring why;
    const std::wstring build = LanguageBuildOf(row, linkTarget, language, why);
    if (build.empty())
        plan.Note(L"not re-targeted: " + linkPath + L": " + why);
    else
        plan.Retarget(linkPath, linkTarget.path, build);
}
