// The three operations on one shortcut file: reading its target, pointing it
// elsewhere and renaming it. Every case works on real shortcut files made by
// the shell's shortcut object in a fresh folder of this test program. The
// whole-file replace under the re-target, its temporary files and the removal
// of a file as listed are the platform layer's (tests/platform).

#include "FolderTest.h"
#include "shortcuts/LinkFile.h"

#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Microsoft::WRL::ComPtr;

const std::wstring Untouched = L"<untouched>";
const std::wstring ArchiveAdmin = L"C:\\Apps\\Veltrano\\TessaroCAD\\English\\archiveadmin.exe";
const std::wstring PresetTool = L"C:\\Program Files\\Veltrano\\TessaroCAD\\English\\PresetTool.exe";

using fixture::ToUtf8;

// The properties the shortcut object keeps beside target and arguments.
struct Extras {
    std::wstring iconPath;
    int iconIndex = 0;
    WORD hotkey = 0;
    int showCommand = SW_SHOWNORMAL;
    bool operator==(const Extras&) const = default;
};

void SetExtras(const std::wstring& linkPath, const Extras& extras)
{
    ComPtr<IShellLinkW> link;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)));
    ComPtr<IPersistFile> file;
    ASSERT_HRESULT_SUCCEEDED(link.As(&file));
    ASSERT_HRESULT_SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ));
    ASSERT_HRESULT_SUCCEEDED(link->SetIconLocation(extras.iconPath.c_str(), extras.iconIndex));
    ASSERT_HRESULT_SUCCEEDED(link->SetHotkey(extras.hotkey));
    ASSERT_HRESULT_SUCCEEDED(link->SetShowCmd(extras.showCommand));
    ASSERT_HRESULT_SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
}

Extras GetExtras(const std::wstring& linkPath)
{
    Extras extras;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
        FAILED(link.As(&file)) || FAILED(file->Load(linkPath.c_str(), STGM_READ)))
        return extras;
    wchar_t icon[MAX_PATH] = L"";
    link->GetIconLocation(icon, MAX_PATH, &extras.iconIndex);
    extras.iconPath = icon;
    link->GetHotkey(&extras.hotkey);
    link->GetShowCmd(&extras.showCommand);
    return extras;
}

// A shortcut to a shell folder given by its CSIDL, through its item list.
void MakeFolderShortcut(const std::wstring& linkPath, int csidl)
{
    PIDLIST_ABSOLUTE item = nullptr;
    ASSERT_HRESULT_SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &item));
    ComPtr<IShellLinkW> link;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)));
    ASSERT_HRESULT_SUCCEEDED(link->SetIDList(item));
    CoTaskMemFree(item);
    ComPtr<IPersistFile> file;
    ASSERT_HRESULT_SUCCEEDED(link.As(&file));
    ASSERT_HRESULT_SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
}

// A real shortcut whose first item's size runs past its item list. Wine's
// parser reads beyond the list and crashes the program that loads it.
void MakeShortcutWithItemPastItsList(const std::wstring& path)
{
    fixture::MakeShortcut(path, ArchiveAdmin);
    std::string bytes = fixture::ReadFile(path);
    bytes[0x4E] = '\xF0'; // the item list begins at 0x4C with its size
    bytes[0x4F] = '\x7F';
    fixture::WriteFile(path, bytes);
}

class LinkFile : public FolderTest {};

// --- ReadLink ------------------------------------------------------------------

TEST_F(LinkFile, ReadGivesPathAndArgumentsWhole)
{
    const std::wstring longArguments = L"/files:" + std::wstring(3000, L'x');
    const std::wstring longestPath = fixture::PathOfLength(MAX_PATH - 1, L"English\\archiveadmin.exe");
    const struct {
        std::wstring path;
        std::wstring arguments;
        std::wstring text; // LinkTargetText
    } cases[] = {
        {ArchiveAdmin, L"", ArchiveAdmin},
        {PresetTool, L"/action:CopyPresetsUI", PresetTool + L" /action:CopyPresetsUI"},
        // A path with blanks and an argument in quotes stay as they are.
        {PresetTool, L"\"C:\\My Drawings\\plan.tcd\" /ro", PresetTool + L" \"C:\\My Drawings\\plan.tcd\" /ro"},
        {ArchiveAdmin, L"  -x  ", ArchiveAdmin + L"   -x  "},
        {ArchiveAdmin, longArguments, ArchiveAdmin + L" " + longArguments},
        // The longest path a shortcut holds whole.
        {longestPath, L"", longestPath},
    };
    ASSERT_EQ(longestPath.size(), size_t{MAX_PATH - 1});
    for (const auto& c : cases) {
        const std::wstring link = Folder() + L"Tool.lnk";
        fixture::MakeShortcut(link, c.path, c.arguments);
        const LinkReading reading = ReadLink(link);
        EXPECT_EQ(reading.result, S_OK) << ToUtf8(c.text);
        EXPECT_EQ(reading.target.path, c.path);
        EXPECT_EQ(reading.target.arguments, c.arguments);
        EXPECT_EQ(LinkTargetText(reading.target), c.text);
        EXPECT_EQ(reading.names, 1u);
    }
}

