// The edition shortcut pass: edition shortcuts after version 14.0.9 start the
// upgrade tool of the chosen language and end in its caption.

#include "platform/FileEntry.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shortcuts/KeepOne.h"
#include "shortcuts/LinkFile.h"
#include "ui/ParloxDlg.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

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
    return platform::EndsWithNoCase(name, L".lnk") && name.substr(0, EditionPrefix.size()) == EditionPrefix &&
           IsAfterThreshold(name);
}

// The edition of an edition shortcut's name: the name up to its last blank
// ("TessaroCAD Summit 16.0.1").
std::wstring_view EditionOf(std::wstring_view name) { return name.substr(0, name.rfind(L' ')); }

// The upgrade tool of `language` beside the one `path` names. Taken from the
// target path alone: a backslash inside the arguments says nothing about
// where the tool lives.
std::wstring UpgradeToolPath(const std::wstring& path, const LanguageEntry& language)
{
    return platform::FolderOf(path) + L"UpgradeTool_" + std::wstring(language.code) + L".exe";
}

// True when `path` starts one of the languages' upgrade tools
// (UpgradeTool_de.exe). An edition's shortcut starts one; another program
// under an edition's name (its uninstaller, a text beside the upgrade tools)
// is no edition's shortcut.
bool StartsUpgradeTool(const std::wstring& path)
{
    const std::wstring name = platform::NameOf(path);
    return std::any_of(LanguageTable.begin(), LanguageTable.end(), [&](const LanguageEntry& language) {
        return platform::EqualsNoCase(name, L"UpgradeTool_" + std::wstring(language.code) + L".exe");
    });
}

// What an edition shortcut that starts `path` starts after the run: the
// upgrade tool of `language` beside it where that is there. Two shortcuts
// that start the same after the run start an upgrade tool from one folder.
std::wstring TargetAfterRun(const std::wstring& path, const LanguageEntry& language)
{
    const std::wstring tool = UpgradeToolPath(path, language);
    return platform::IsExistingFile(tool) ? tool : path;
}

} // namespace

void CParloxDlg::RelabelEditionShortcuts(RunPlan& plan, std::wstring folder, const LanguageEntry& language)
{
    folder = platform::WithTrailingBackslash(std::move(folder));

    // The edition shortcuts the run may change, edition by edition, each in
    // the listing's order.
    using Found = RunPlan::Shortcut;
    std::vector<std::vector<Found>> editions;
    for (Found& shortcut : plan.Shortcuts(folder, IsEditionShortcut, [](const LinkReading& reading) {
             return StartsUpgradeTool(reading.target.path);
         })) {
        const auto edition = std::find_if(editions.begin(), editions.end(), [&](const std::vector<Found>& e) {
            return platform::EqualsNoCase(EditionOf(e.front().entry.name), EditionOf(shortcut.entry.name));
        });
        if (edition == editions.end())
            editions.push_back({std::move(shortcut)});
        else
            edition->push_back(std::move(shortcut));
    }

    // As for the tools, where every edition shortcut is the product's own:
    // the one with the caption is kept, else the first.
    const std::wstring caption = platform::LoadText(nullptr, CaptionId(UpgradeCaptions, language));
    for (const std::vector<Found>& edition : editions) {
        KeepOneRemoveCopies(
            plan, folder, edition,
            {.captionName = std::wstring(EditionOf(edition.front().entry.name)) + L' ' + caption + L".lnk",
             .isProductsOwn = nullptr, // every edition shortcut is the product's own
             .targetAfterRun =
                 [&](const LinkReading& reading) { return TargetAfterRun(reading.target.path, language); },
             .applyLanguage =
                 [&](const std::wstring& linkPath, const LinkReading& reading) {
                     ApplyUpgradeLanguage(plan, linkPath, reading.target.path, language, caption);
                 },
             .retarget =
                 [&](const std::wstring& linkPath, const LinkReading& reading) {
                     plan.Retarget(linkPath, reading.target.path, UpgradeToolPath(reading.target.path, language));
                 }});
    }
}

void CParloxDlg::ApplyUpgradeLanguage(RunPlan& plan, const std::wstring& linkPath, const std::wstring& targetPath,
                                      const LanguageEntry& language, const std::wstring& caption)
{
    plan.Retarget(linkPath, targetPath, UpgradeToolPath(targetPath, language));

    // Only the word after the last blank of the name changes, whether or not
    // the upgrade tool was found.
    const std::wstring name = platform::NameOf(linkPath);
    plan.Rename(linkPath, name.substr(0, name.rfind(L' ')) + L' ' + caption + L".lnk");
}
