// A folder held by one handle: which paths are opened at all, that a name
// never leaves the folder, and that the folder is known for itself, not by
// its path. Real folders in this test program's prefix.

#include "FolderTest.h"
#include "platform/HeldFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fixture::ToUtf8;

class HeldFolderTest : public FolderTest {};

// Only a folder on a local fixed drive is opened, and a path that is not one
// is never looked at (a share's host would be asked).
TEST_F(HeldFolderTest, OpensOnlyAFolderOnALocalFixedDrive)
{
    const std::wstring folder = Folder();
    fixture::WriteFile(folder + L"file.txt", "x");
    const struct {
        std::wstring path;
        HRESULT result;
    } cases[] = {
        {folder, S_OK},
        {folder.substr(0, folder.size() - 1), S_OK},
        {L"C:\\", S_OK},
        {folder + L"missing", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {folder + L"missing\\deeper", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {folder + L"file.txt", HRESULT_FROM_WIN32(ERROR_DIRECTORY)},
        // A drive the prefix does not have, a share, other forms of a path.
        {L"D:\\Desktop", platform::NotOnLocalFixedDrive},
        {L"\\\\server\\share\\Desktop", platform::NotOnLocalFixedDrive},
        {L"\\\\?\\" + folder, platform::NotOnLocalFixedDrive},
        {L"\\\\.\\C:\\", platform::NotOnLocalFixedDrive},
        {L"Desktop", platform::NotOnLocalFixedDrive},
        {L"", platform::NotOnLocalFixedDrive},
    };
    for (const auto& c : cases) {
        platform::HeldFolder held;
        const HRESULT hr = held.Open(c.path);
        // A missing folder may be told either way, as the platform finds it.
        if (c.result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
            c.result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
            EXPECT_TRUE(hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
                        hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
                << ToUtf8(c.path) << ": " << std::hex << hr;
        } else if (c.result == HRESULT_FROM_WIN32(ERROR_DIRECTORY)) {
            // A file where a folder should be: refused, whichever error the
            // platform gives.
            EXPECT_TRUE(FAILED(hr)) << ToUtf8(c.path);
        } else {
            EXPECT_EQ(hr, c.result) << ToUtf8(c.path);
        }
        EXPECT_EQ(held.IsOpen(), SUCCEEDED(hr)) << ToUtf8(c.path);
    }
}

// A name is one entry of the folder: nothing above it or beside it is
// reached through one.
TEST_F(HeldFolderTest, ANameNeverLeavesTheFolder)
{
    const std::wstring outer = Folder();
    fixture::WriteFile(outer + L"outside.txt", "outside");
    fixture::MakeFolder(outer + L"inner");
    fixture::WriteFile(outer + L"inner\\inside.txt", "inside");
    platform::HeldFolder held;
    ASSERT_EQ(held.Open(outer + L"inner"), S_OK);
    platform::FileHandle file;
    EXPECT_EQ(held.OpenFile(L"inside.txt", GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, 0, file), S_OK);
    file.Reset();
    const std::vector<std::wstring> names = {L"..",
                                             L".",
                                             L"",
                                             L"..\\outside.txt",
                                             L"../outside.txt",
                                             L"\\outside.txt",
                                             L"C:outside.txt",
                                             outer + L"outside.txt"};
    for (const std::wstring& name : names) {
        platform::FileHandle other;
        EXPECT_EQ(held.OpenFile(name, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, 0, other),
                  HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME))
            << ToUtf8(name);
        EXPECT_FALSE(other) << ToUtf8(name);
        platform::FileHandle renamed;
        ASSERT_EQ(held.OpenFile(L"inside.txt", DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN, 0, renamed),
                  S_OK);
        if (!name.empty() && name != L"." && name != L"..") {
            EXPECT_EQ(held.Rename(renamed.Get(), name, true), HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)) << ToUtf8(name);
        }
    }
    EXPECT_EQ(fixture::ReadFile(outer + L"outside.txt"), "outside");
    EXPECT_EQ(fixture::ListFolder(outer + L"inner"), std::vector<std::wstring>{L"inside.txt"});
}

// The folder's listing, renames and removals stay in it, a removal takes
// only the file of the record it is given, and a walk of the folder's path
// tells when another folder stands there now. (What a name in a held folder
// means once the folder has moved differs: Windows keeps to the folder,
// Wine 8 takes the folder now at the old path. A run therefore walks the
// path again before its changes and leaves a moved folder alone.)
TEST_F(HeldFolderTest, TheHeldFolderIsKnownForItselfNotByItsPath)
{
    const std::wstring root = Folder();
    const std::wstring path = root + L"Veltrano\\TessaroCAD64\\";
    fixture::MakeFolder(path);
    fixture::WriteFile(path + L"a.lnk", "first");
    fixture::WriteFile(path + L"other.lnk", "first");
    platform::HeldFolder held;
    ASSERT_EQ(held.Open(path), S_OK);
    EXPECT_TRUE(held.StillAtItsPath());

    std::vector<platform::HeldFolder::Item> items;
    ASSERT_EQ(held.List(items), S_OK);
    std::vector<std::wstring> names;
    for (const platform::HeldFolder::Item& item : items)
        names.push_back(item.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.lnk", L"other.lnk"}));

    platform::FileHandle file;
    platform::FileRecord record;
    ASSERT_EQ(held.Inspect(L"a.lnk", DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, file, record), S_OK);
    EXPECT_EQ(held.Rename(file.Get(), L"other.lnk", false), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(held.Rename(file.Get(), L"b.lnk", false), S_OK);
    file.Reset();
    EXPECT_EQ(fixture::ListFolder(path), (std::vector<std::wstring>{L"b.lnk", L"other.lnk"}));

    // Two files alike in all but which file they are.
    platform::FileRecord other;
    ASSERT_EQ(held.Inspect(L"other.lnk", 0, FILE_SHARE_READ | FILE_SHARE_DELETE, file, other), S_OK);
    file.Reset();
    other.stamp = record.stamp;
    EXPECT_FALSE(other.IsSameFileUnchanged(record));
    EXPECT_EQ(platform::RemoveFileAsRead(held, L"b.lnk", other), platform::FileChangedSinceListed);
    EXPECT_EQ(platform::RemoveFileAsRead(held, L"b.lnk", record), S_OK);
    EXPECT_EQ(platform::RemoveFileAsRead(held, L"b.lnk", record), platform::FileChangedSinceListed);
    EXPECT_EQ(fixture::ListFolder(path), std::vector<std::wstring>{L"other.lnk"});

    // Another folder at the path: the walk tells.
    ASSERT_TRUE(MoveFileW((root + L"Veltrano").c_str(), (root + L"Moved").c_str()));
    fixture::MakeFolder(path);
    EXPECT_FALSE(held.StillAtItsPath());
}

} // namespace
