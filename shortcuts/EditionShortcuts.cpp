// The edition shortcut pass: edition shortcuts after version 14.0.9 start the
// upgrade tool of the chosen language and end in its caption.

#include "framework/FolderEntries.h"
#include "framework/Text.h"
#include "shortcuts/LinkFile.h"
#include "ui/ParloxDlg.h"

#include <cstdlib>
#include <tuple>

namespace {

constexpr std::wstring_view EditionPrefix = L"TessaroCAD Summit ";

int ToInt(std::wstring_view text) { return _wtoi(std::wstring(text).c_str()); }

// True when the version after the edition prefix of `name`, up to the first
// blank, is after 14.0.9. A version without a dot, or a name without a blank
// after it, never is.
bool IsAfterThreshold(std::wstring_view name)
{
    const std::wstring_view rest = name.substr(EditionPrefix.size());
    const size_t blank = rest.find(L' ');
    if (blank == std::wstring_view::npos)
        return false;
    const std::wstring_view version = rest.substr(0, blank);
    const size_t dot = version.find(L'.');
    if (dot == std::wstring_view::npos)
        return false;

    const std::wstring_view afterMajor = version.substr(dot + 1);
    const size_t dot2 = afterMajor.find(L'.');
    const std::wstring_view minorText = dot2 == std::wstring_view::npos ? afterMajor : afterMajor.substr(0, dot2);
    const std::wstring_view patchText = dot2 == std::wstring_view::npos ? afterMajor : afterMajor.substr(dot2 + 1);

    const auto triple = std::make_tuple(ToInt(version.substr(0, dot)), ToInt(minorText), ToInt(patchText));
    return triple > std::make_tuple(14, 0, 9);
}

bool IsEditionShortcut(std::wstring_view name)
{
    return fx::EndsWithNoCase(name, L".lnk") &&
           name.substr(0, EditionPrefix.size()) == EditionPrefix && IsAfterThreshold(name);
}

} // namespace

void CParloxDlg::RelabelEditionShortcuts(RelabelPlan& plan, std::wstring folder, const std::wstring& code)
{
    folder = fx::WithTrailingBackslash(std::move(folder));
    for (const RelabelPlan::Entry& entry : plan.Entries(folder)) {
        if (fx::IsPlainFile(entry.attributes) && IsEditionShortcut(entry.name))
            ApplyUpgradeLanguage(plan, folder + entry.name, code);
    }
}

void CParloxDlg::ApplyUpgradeLanguage(RelabelPlan& plan, const std::wstring& linkPath, const std::wstring& code)
{
    const LinkReading& reading = plan.Read(linkPath);
    if (reading.result != S_OK)
        return;
    // Rewriting a file with other names would change it elsewhere too.
    if (reading.names > 1) {
        plan.Note(L"left alone: " + linkPath + L" has other names (hard links)");
        return;
    }
    const LanguageEntry* language = FindLanguage(code);
    if (language == nullptr)
        return;

    // The upgrade tool's folder is taken from the target path alone: a
    // backslash inside the arguments says nothing about where it lives.
    const std::wstring path = reading.target.path;
    const size_t slash = path.rfind(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    plan.Retarget(linkPath, path, folder + L"UpgradeTool_" + std::wstring(language->code) + L".exe");

    // Only the word after the last blank of the name changes, whether or not
    // the re-target took.
    const std::wstring name = linkPath.substr(linkPath.rfind(L'\\') + 1);
    const std::wstring caption = fx::LoadText(nullptr, CaptionId(UpgradeCaptions, *language));
    plan.Rename(linkPath, name.substr(0, name.rfind(L' ')) + L' ' + caption + L".lnk");
}
