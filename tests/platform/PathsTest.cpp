// The shapes of paths: where a full path's root ends, which paths are full,
// and a path's folder and name. Text alone, except for the drive types.

#include "Fixtures.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixture::ToUtf8;

TEST(Paths, RootFullnessFolderAndNameOfEachShape)
{
    const struct {
        std::wstring path;
        size_t root;
        bool full;
        std::wstring folder;
        std::wstring name;
    } cases[] = {
        // Drives.
        {L"C:\\Tools\\English\\a.lnk", 3, true, L"C:\\Tools\\English\\", L"a.lnk"},
        {L"c:\\a.lnk", 3, true, L"c:\\", L"a.lnk"},
        {L"C:\\", 3, true, L"C:\\", L""},
        {L"C:\\Tools\\", 3, true, L"C:\\Tools\\", L""},
        {L"C:", 0, false, L"", L"C:"},
        {L"C:a.lnk", 0, false, L"", L"C:a.lnk"},
        {L"C:/Tools/a.lnk", 0, false, L"", L"C:/Tools/a.lnk"},
        {L"1:\\a.lnk", 0, false, L"1:\\", L"a.lnk"},
        {L"\u00e9:\\a.lnk", 0, false, L"\u00e9:\\", L"a.lnk"},
        // Shares, and a share's path that stops inside its root.
        {L"\\\\server\\share\\English\\a.lnk", 15, true, L"\\\\server\\share\\English\\", L"a.lnk"},
        {L"\\\\server\\share\\", 15, true, L"\\\\server\\share\\", L""},
        {L"\\\\server\\share", 14, true, L"\\\\server\\", L"share"},
        {L"\\\\server\\", 9, true, L"\\\\server\\", L""},
        {L"\\\\server", 8, true, L"\\\\", L"server"},
        {L"\\\\server\\\\a.lnk", 0, false, L"\\\\server\\\\", L"a.lnk"},
        {L"\\\\\\share\\a.lnk", 0, false, L"\\\\\\share\\", L"a.lnk"},
        {L"\\\\", 0, false, L"\\\\", L""},
        // The long forms have a root, but a "?" no full path may hold.
        {L"\\\\?\\C:\\Tools\\a.lnk", 7, false, L"\\\\?\\C:\\Tools\\", L"a.lnk"},
        {L"\\\\?\\UNC\\server\\share\\a.lnk", 21, false, L"\\\\?\\UNC\\server\\share\\", L"a.lnk"},
        {L"\\\\?\\UNC\\", 0, false, L"\\\\?\\UNC\\", L""},
        // Devices.
        {L"\\\\.\\NUL", 0, false, L"\\\\.\\", L"NUL"},
        {L"\\\\.\\pipe\\English\\a.lnk", 0, false, L"\\\\.\\pipe\\English\\", L"a.lnk"},
        // Relative paths, and nothing at all.
        {L"English\\a.lnk", 0, false, L"English\\", L"a.lnk"},
        {L"\\English\\a.lnk", 0, false, L"\\English\\", L"a.lnk"},
        {L"a.lnk", 0, false, L"", L"a.lnk"},
        {L"", 0, false, L"", L""},
        // A root, but a character no path may hold.
        {L"C:\\Tools\\a*.lnk", 3, false, L"C:\\Tools\\", L"a*.lnk"},
        {L"C:\\Tools\\a.lnk:stream", 3, false, L"C:\\Tools\\", L"a.lnk:stream"},
        {L"C:\\Tools\\a\nb.lnk", 3, false, L"C:\\Tools\\", L"a\nb.lnk"},
        {L"\\\\server\\share\\\"a\".lnk", 15, false, L"\\\\server\\share\\", L"\"a\".lnk"},
    };
    for (const auto& c : cases) {
        const std::string what = ToUtf8(c.path);
        EXPECT_EQ(platform::RootLength(c.path), c.root) << what;
        EXPECT_EQ(platform::IsFullPath(c.path), c.full) << what;
        EXPECT_EQ(platform::FolderOf(c.path), c.folder) << what;
        EXPECT_EQ(platform::NameOf(c.path), c.name) << what;
        EXPECT_EQ(platform::FolderOf(c.path) + platform::NameOf(c.path), c.path) << what;
    }
}

TEST(Paths, AFolderGetsExactlyOneTrailingBackslash)
{
    const struct {
        std::wstring folder;
        std::wstring ready;
    } cases[] = {
        {L"C:\\Tools", L"C:\\Tools\\"},
        {L"C:\\Tools\\", L"C:\\Tools\\"},
        {L"C:", L"C:\\"},
        {L"", L"\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::WithTrailingBackslash(c.folder), c.ready) << ToUtf8(c.folder);
}

// The prefix's C: is a fixed disk; no other form of a path is taken as one,
// whatever drive it names.
TEST(Paths, OnlyADrivePathOnAFixedDiskIsOnALocalFixedDrive)
{
    const struct {
        std::wstring path;
        bool local;
    } cases[] = {
        {L"C:\\Apps\\Veltrano\\TessaroCAD\\English\\archiveadmin.exe", true},
        {L"c:\\archiveadmin.exe", true},
        {L"\\\\?\\C:\\Apps\\archiveadmin.exe", false},
        {L"\\\\server\\share\\archiveadmin.exe", false},
        {L"\\\\.\\C:\\archiveadmin.exe", false},
        {L"C:archiveadmin.exe", false},
        {L"English\\archiveadmin.exe", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::IsOnLocalFixedDrive(c.path), c.local) << ToUtf8(c.path);
}

} // namespace
