#pragma once
// The rule both shortcut passes follow where a folder holds several
// shortcuts of one tool and bitness, or of one edition: one of them is kept
// and bears the caption, and every plain copy of it goes.

#include "run/RunPlan.h"
#include "shortcuts/LinkFile.h"

#include <functional>
#include <string>
#include <vector>

// What a pass knows of its shortcuts and how it changes them.
struct KeepOneRule {
    // The name the kept shortcut bears after the run.
    std::wstring captionName;
    // True where the shortcut starts the product's own copy of the tool;
    // none: every shortcut does.
    std::function<bool(const LinkReading&)> isProductsOwn;
    // What the shortcut starts once the run has pointed it at the language.
    std::function<std::wstring(const LinkReading&)> targetAfterRun;
    // Points the kept shortcut at the language and gives it the caption.
    std::function<void(const std::wstring& linkPath, const LinkReading&)> applyLanguage;
    // Points a shortcut that keeps its own name at the language.
    std::function<void(const std::wstring& linkPath, const LinkReading&)> retarget;
};

// Of `found`, the shortcuts of one tool and bitness or of one edition in
// `folder` (ending in "\"), in the listing's order and at least one: the one
// that bears the caption already is kept, else the first of the product's
// own, else the first, and the language applied to it. Every other one that
// is a plain copy of it is what a repair of TessaroCAD or an earlier run
// left, and goes once the kept one is in place; one made on purpose (other
// arguments, say) keeps its name and is pointed at the language. A plain
// copy starts the same program as the kept one once the run has pointed both
// at the language, and its file is the same in everything else it holds:
// after the run it would be the kept shortcut under another name.
void KeepOneRemoveCopies(RunPlan& plan, const std::wstring& folder, const std::vector<RunPlan::Shortcut>& found,
                         const KeepOneRule& rule);
