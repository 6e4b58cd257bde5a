// The run's log against real files of this test program's prefix.

#include "Fixtures.h"
#include "framework/RunLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class RunLogFile : public ::testing::Test {
protected:
    void SetUp() override { m_folder = fixture::TempFolder(); }
    void TearDown() override { fixture::RemoveTree(m_folder); }
    std::wstring m_folder;
};

// A run that finds the log being made by another waits until the other has
// written its byte-order mark, then appends: one mark, at the start.
TEST_F(RunLogFile, ALogBeingMadeByAnotherRunIsWaitedFor)
{
    const std::wstring path = m_folder + L"shared.log";
    const HANDLE making = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(making, INVALID_HANDLE_VALUE);

    HRESULT opened = E_FAIL;
    fx::RunLog log;
    std::thread other([&] { opened = log.Open(path); });
    // Long enough for the other run to find the file held; the result does
    // not depend on it.
    Sleep(200);
    DWORD written = 0;
    WriteFile(making, "\xEF\xBB\xBF", 3, &written, nullptr);
    CloseHandle(making);
    other.join();

    ASSERT_EQ(opened, S_OK);
    log.Add(L"appended");
    const std::string bytes = fixture::ReadFile(path);
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 1), std::string::npos) << "a second mark";
    EXPECT_EQ(fixture::LogTexts(path), std::vector<std::wstring>{L"appended"});
}

// A file that is there already, empty or not, gets no mark: only a new one.
TEST_F(RunLogFile, OnlyANewFileBeginsWithTheMark)
{
    for (const std::string& before : {std::string(), std::string("2026-01-01T00:00:00.000+00:00 PC 1 earlier\r\n")}) {
        const std::wstring path = m_folder + L"existing.log";
        fixture::WriteFile(path, before);
        fx::RunLog log;
        ASSERT_EQ(log.Open(path), S_OK);
        log.Add(L"appended");
        const std::string bytes = fixture::ReadFile(path);
        EXPECT_EQ(bytes.substr(0, before.size()), before);
        EXPECT_EQ(bytes.find("\xEF\xBB\xBF"), std::string::npos);
        DeleteFileW(path.c_str());
    }
    fx::RunLog fresh;
    ASSERT_EQ(fresh.Open(m_folder + L"new.log"), S_OK);
    fresh.Add(L"first");
    EXPECT_EQ(fixture::ReadFile(m_folder + L"new.log").rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(fresh.Path(), m_folder + L"new.log");
}

} // namespace
