/*
 * Keeps one shortcut of a group and applies the language to it: the one already named
 * rule.captionName, else the first the rule calls the product's own, else the first listed. Each
 * other shortcut is removed as a copy when it starts the same program and its file matches the
 * keeper's once both point there; otherwise it is noted and retargeted under its own name.
 */
#include "shortcuts/KeepOne.h"

#include "platform/Text.h"

#include <algorithm>

void KeepOneRemoveCopies(RunPlan& plan, const std::wstring& folder, const std::vector<RunPlan::Shortcut>& found,
                         const KeepOneRule& rule)
{
    using Found = RunPlan::Shortcut;
    auto kept = std::find_if(found.begin(), found.end(),
                             [&](const Found& f) { return platform::EqualsNoCase(f.entry.name, rule.captionName); });
    if (kept == found.end() && rule.isProductsOwn)
        kept = std::find_if(found.begin(), found.end(), [&](const Found& f) { return rule.isProductsOwn(f.reading); });
    const Found& keeper = kept == found.end() ? found.front() : *kept;
    const size_t keeperShortcut = plan.ShortcutAt(folder + keeper.entry.name);
    rule.applyLanguage(folder + keeper.entry.name, keeper.reading);
    // A lone shortcut has no copies to weigh, so targetAfterRun is never called for it.
    if (found.size() == 1)
        return;
    const std::wstring keptAfter = rule.targetAfterRun(keeper.reading);
    for (const Found& other : found) {
        // Compared by address: the keeper is an element of found itself.
        if (&other == &keeper)
            continue;
        const std::wstring linkPath = folder + other.entry.name;
        // The same bytes hold the same arguments and other properties too.
        if (platform::EqualsNoCase(rule.targetAfterRun(other.reading), keptAfter) &&
            SameOnceBothStart(keeper.reading, other.reading, keptAfter)) {
            plan.RemoveCopy(linkPath, other.reading, keeperShortcut);
        } else {
            // A shortcut that differs in target or file is kept and only pointed at the language.
            std::wstring note = L"kept under its own name: " + linkPath;
            note += L": made otherwise than " + rule.captionName;
            plan.Note(std::move(note));
            rule.retarget(linkPath, other.reading);
        }
    }
}
