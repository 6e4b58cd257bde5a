// The whole-file replace and its temporary files, and the removal of a file
// as it was listed, on plain files of this test program's prefix: nothing
// here knows of shortcuts.

#include "FolderTest.h"
#include "platform/FileEntry.h"
#include "platform/Handles.h"
#include "platform/WholeFile.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixture::ToUtf8;

constexpr ULONGLONG Largest = 1 << 20;

// The file's access list in the platform's text form.
std::wstring AccessList(const std::wstring& path)
{
    PACL dacl = nullptr;
    platform::LocalMemory<PSECURITY_DESCRIPTOR> security;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              security.Receive()) != ERROR_SUCCESS)
        return L"<unreadable>";
    platform::LocalMemory<wchar_t*> text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(security.Get(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, text.Receive(), nullptr))
        return L"<unconvertible>";
    return text.Get();
}

void SetAccessList(const std::wstring& path, const wchar_t* sddl)
{
    platform::LocalMemory<PSECURITY_DESCRIPTOR> security;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, security.Receive(), nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(security.Get(), &present, &dacl, &defaulted));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
}

// Sets the last write of `path` `minutesAgo` minutes before now (a negative
// number: after now).
void SetLastWrite(const std::wstring& path, long long minutesAgo)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const long long ticks =
        static_cast<long long>((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
        minutesAgo * 60 * 10'000'000LL;
    const FILETIME then{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32)};
    const platform::FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &then));
}

platform::FileStamp ListedStamp(const std::wstring& path)
{
    WIN32_FIND_DATAW found{};
    const platform::FindHandle search(FindFirstFileW(path.c_str(), &found));
    EXPECT_TRUE(search) << ToUtf8(path);
    return platform::StampOf(found);
}

class WholeFile : public FolderTest {};

// --- ReplaceWholeFile ------------------------------------------------------------

