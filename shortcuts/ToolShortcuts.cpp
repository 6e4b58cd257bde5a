// The tool shortcut pass: in one folder, the first shortcut of one bitness
// that starts a given tool gets that tool's caption in the chosen language,
// and for tools built once per language, the chosen language's build.

#include "framework/Handles.h"
#include "framework/Text.h"
#include "shortcuts/LinkFile.h"
#include "shortcuts/ToolTable.h"
#include "ui/ParloxDlg.h"

const std::array<ToolShortcut, 3> ToolTable = {{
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

// 64-bit shortcuts end in "(64).lnk"; 32-bit ones in ".lnk" without it.
bool IsShortcutOfBitness(std::wstring_view name, bool is64)
{
    if (fx::EndsWithNoCase(name, L"(64).lnk"))
        return is64;
    return !is64 && fx::EndsWithNoCase(name, L".lnk");
}

} // namespace

void CParloxDlg::RelabelToolShortcuts(std::wstring folder, const std::wstring& tool, bool is64,
                                      const std::wstring& code)
{
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';

    WIN32_FIND_DATAW entry;
    fx::FindHandle search(FindFirstFileW((folder + L'*').c_str(), &entry));
    if (!search)
        return;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L".." || !IsShortcutOfBitness(name, is64))
            continue;
        const std::wstring linkPath = folder + entry.cFileName;
        std::wstring linkTarget;
        if (ReadLinkTarget(linkPath, linkTarget) != S_OK)
            continue;
        if (!fx::EqualsNoCase(AfterLastBackslash(linkTarget), tool))
            continue;
        // Only the first shortcut of the tool is changed, whatever came of it.
        ApplyToolLanguage(linkPath, tool, is64, linkTarget, code);
        return;
    } while (FindNextFileW(search.Get(), &entry));
}

void CParloxDlg::ApplyToolLanguage(const std::wstring& linkPath, const std::wstring& tool, bool is64,
                                   const std::wstring& linkTarget, const std::wstring& code)
{
    const LanguageEntry* language = FindLanguage(code);
    const ToolShortcut* row = FindTool(tool);
    if (language == nullptr || row == nullptr)
        return;

    if (!row->exeName.empty()) {
        // The tool's folder today, e.g. ...\English, becomes the language's
        // install folder beside it: ...\German\archiveadmin.exe.
        const std::wstring_view base = BeforeLastBackslash(linkTarget);
        const size_t rootEnd = base.rfind(L'\\');
        // A tool right under a drive has no language folder to replace, and a
        // path made of the bare language folder would name something under
        // the current folder: such a shortcut keeps its target.
        if (rootEnd != std::wstring_view::npos) {
            const std::wstring root(base.substr(0, rootEnd + 1));
            RetargetLink(linkPath, root + std::wstring(language->installFolder) + L'\\' + std::wstring(row->exeName));
        }
    }
    // The caption follows the language whether or not the re-target took.
    RenameLink(linkPath, is64, fx::LoadText(nullptr, CaptionId(row->captionBlock, *language)));
}