// What is no shortcut, or a damaged one, is neither read nor written.
TEST_F(LinkFile, AnythingButAWholeShortcutIsNeitherReadNorRetargeted)
{
    const struct {
        const char* what;
        void (*make)(const std::wstring& path);
    } cases[] = {
        {"a text file named like a shortcut",
         [](const std::wstring& p) { fixture::WriteFile(p, "not a shortcut\r\n"); }},
        {"an empty file", [](const std::wstring& p) { fixture::WriteFile(p, ""); }},
        {"the first half of a shortcut",
         [](const std::wstring& p) {
             fixture::MakeShortcut(p, ArchiveAdmin, L"/x", L"Manage the drawing archive");
             const std::string bytes = fixture::ReadFile(p);
             fixture::WriteFile(p, bytes.substr(0, bytes.size() / 2));
         }},
        {"a shortcut whose first item runs past its item list", MakeShortcutWithItemPastItsList},
        {"a folder named like a shortcut", [](const std::wstring& p) { fixture::MakeFolder(p); }},
        {"a missing file", [](const std::wstring&) {}},
        {"a shortcut without a target path", [](const std::wstring& p) { fixture::MakeShortcut(p, L"", L"/x"); }},
        {"a shortcut to a shell folder that is no file",
         [](const std::wstring& p) { MakeFolderShortcut(p, CSIDL_DRIVES); }},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        const std::wstring link = folder + L"Archive Admin.lnk";
        c.make(link);
        const auto before = fixture::FolderContents(folder);
        EXPECT_NE(ReadLink(link).result, S_OK) << c.what;
        EXPECT_NE(RetargetLink(link, ArchiveAdmin), S_OK) << c.what;
        EXPECT_EQ(fixture::FolderContents(folder), before) << c.what;
    }
}

// Wine's shortcut object keeps no path of MAX_PATH characters or more: it
// answers S_OK to SetPath, Save, Load and GetPath alike and hands back an
// empty path. Reading such a shortcut must give the whole path or fail, and
// a new path the shell cannot hold whole must not be saved (the shortcut
// would start nothing).
TEST_F(LinkFile, APathTooLongForTheShellIsNeverReadOrSavedCut)
{
    for (const size_t length : {size_t{MAX_PATH}, size_t{MAX_PATH + 1}, size_t{300}}) {
        for (const std::wstring arguments : {L"", L"/action:CopyPresetsUI"}) {
            const std::wstring longPath = fixture::PathOfLength(length, L"English\\PresetTool.exe");
            ASSERT_EQ(longPath.size(), length);
            const std::string what = "length " + std::to_string(length) + " " + ToUtf8(arguments);

            const std::wstring folder = Folder();
            const std::wstring link = folder + L"Long.lnk";
            fixture::MakeShortcut(link, longPath, arguments);
            const LinkReading reading = ReadLink(link);
            if (reading.result == S_OK) {
                EXPECT_EQ(reading.target.path, longPath) << what;
            }

            fixture::MakeShortcut(link, PresetTool, arguments, L"Presets");
            const auto before = fixture::FolderContents(folder);
            if (RetargetLink(link, longPath) == S_OK) {
                EXPECT_EQ(fixture::ReadShortcut(link)->path, longPath) << what;
                EXPECT_EQ(fixture::ReadShortcut(link)->arguments, arguments) << what;
            } else {
                EXPECT_EQ(fixture::FolderContents(folder), before) << what;
            }
        }
    }
    // The longest path the shell holds is taken.
    const std::wstring link = Folder() + L"Preset Management.lnk";
    fixture::MakeShortcut(link, PresetTool, L"/action:CopyPresetsUI");
    const std::wstring longest = fixture::PathOfLength(MAX_PATH - 1, L"Portuguese\\PresetTool.exe");
    EXPECT_EQ(RetargetLink(link, longest), S_OK);
    EXPECT_EQ(fixture::ReadShortcut(link)->path, longest);
}

