// Silent runs of Parlox.exe: what reaches the registry, and the exit status.

#include "Fixtures.h"
#include "lang/LanguageTable.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixture::Bits32;
using fixture::Native;

enum Keys { Both, NativeOnly, Bits32Only, None, Bits32Refused };

class SilentRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::DeleteKey(Native);
        fixture::DeleteKey(Bits32);
    }
    static void Install(Keys keys)
    {
        if (keys == Both || keys == NativeOnly) {
            fixture::CreateKey(Native);
            fixture::WriteValue(Native, fixture::TextValue(L"en"));
        }
        if (keys == Both || keys == Bits32Only || keys == Bits32Refused) {
            fixture::CreateKey(Bits32);
            fixture::WriteValue(Bits32, fixture::TextValue(L"en"));
        }
        if (keys == Bits32Refused) {
            fixture::CreateKey(Native);
            fixture::WriteValue(Native, fixture::TextValue(L"en"));
            fixture::DenyAllAccess(Bits32);
        }
    }
    void TearDown() override { SetUp(); }
};

TEST_F(SilentRun, RegistryAndExitStatus)
{
    const struct {
        Keys keys;
        const wchar_t* arguments;
        DWORD exitCode;
        const wchar_t* native; // what each view holds afterwards; null: no key
        const wchar_t* bits32;
    } cases[] = {
        {Both, L"de", 0, L"de", L"de"},
        {Both, L"DE", 0, L"de", L"de"},
        {Both, L"De", 0, L"de", L"de"},
        {Both, L"fr de", 0, L"de", L"de"},
        {Both, L"/x tw", 0, L"tw", L"tw"},
        {Both, L"en", 0, L"en", L"en"},
        // None of the 13 codes: nothing is written.
        {Both, L"xx", 2, L"en", L"en"},
        {Both, L"zh", 2, L"en", L"en"},
        {Both, L"cz", 2, L"en", L"en"},
        {Both, L"\"\"", 2, L"en", L"en"},
        {Both, L"\"de \"", 2, L"en", L"en"},
        {Both, L"de-DE", 2, L"en", L"en"},
        {None, L"xx", 2, nullptr, nullptr},
        // A view without the key is one no TessaroCAD build reads: it is not
        // created, and a machine with one build alone is switched all the
        // same. Without any key, or with a view that refuses the write, the
        // run fails.
        {NativeOnly, L"ja", 0, L"ja", nullptr},
        {Bits32Only, L"ko", 0, nullptr, L"ko"},
        {None, L"de", 1, nullptr, nullptr},
        {Bits32Refused, L"pl", 1, L"pl", L"en"},
    };
    for (const auto& c : cases) {
        TearDown();
        Install(c.keys);
        const auto run = fixture::RunParlox(c.arguments);
        if (c.keys == Bits32Refused)
            fixture::AllowAllAccess(Bits32);
        const std::string what = "Parlox.exe " + fixture::ToUtf8(c.arguments);
        ASSERT_TRUE(run.finished) << what;
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        EXPECT_EQ(fixture::KeyExists(Native), c.native != nullptr) << what;
        EXPECT_EQ(fixture::KeyExists(Bits32), c.bits32 != nullptr) << what;
        if (c.native) {
            EXPECT_EQ(fixture::ReadValue(Native)->bytes, fixture::TextValue(c.native).bytes) << what;
        }
        if (c.bits32) {
            EXPECT_EQ(fixture::ReadValue(Bits32)->bytes, fixture::TextValue(c.bits32).bytes) << what;
        }
    }
}

TEST_F(SilentRun, StoresDeAsSixBytesOfRegSzInBothViews)
{
    Install(Both);
    ASSERT_EQ(fixture::RunParlox(L"de").exitCode, 0u);
    const std::vector<BYTE> de = {0x64, 0, 0x65, 0, 0, 0};
    for (REGSAM view : {Native, Bits32}) {
        const auto value = fixture::ReadValue(view);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value->bytes, de);
    }
}

// Satellite libraries are read as resources from the program's own folder
// only: a library of that name in the working folder is never loaded, and
// one beside the program never runs code.
class PlantedSatellite : public ::testing::Test {
protected:
    const std::wstring Marker = L"C:\\users\\Public\\planted-code-ran.txt";
    std::wstring root;

