// Every shortcut test works through the shell's shortcut object, so the test
// program's thread joins a single-threaded apartment for the whole run.

#include <objbase.h>

#include <gtest/gtest.h>

namespace {

class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

[[maybe_unused]] ::testing::Environment* const Com = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

} // namespace
