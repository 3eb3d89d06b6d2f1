/*
 * Packs paths into one string and records where each ends, so an entry starts at the previous
 * entry's end.
 */
#include "games/FileList.h"

#include <limits>

namespace BraskLauncher::games {

FileList::FileList(std::initializer_list<std::string_view> paths) {
    for (std::string_view path : paths) {
        if (!add(path)) break;
    }
}

bool FileList::add(std::string_view path) {
    // Subtracting avoids overflow in the sum and keeps every offset within 32 bits.
    if (path.size() > std::numeric_limits<uint32_t>::max() - m_paths.size()) return false;
    m_paths += path;
    m_ends.push_back(static_cast<uint32_t>(m_paths.size()));
    return true;
}

void FileList::shrink_to_fit() {
    m_paths.shrink_to_fit();
    m_ends.shrink_to_fit();
}

std::string_view FileList::operator[](size_t index) const {
    // After "ab" and "cde" the ends are 2 and 5, so index 1 starts at 2 with length 3.
    const uint32_t start = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_paths).substr(start, m_ends[index] - start);
}

}  // namespace BraskLauncher::games
