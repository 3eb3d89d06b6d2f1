/*
 * Unpacks one ZIP entry from bytes that may arrive in pieces of any size, keeping its position
 * between calls. The bytes pass through three stages: the fixed local header is gathered, the name
 * and extra field are skipped, then the data is copied or inflated and handed to the sink while
 * its size and CRC-32 are tallied. A failure is remembered, so later feeds are refused. Only after
 * the last feed does complete() tell whether the content matched.
 */
#include "archive/EntryDecoder.h"

#include <zlib.h>

#include <algorithm>

#include "archive/LittleEndian.h"

namespace BraskLauncher::archive {
namespace {

using zip_fields::u16;

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalHeader = 30;
constexpr uint16_t kEncrypted = 1;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr size_t kOutputBlock = size_t{64} * 1024;

}  // namespace

struct EntryDecoder::State {
    ZipEntryInfo entry;
    bool failed = false;
    std::string header;    // the local header until its fixed part is in
    uint64_t to_skip = 0;  // name and extra field of the local header
    bool in_data = false;
    uint64_t data_left = 0;  // compressed bytes still to come
    uint64_t produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool stream_ended = false;
    z_stream zs{};
    bool inflating = false;
    std::string output = std::string(kOutputBlock, '\0');

    ~State() {
        if (inflating) inflateEnd(&zs);
    }

    // Output beyond the directory's size is refused before it reaches the sink, so an entry cannot
    // unpack to more than it declares.
    bool emit(std::string_view bytes, const Sink& out) {
        produced += bytes.size();
        if (produced > entry.size) return false;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()),
                    static_cast<uInt>(bytes.size()));
        return out(bytes);
    }

    bool data(std::string_view bytes, const Sink& out) {
        if (entry.method == kStored) return emit(bytes, out);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        zs.avail_in = static_cast<uInt>(bytes.size());
        // Goes on after the input is used up, because zlib may still hold output: a block filled
        // to its last byte asks for another round, while one with room left means more input is
        // needed.
        while (zs.avail_in > 0 || !stream_ended) {
            zs.next_out = reinterpret_cast<Bytef*>(output.data());
            zs.avail_out = static_cast<uInt>(output.size());
            const int code = inflate(&zs, Z_NO_FLUSH);
            const size_t made = output.size() - zs.avail_out;
            if (made > 0 && !emit(std::string_view(output.data(), made), out)) return false;
            if (code == Z_STREAM_END) {
                stream_ended = true;
                return zs.avail_in == 0;  // data after the end of the stream is not the entry's
            }
            // Z_BUF_ERROR only says that no progress was possible, as when the round before filled
            // the block exactly and nothing was left over.
            if (code != Z_OK && code != Z_BUF_ERROR) return false;
            if (zs.avail_in == 0 && made < output.size()) break;  // wants more input
        }
        return true;
    }
};

EntryDecoder::EntryDecoder(const ZipEntryInfo& entry) : m_state(std::make_unique<State>()) {
    m_state->entry = entry;
    m_state->data_left = entry.compressed_size;
    if (!supported()) {
        m_state->failed = true;
    } else if (entry.method == kDeflated) {
        // Negative window bits select raw deflate, since ZIP entries carry no zlib header or
        // checksum.
        m_state->inflating = inflateInit2(&m_state->zs, -MAX_WBITS) == Z_OK;
        m_state->failed = !m_state->inflating;
    }
}

EntryDecoder::~EntryDecoder() = default;

bool EntryDecoder::supported() const {
    const ZipEntryInfo& e = m_state->entry;
    return !(e.flags & kEncrypted) && (e.method == kStored || e.method == kDeflated);
}

bool EntryDecoder::feed(std::string_view bytes, const Sink& out) {
    State& s = *m_state;
    if (s.failed) return false;
    while (!bytes.empty()) {
        if (!s.in_data) {
            if (s.header.size() < kLocalHeader) {
                const size_t take = std::min(bytes.size(), kLocalHeader - s.header.size());
                s.header.append(bytes.substr(0, take));
                bytes.remove_prefix(take);
                if (s.header.size() < kLocalHeader) return true;
                const uint32_t signature = zip_fields::u32(s.header, 0);
                if (signature != kLocalSignature || u16(s.header, 8) != s.entry.method) {
                    s.failed = true;
                    return false;
                }
                // The lengths come from the local header, whose extra field may differ from the
                // directory's: a name of 9 bytes and an extra field of 28 make 37 bytes to skip.
                s.to_skip = static_cast<uint64_t>(u16(s.header, 26)) + u16(s.header, 28);
            }
            const auto skip = static_cast<size_t>(std::min<uint64_t>(bytes.size(), s.to_skip));
            bytes.remove_prefix(skip);
            s.to_skip -= skip;
            if (s.to_skip > 0) return true;
            // Set even when no data follows, so that an empty stored entry can still count as
            // complete.
            s.in_data = true;
        }
        if (s.data_left == 0) return true;  // what follows is not the entry's
        const auto take = static_cast<size_t>(std::min<uint64_t>(bytes.size(), s.data_left));
        s.data_left -= take;
        if (!s.data(bytes.substr(0, take), out)) {
            s.failed = true;
            return false;
        }
        bytes.remove_prefix(take);
        if (s.data_left == 0) return true;
    }
    return true;
}

bool EntryDecoder::complete() const {
    const State& s = *m_state;
    if (s.failed || !s.in_data || s.data_left != 0) return false;
    // The compressed bytes can run out before the deflate stream reaches its end marker; such an
    // entry is not whole.
    if (s.entry.method == kDeflated && !s.stream_ended) return false;
    return s.produced == s.entry.size && s.crc == s.entry.crc;
}

}  // namespace BraskLauncher::archive
