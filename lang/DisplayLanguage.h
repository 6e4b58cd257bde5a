#pragma once
// The display language a machine gives its users, for "auto": what Windows
// shows on the welcome screen and to new users, not the language it was
// installed in. Fleets are often imaged in one language with language packs
// added and the display language set per machine, so the install language
// alone would give that image's language everywhere.

#include <string>
#include <vector>

struct DisplayLanguage {
    // The language's name as Windows keeps it ("de-AT", "zh-Hant-HK").
    std::wstring name;
    // Where it was found, for the log.
    std::wstring source;
    // The settings looked at before it that held no language to take, each
    // with the reason, for the log.
    std::vector<std::wstring> passedOver;
};

// The first of, in this order:
//  1. the machine policy that sets the display language for every user
//     ("Restricts the UI languages Windows uses for all logged users":
//     HKLM\Software\Policies\Microsoft\MUI\Settings, PreferredUILanguages);
//  2. the display language copied to the welcome screen and system accounts
//     (HKEY_USERS\.DEFAULT\Control Panel\Desktop, PreferredUILanguages), which
//     is what Settings and Copy-UserInternationalSettingsToSystem write along
//     with the new users' default;
//  3. the system preferred UI languages (GetSystemPreferredUILanguages),
//     which Windows itself falls back from to
//  4. the install language (GetSystemDefaultUILanguage).
// A language from 1 or 2 is taken only when its language pack is installed
// (Windows enumerates it as a UI language): without one, Windows shows
// another language whatever the setting says.
DisplayLanguage FindDisplayLanguage();
