#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/ZipDirectory.h"

namespace BraskLauncher::archive {

// Turns the bytes of one ZIP entry, as fetched from its local header on, into its content: the
// header is checked and skipped, stored or deflated data is unpacked, and the entry is complete
// only when its size and CRC-32 are those of the central directory.
class EntryDecoder {
  public:
    using Sink = std::function<bool(std::string_view)>;

    explicit EntryDecoder(const ZipEntryInfo& entry);
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // False for an entry that cannot be unpacked: encrypted, or neither stored nor deflated.
    bool supported() const;
    // Feeds the next bytes; the content goes to `out` as it is unpacked. False when the bytes
    // are not the entry's (or `out` said stop); nothing more may be fed then. Bytes after the
    // entry's data are ignored.
    bool feed(std::string_view bytes, const Sink& out);
    // The whole entry came, with the size and CRC-32 the directory gives.
    bool complete() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace BraskLauncher::archive