TEST_F(LinkFile, ReadCountsTheNamesOfTheFile)
{
    const std::wstring folder = Folder();
    fixture::MakeShortcut(folder + L"Archive Admin.lnk", ArchiveAdmin);
    ASSERT_TRUE(CreateHardLinkW((folder + L"elsewhere.lnk").c_str(), (folder + L"Archive Admin.lnk").c_str(), nullptr));
    EXPECT_EQ(ReadLink(folder + L"Archive Admin.lnk").names, 2u);
}

// --- RetargetLink --------------------------------------------------------------

TEST_F(LinkFile, RetargetChangesThePathOnlyAndKeepsEveryOtherProperty)
{
    const std::wstring german = L"C:\\Apps\\Veltrano\\TessaroCAD\\German\\archiveadmin.exe";
    const struct {
        std::wstring arguments;
        std::wstring description;
        std::wstring workingFolder;
        Extras extras;
        DWORD attributes;
    } cases[] = {
        {L"", L"", L"", {}, FILE_ATTRIBUTE_ARCHIVE},
        {L"/action:CopyPresetsUI",
         L"Manage the drawing archive",
         L"C:\\Apps\\Veltrano\\TessaroCAD\\English",
         {L"C:\\Apps\\Veltrano\\TessaroCAD\\tessaro.ico", 3, MAKEWORD('A', HOTKEYF_CONTROL | HOTKEYF_ALT),
          SW_SHOWMAXIMIZED},
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {L"/log:C:\\Logs\\admin.txt \"two words\"",
         L"\u30a2\u30fc\u30ab\u30a4\u30d6",
         L"D:\\Work",
         {L"C:\\icons.dll", 0, 0, SW_SHOWMINNOACTIVE},
         FILE_ATTRIBUTE_NORMAL},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        const std::wstring link = folder + L"Archive Admin.lnk";
        fixture::MakeShortcut(link, ArchiveAdmin, c.arguments, c.description, c.workingFolder);
        SetExtras(link, c.extras);
        // Wine keeps no show command in the file; the rest it keeps.
        const Extras extras = GetExtras(link);
        ASSERT_EQ(extras.iconPath, c.extras.iconPath);
        ASSERT_EQ(extras.iconIndex, c.extras.iconIndex);
        ASSERT_EQ(extras.hotkey, c.extras.hotkey);
        ASSERT_TRUE(SetFileAttributesW(link.c_str(), c.attributes));
        const DWORD attributes = GetFileAttributesW(link.c_str());
        const FILETIME created = fixture::CreationTime(link);
        Sleep(20);

        EXPECT_EQ(RetargetLink(link, german), S_OK);

        const auto read = fixture::ReadShortcut(link);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->path, german);
        EXPECT_EQ(read->arguments, c.arguments);
        EXPECT_EQ(read->description, c.description);
        EXPECT_EQ(read->workingFolder, c.workingFolder);
        EXPECT_EQ(GetExtras(link), extras) << ToUtf8(c.arguments);
        // The shortcut is the same file to whoever looks at it: its
        // attributes and creation time stay (Wine shows a creation time that
        // follows the last write, so there only the attributes can be seen
        // to stay), and no temporary file is left.
        EXPECT_EQ(GetFileAttributesW(link.c_str()), attributes) << ToUtf8(c.arguments);
        if (fixture::CreationTimeStays()) {
            const FILETIME createdAfter = fixture::CreationTime(link);
            EXPECT_EQ(CompareFileTime(&created, &createdAfter), 0) << ToUtf8(c.arguments);
        }
        EXPECT_EQ(fixture::ListFolder(folder), std::vector<std::wstring>{L"Archive Admin.lnk"});
    }
}

// --- RenameLinkTo --------------------------------------------------------------

