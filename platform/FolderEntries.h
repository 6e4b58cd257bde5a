#pragma once
// The entries of one folder, in the order the platform lists them, as a range:
//
//     for (const WIN32_FIND_DATAW& entry : platform::FolderEntries(folder)) ...
//
// "." and ".." are left out. A folder that cannot be listed is an empty range.

#include "platform/Handles.h"
#include "platform/Paths.h"

#include <windows.h>

#include <iterator>
#include <string>
#include <string_view>

namespace platform {

class FolderEntries {
public:
    // `folder` with or without its trailing backslash.
    explicit FolderEntries(const std::wstring& folder)
    {
        m_search = FindHandle(FindFirstFileW((WithTrailingBackslash(folder) + L'*').c_str(), &m_entry));
        if (m_search && IsDotEntry())
            Advance();
    }

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = WIN32_FIND_DATAW;
        using difference_type = std::ptrdiff_t;

        explicit Iterator(FolderEntries* owner) : m_owner(owner) {}
        const WIN32_FIND_DATAW& operator*() const { return m_owner->m_entry; }
        Iterator& operator++()
        {
            m_owner->Advance();
            return *this;
        }
        bool operator==(const Iterator& other) const { return Done() == other.Done(); }

    private:
        bool Done() const { return m_owner == nullptr || !m_owner->m_search; }
        FolderEntries* m_owner;
    };

    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(nullptr); }

private:
    bool IsDotEntry() const
    {
        const std::wstring_view name = m_entry.cFileName;
        return name == L"." || name == L"..";
    }

    // The next entry that is not "." or ".."; closes the search at the end.
    void Advance()
    {
        do {
            if (!FindNextFileW(m_search.Get(), &m_entry)) {
                m_search.Reset();
                return;
            }
        } while (IsDotEntry());
    }

    WIN32_FIND_DATAW m_entry{};
    FindHandle m_search;
};

} // namespace platform