    void SetUp() override
    {
        root = fixture::TempFolder();
        DeleteFileW(Marker.c_str());
    }
    void TearDown() override
    {
        fixture::RemoveTree(root);
        DeleteFileW(Marker.c_str());
    }

    void PlantAllNames(const std::wstring& folder)
    {
        const std::wstring planted = fixture::ProgramFolder() + L"planted_satellite.dll";
        for (const LanguageEntry& row : LanguageTable) {
            const std::wstring target = folder + std::wstring(row.satelliteName) + L".dll";
            ASSERT_TRUE(CopyFileW(planted.c_str(), target.c_str(), FALSE));
        }
    }
};

TEST_F(PlantedSatellite, ThePlantedLibraryRunsCodeWhenLoadedAsALibrary)
{
    // Shows that the checks below would notice the library's code running.
    HMODULE module = LoadLibraryW((fixture::ProgramFolder() + L"planted_satellite.dll").c_str());
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
    EXPECT_TRUE(fixture::Exists(Marker));
}

TEST_F(PlantedSatellite, NoCodeRunsFromTheWorkingFolderOrBesideTheProgram)
{
    const std::wstring app = root + L"app\\";
    const std::wstring work = root + L"work\\";
    fixture::MakeFolder(app);
    fixture::MakeFolder(work);
    ASSERT_TRUE(CopyFileW(fixture::ParloxExe().c_str(), (app + L"Parlox.exe").c_str(), FALSE));
    PlantAllNames(work);

    const struct {
        const char* where;
        bool besideProgram;
    } cases[] = {{"working folder", false}, {"beside the program", true}};
    for (const auto& c : cases) {
        if (c.besideProgram)
            PlantAllNames(app);
        const auto run = fixture::Run(L"\"" + app + L"Parlox.exe\" xx", work);
        ASSERT_TRUE(run.finished) << c.where;
        EXPECT_EQ(run.exitCode, 2u) << c.where;
        EXPECT_FALSE(fixture::Exists(Marker)) << "code of a planted library ran, " << c.where;
    }
}

// A library that the platform loads by name while Parlox runs, planted
// beside the program: only the system folder's copy may be taken. Wine takes
// its own builtin for a system name unless told to prefer a file ("n,b"),
// which makes it search as Windows does. Wine loads msimg32.dll by name once
// the window opens; its user32 loads uxtheme.dll while the process starts,
// before the program's entry point, which nothing the program does can
// change (on Windows the linker flag of the MSVC build covers such loads).
TEST_F(PlantedSatellite, SystemLibrariesNeverComeFromBesideTheProgram)
{
    const std::wstring app = root + L"app\\";
    fixture::MakeFolder(app);
    ASSERT_TRUE(CopyFileW(fixture::ParloxExe().c_str(), (app + L"Parlox.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((fixture::ProgramFolder() + L"planted_satellite.dll").c_str(), (app + L"msimg32.dll").c_str(),
                          FALSE));
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    fixture::InstallSample();

    wchar_t overrides[1024] = L"";
    GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 1024);
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", (std::wstring(overrides) + L";msimg32=n,b").c_str());

    const struct {
        const char* mode;
        const wchar_t* arguments;
        bool window;
    } cases[] = {{"silent run", L" de", false}, {"window", L"", true}};
    for (const auto& c : cases) {
        DeleteFileW(Marker.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        std::wstring line = L"\"" + app + L"Parlox.exe\"" + c.arguments;
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, app.c_str(), &startup,
                                   &process));
        // A silent run ends by itself; the window is closed once it is up.
        if (c.window) {
            for (int i = 0; i < 200 && fixture::WindowOfProcess(process.dwProcessId) == nullptr; ++i)
                Sleep(100);
            EXPECT_NE(fixture::WindowOfProcess(process.dwProcessId), nullptr) << c.mode;
            TerminateProcess(process.hProcess, 255);
        }
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << c.mode;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_FALSE(fixture::Exists(Marker)) << "a planted msimg32.dll ran, " << c.mode;
    }
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides);
    fixture::RemoveSample();
    CoUninitialize();
}

} // namespace
