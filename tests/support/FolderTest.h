#pragma once
// Base of the tests that work in a fresh folder for each case of a table.

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <string>

class FolderTest : public ::testing::Test {
protected:
    void TearDown() override { fixture::RemoveTree(m_folder); }

    // A fresh, empty folder ending in "\"; the previous one is removed.
    std::wstring Folder()
    {
        fixture::RemoveTree(m_folder);
        m_folder = fixture::TempFolder();
        return m_folder;
    }

    std::wstring m_folder; // the current one
};