// The new bytes stand in the old file's place as that same file to whoever
// looks at it: its attributes, creation time and access list stay, and no
// temporary file is left.
TEST_F(WholeFile, ReplaceKeepsAttributesCreationTimeAndAccessList)
{
    const struct {
        DWORD attributes;
        // The list the file is given, or none (it keeps the one it was made
        // with). Each lets everyone change the file, so that it differs from
        // a new file's under Wine too, which keeps of a list what a file
        // mode can hold.
        const wchar_t* accessList;
        std::string bytes;
    } cases[] = {
        {FILE_ATTRIBUTE_ARCHIVE, nullptr, "new bytes"},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, L"D:P(A;;FA;;;BA)(A;;FA;;;WD)",
         std::string(70000, 'x')},
        {FILE_ATTRIBUTE_NORMAL, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)", ""},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        const std::wstring path = folder + L"settings.ini";
        fixture::WriteFile(path, "old bytes of the file");
        const std::wstring made = AccessList(path);
        if (c.accessList != nullptr)
            SetAccessList(path, c.accessList);
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), c.attributes));
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const std::wstring accessList = AccessList(path);
        if (c.accessList != nullptr) {
            ASSERT_NE(accessList, made) << ToUtf8(accessList);
        }
        const FILETIME created = fixture::CreationTime(path);
        platform::WholeFile read;
        ASSERT_EQ(platform::ReadWholeFile(path, Largest, read), S_OK);
        ASSERT_EQ(read.bytes, "old bytes of the file");
        Sleep(20);

        EXPECT_EQ(platform::ReplaceWholeFile(path, c.bytes, read.stamp), S_OK) << c.attributes;

        EXPECT_EQ(fixture::ReadFile(path), c.bytes);
        EXPECT_EQ(GetFileAttributesW(path.c_str()), attributes) << c.attributes;
        EXPECT_EQ(AccessList(path), accessList) << c.attributes;
        if (fixture::CreationTimeStays()) {
            const FILETIME createdAfter = fixture::CreationTime(path);
            EXPECT_EQ(CompareFileTime(&created, &createdAfter), 0) << c.attributes;
        }
        EXPECT_EQ(fixture::ListFolder(folder), std::vector<std::wstring>{L"settings.ini"});
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Only the file that was read is replaced: one that is read-only, has been
// written or replaced since it was read, has become a folder, is gone, or is
// held by another program keeps what it has, and the temporary file goes
// again.
TEST_F(WholeFile, ReplaceLeavesEveryFileButTheOneReadAsItIs)
{
    const struct {
        const char* what;
        void (*after)(const std::wstring& path); // between the reading and the replace
    } cases[] = {
        {"read-only", [](const std::wstring& path) { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); }},
        {"written since", [](const std::wstring& path) { fixture::WriteFile(path, "written by another program"); }},
        {"replaced since by another file of the same size",
         [](const std::wstring& path) {
             const std::wstring other = path + L".new";
             fixture::WriteFile(other, "the other file's bytes.");
             SetLastWrite(other, 60);
             MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
         }},
        {"a folder in its place",
         [](const std::wstring& path) {
             DeleteFileW(path.c_str());
             fixture::MakeFolder(path);
         }},
        {"gone", [](const std::wstring& path) { DeleteFileW(path.c_str()); }},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        const std::wstring path = folder + L"settings.ini";
        fixture::WriteFile(path, "the file as it was read");
        platform::WholeFile read;
        ASSERT_EQ(platform::ReadWholeFile(path, Largest, read), S_OK) << c.what;
        c.after(path);
        const auto before = fixture::FolderContents(folder);

        EXPECT_NE(platform::ReplaceWholeFile(path, "new bytes", read.stamp), S_OK) << c.what;

        EXPECT_EQ(fixture::FolderContents(folder), before) << c.what;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A file that cannot be replaced keeps its bytes, and the temporary file
// goes again.
TEST_F(WholeFile, ReplaceThatCannotSwapLeavesTheFileAndNoTemporaryFile)
{
    const std::wstring folder = Folder();
    const std::wstring path = folder + L"settings.ini";
    fixture::WriteFile(path, "the file as it was read");
    platform::WholeFile read;
    ASSERT_EQ(platform::ReadWholeFile(path, Largest, read), S_OK);
    const auto before = fixture::FolderContents(folder);
    {
        // Another program holds the file open without sharing its deletion.
        const platform::FileHandle held(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_NE(platform::ReplaceWholeFile(path, "new bytes", read.stamp), S_OK);
    }
    EXPECT_EQ(fixture::FolderContents(folder), before);
}

TEST_F(WholeFile, ReadGivesTheBytesTheNamesAndNothingLargerThanAsked)
{
    const std::wstring folder = Folder();
    const std::wstring path = folder + L"settings.ini";
    fixture::WriteFile(path, std::string(100, 'x'));
    ASSERT_TRUE(CreateHardLinkW((folder + L"second name.ini").c_str(), path.c_str(), nullptr));
    platform::WholeFile read;
    ASSERT_EQ(platform::ReadWholeFile(path, 100, read), S_OK);
    EXPECT_EQ(read.bytes, std::string(100, 'x'));
    EXPECT_EQ(read.names, 2u);
    EXPECT_EQ(read.stamp, ListedStamp(path));
    EXPECT_EQ(platform::ReadWholeFile(path, 99, read), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
}

// --- Leftover temporary files ----------------------------------------------------

TEST(Leftovers, LeftoverNamesAreExactlyThoseOfTheTemporaryFiles)
{
    for (const wchar_t* name : {L"~parlox-4711-1.tmp", L"~PARLOX-1-23.TMP", L"~parlox-0-0.tmp"})
        EXPECT_TRUE(platform::IsLeftoverName(name)) << ToUtf8(name);
    for (const wchar_t* name :
         {L"~parlox-4711.tmp", L"~parlox--1.tmp", L"~parlox-1-.tmp", L"~parlox-a-1.tmp", L"~parlox-1-1.tmp.lnk",
          L"parlox-1-1.tmp", L"~parlox-1-1-1.tmp", L"~parlox-.tmp", L"x~parlox-1-1.tmp", L"Archive Admin.lnk"})
        EXPECT_FALSE(platform::IsLeftoverName(name)) << ToUtf8(name);
}

// A temporary file written less than the age ago, or stamped after now, may
// be a run's under way and stays; an older one is a leftover.
TEST_F(WholeFile, ALeftoverYoungerThanTheAgeStays)
{
    const long long age = static_cast<long long>(platform::LeftoverAgeMs / 60000);
    const struct {
        long long minutesAgo;
        bool young;
    } cases[] = {{0, true}, {age - 1, true}, {age + 1, false}, {24 * 60, false}, {-60, true}};
    for (const auto& c : cases) {
        const std::wstring path = Folder() + L"~parlox-4711-1.tmp";
        fixture::WriteFile(path, "half a file");
        SetLastWrite(path, c.minutesAgo);
        EXPECT_EQ(platform::IsYoungLeftover(ListedStamp(path)), c.young) << c.minutesAgo << " minutes ago";
    }
}

// --- RemoveFileAsListed ----------------------------------------------------------

// A removal takes only the plain file that was listed: not one written
// since, not a folder or a second name put in its place, not a read-only one.
TEST_F(WholeFile, RemovalTakesOnlyTheFileAsListed)
{
    const struct {
        const char* what;
        void (*after)(const std::wstring& path); // what happens between the listing and the removal
        bool removed;
    } cases[] = {
        {"as listed", [](const std::wstring&) {}, true},
        {"written since", [](const std::wstring& path) { fixture::WriteFile(path, "another file, longer"); }, false},
        {"a folder in its place",
         [](const std::wstring& path) {
             DeleteFileW(path.c_str());
             fixture::MakeFolder(path);
         },
         false},
        {"read-only", [](const std::wstring& path) { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); },
         false},
        {"a second name",
         [](const std::wstring& path) { CreateHardLinkW((path + L".2").c_str(), path.c_str(), nullptr); }, false},
    };
    for (const auto& c : cases) {
        const std::wstring folder = Folder();
        const std::wstring path = folder + L"settings.ini";
        fixture::WriteFile(path, "a file");
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(path.c_str(), &found);
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << c.what;
        FindClose(search);
        const platform::FileStamp stamp = platform::StampOf(found);
        c.after(path);
        const auto before = fixture::FolderContents(folder);

        const HRESULT hr = platform::RemoveFileAsListed(path, stamp);

        EXPECT_EQ(hr == S_OK, c.removed) << c.what;
        EXPECT_EQ(fixture::Exists(path), !c.removed) << c.what;
        if (!c.removed) {
            EXPECT_EQ(fixture::FolderContents(folder), before) << c.what;
        }
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

} // namespace