TEST_F(LinkFile, RenameGivesTheCaptionAndTheBitnessEndingButNeverReplaces)
{
    enum Kind { Shortcut, Text, SubFolder };
    struct Entry {
        const wchar_t* name;
        Kind kind;
    };
    const struct {
        const char* what;
        std::vector<Entry> entries;
        const wchar_t* renamed;
        bool is64;
        std::wstring caption;
        std::vector<std::wstring> expected; // names afterwards; "renamed" keeps its bytes
    } cases[] = {
        {"64-bit",
         {{L"Archive Admin (64).lnk", Shortcut}},
         L"Archive Admin (64).lnk",
         true,
         L"Archivverwaltung",
         {L"Archivverwaltung (64).lnk"}},
        {"32-bit",
         {{L"Archive Admin.lnk", Shortcut}},
         L"Archive Admin.lnk",
         false,
         L"Archivverwaltung",
         {L"Archivverwaltung.lnk"}},
        {"a name without the blank gets one",
         {{L"Archive Admin(64).LNK", Shortcut}},
         L"Archive Admin(64).LNK",
         true,
         L"Spr\u00e1va archivu",
         {L"Spr\u00e1va archivu (64).lnk"}},
        {"captions in any script",
         {{L"Station Setup.lnk", Shortcut}},
         L"Station Setup.lnk",
         false,
         L"\u30b9\u30c6\u30fc\u30b7\u30e7\u30f3\u306e\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7",
         {L"\u30b9\u30c6\u30fc\u30b7\u30e7\u30f3\u306e\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7.lnk"}},
        {"the same name",
         {{L"Station Setup (64).lnk", Shortcut}, {L"Station Setup.lnk", Shortcut}},
         L"Station Setup (64).lnk",
         true,
         L"Station Setup",
         {L"Station Setup (64).lnk", L"Station Setup.lnk"}},
        {"a clash with a shortcut",
         {{L"Archive Admin.lnk", Shortcut}, {L"Archivverwaltung.lnk", Shortcut}},
         L"Archive Admin.lnk",
         false,
         L"Archivverwaltung",
         {L"Archive Admin.lnk", L"Archivverwaltung.lnk"}},
        {"a clash differing in case",
         {{L"Archive Admin (64).lnk", Shortcut}, {L"ARCHIVVERWALTUNG (64).LNK", Text}},
         L"Archive Admin (64).lnk",
         true,
         L"Archivverwaltung",
         {L"ARCHIVVERWALTUNG (64).LNK", L"Archive Admin (64).lnk"}},
        {"a clash with a folder",
         {{L"Archive Admin (64).lnk", Shortcut}, {L"Archivverwaltung (64).lnk", SubFolder}},
         L"Archive Admin (64).lnk",
         true,
         L"Archivverwaltung",
         {L"Archive Admin (64).lnk", L"Archivverwaltung (64).lnk"}},
        {"a missing file", {{L"Readme.txt", Text}}, L"Archive Admin.lnk", false, L"Archivverwaltung", {L"Readme.txt"}},
        // A folder put where the shortcut was is never renamed to a caption.
        {"a folder in the shortcut's place",
         {{L"Archive Admin (64).lnk", SubFolder}},
         L"Archive Admin (64).lnk",
         true,
         L"Archivverwaltung",
         {L"Archive Admin (64).lnk"}},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        for (const Entry& e : c.entries) {
            const std::wstring path = folder + e.name;
            if (e.kind == Shortcut)
                fixture::MakeShortcut(path, ArchiveAdmin, e.name); // each one's bytes differ
            else if (e.kind == Text)
                fixture::WriteFile(path, fixture::ToUtf8(e.name));
            else
                fixture::MakeFolder(path);
        }
        auto before = fixture::FolderContents(folder);

        const std::wstring newName = LinkName(c.caption, c.is64);
        RenameLinkTo(folder + c.renamed, newName);

        EXPECT_EQ(fixture::ListFolder(folder), c.expected) << c.what;
        // Nothing but the name changed: the renamed file keeps its bytes and
        // every other entry stays as it was.
        auto after = fixture::FolderContents(folder);
        if (before.count(c.renamed) && after.count(newName) && !before.count(newName)) {
            EXPECT_EQ(after[newName], before[c.renamed]) << c.what;
            after.erase(newName);
            before.erase(c.renamed);
        }
        EXPECT_EQ(after, before) << c.what;
    }
}

} // namespace
