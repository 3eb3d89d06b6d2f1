#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace BraskLauncher::games {

// The game's files as an install record lists them, in the record's order. A game may have
// millions of files: their paths share one buffer, so the list costs little more than its text
// instead of a string of its own per file.
class FileList {
  public:
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        Iterator() = default;
        Iterator(const FileList* list, size_t index) : m_list(list), m_index(index) {}
        std::string_view operator*() const { return (*m_list)[m_index]; }
        Iterator& operator++() {
            ++m_index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

      private:
        const FileList* m_list = nullptr;
        size_t m_index = 0;
    };

    FileList() = default;
    FileList(std::initializer_list<std::string_view> paths);

    // Adds a path at the end; false when the buffer cannot grow that far (4 GiB of paths, far
    // beyond any record or manifest the launcher reads).
    [[nodiscard]] bool add(std::string_view path);
    // Gives back the room reserved for growth once the list is complete.
    void shrink_to_fit();

    size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    std::string_view operator[](size_t index) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    bool operator==(const FileList&) const = default;

  private:
    std::string m_paths;           // every path, one after the other
    std::vector<uint32_t> m_ends;  // where each path ends in `m_paths`
};

}  // namespace BraskLauncher::games
