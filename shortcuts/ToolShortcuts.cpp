// The tool shortcut pass: in one folder, the first shortcut of one bitness
// that starts a given tool gets that tool's caption in the chosen language,
// and for tools built once per language, the chosen language's build.

#include "framework/FolderEntries.h"
#include "framework/Text.h"
#include "shortcuts/LinkFile.h"
#include "shortcuts/ToolTable.h"
#include "ui/ParloxDlg.h"

const std::array<ToolShortcut, ToolCount> ToolTable = {{
    {L"archiveadmin.exe", ArchiveAdminCaptions, L"archiveadmin.exe"},
    {L"stationsetup.exe", StationSetupCaptions, L""},
    {L"PresetTool.exe /action:CopyPresetsUI", PresetManagementCaptions, L"PresetTool.exe"},
}};

const ToolShortcut* FindTool(std::wstring_view targetName)
{
    for (const ToolShortcut& tool : ToolTable) {
        if (fx::EqualsNoCase(targetName, tool.targetName))
            return &tool;
    }
    return nullptr;
}

namespace {

// The text after the last backslash, or all of it.
std::wstring_view AfterLastBackslash(std::wstring_view text)
{
    const size_t slash = text.rfind(L'\\');
    return slash == std::wstring_view::npos ? text : text.substr(slash + 1);
}

// The text before the last backslash, or the empty text.
std::wstring_view BeforeLastBackslash(std::wstring_view text)
{
    const size_t slash = text.rfind(L'\\');
    return slash == std::wstring_view::npos ? std::wstring_view() : text.substr(0, slash);
}

// How much of `path` names the drive or share it is on: 2 for "C:", the
// length of "\\server\share" for a share, 0 for anything else.
size_t RootLength(std::wstring_view path)
{
    if (path.size() >= 2 && path[1] == L':')
        return 2;
    if (!path.starts_with(L"\\\\"))
        return 0;
    const size_t share = path.find(L'\\', 2);
    const size_t end = share == std::wstring_view::npos ? share : path.find(L'\\', share + 1);
    return end == std::wstring_view::npos ? path.size() : end;
}

// 64-bit shortcuts end in "(64).lnk"; 32-bit ones in ".lnk" without it.
bool IsShortcutOfBitness(std::wstring_view name, bool is64)
{
    if (fx::EndsWithNoCase(name, L"(64).lnk"))
        return is64;
    return !is64 && fx::EndsWithNoCase(name, L".lnk");
}

} // namespace

void CParloxDlg::RelabelToolShortcuts(RelabelPlan& plan, std::wstring folder, const std::wstring& tool, bool is64,
                                      const std::wstring& code)
{
    folder = fx::WithTrailingBackslash(std::move(folder));
    std::wstring first; // the shortcut of the tool that the pass took
    for (const RelabelPlan::Entry& entry : plan.Entries(folder)) {
        if (!fx::IsPlainFile(entry.attributes) || !IsShortcutOfBitness(entry.name, is64))
            continue;
        // The steps rename entries in place; the pass keeps its own copies.
        const std::wstring name = entry.name;
        const std::wstring linkPath = folder + name;
        const LinkReading& reading = plan.Read(linkPath);
        if (reading.result != S_OK || !fx::EqualsNoCase(AfterLastBackslash(LinkTargetText(reading.target)), tool))
            continue;
        // Only the first shortcut of the tool is changed, whatever comes of it;
        // the others are told.
        if (!first.empty()) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): one line of the log
            plan.Note(L"left alone: " + linkPath + L": another shortcut of this tool came first: " + first);
            continue;
        }
        // Rewriting a file with other names would change it where Parlox
        // has no business (a hard link elsewhere on the disk).
        if (reading.names > 1) {
            plan.Note(L"left alone: " + linkPath + L" has other names (hard links)");
            continue;
        }
        first = name;
        const LinkTargetParts target = reading.target;
        ApplyToolLanguage(plan, linkPath, tool, is64, target, code);
    }
}

void CParloxDlg::ApplyToolLanguage(RelabelPlan& plan, const std::wstring& linkPath, const std::wstring& tool,
                                   bool is64, const LinkTargetParts& linkTarget, const std::wstring& code)
{
    const LanguageEntry* language = FindLanguage(code);
    const ToolShortcut* row = FindTool(tool);
    if (language == nullptr || row == nullptr)
        return;

    if (!row->exeName.empty()) {
        // The new path is made from the path alone, and only when the path
        // is the tool itself with the tool's own arguments: a shortcut to
        // another program whose arguments end in the tool's name
        // ("run.exe Tools\English\archiveadmin.exe") matches the tool's
        // target text but must go on starting that program.
        const std::wstring_view toolArguments = row->targetName.substr(row->exeName.size());
        const bool startsTheTool =
            fx::EqualsNoCase(AfterLastBackslash(linkTarget.path), row->exeName) &&
            fx::EqualsNoCase(linkTarget.arguments, toolArguments.substr(toolArguments.empty() ? 0 : 1));
        // The tool's folder today, e.g. ...\English, becomes the language's
        // install folder beside it: ...\German\archiveadmin.exe.
        const std::wstring_view base = BeforeLastBackslash(linkTarget.path);
        const size_t rootEnd = base.rfind(L'\\');
        if (!startsTheTool) {
            plan.Note(L"not re-targeted: " + linkPath + L": " + LinkTargetText(linkTarget) +
                      L" names the tool in its arguments only");
        } else if (rootEnd == std::wstring_view::npos || rootEnd < RootLength(base)) {
            // A tool right on a drive or a share's root has no language
            // folder to replace (the share's name is no such folder).
            plan.Note(L"not re-targeted: " + linkPath + L": " + linkTarget.path + L" has no language folder");
        } else {
            const std::wstring root(base.substr(0, rootEnd + 1));
            plan.Retarget(linkPath, linkTarget.path,
                          root + std::wstring(language->installFolder) + L'\\' + std::wstring(row->exeName));
        }
    }
    // The caption follows the language whether or not the re-target took.
    plan.Rename(linkPath, LinkName(fx::LoadText(nullptr, CaptionId(row->captionBlock, *language)), is64));
}
