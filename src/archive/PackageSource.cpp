#include "archive/PackageSource.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

namespace BraskLauncher::archive {
namespace {

// Small reads are served from blocks of this size; reads of at least `kDirect` bytes go straight
// into the reader's buffer.
constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kDirect = size_t{64} << 10;

class PackageSource {
  public:
    PackageSource(const platform::InputFile& file, uint64_t size) : m_file(file), m_size(size) {
        zip_error_init(&m_error);
    }
    ~PackageSource() { zip_error_fini(&m_error); }

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
        return static_cast<PackageSource*>(self)->handle(data, length, command);
    }

  private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN:
                m_position = 0;
                return 0;
            case ZIP_SOURCE_READ:
                return read(static_cast<char*>(data), length);
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
                if (!stat) return -1;
                zip_stat_init(stat);
                stat->size = m_size;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&m_error, data, length);
            case ZIP_SOURCE_FREE:
                delete this;
                return 0;
            case ZIP_SOURCE_SEEK: {
                zip_int64_t to =
                    zip_source_seek_compute_offset(m_position, m_size, data, length, &m_error);
                if (to < 0) return -1;
                m_position = static_cast<uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(m_position);
            case ZIP_SOURCE_ACCEPT_EMPTY:
                return 0;  // an empty file is not a package
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                    ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
            default:
                zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    // Fills `out` from the current position up to `length` bytes or the end of the file. Large
    // requests are read straight into `out`; small ones come from the block read around them.
    zip_int64_t read(char* out, uint64_t length) {
        length = std::min(length, m_size - std::min(m_size, m_position));
        uint64_t done = 0;
        while (done < length) {
            const uint64_t at = m_position + done;
            const uint64_t want = length - done;
            if (at >= m_block_at && at < m_block_at + m_block_size) {
                const uint64_t have = std::min(want, m_block_at + m_block_size - at);
                std::memcpy(out + done, m_block.get() + (at - m_block_at), have);
                done += have;
                continue;
            }
            std::span<char> into(out + done, static_cast<size_t>(want));
            const bool direct = want >= kDirect;
            if (!direct) {
                if (!m_block) m_block = std::make_unique_for_overwrite<char[]>(kBlock);
                m_block_size = 0;
                into = std::span<char>(m_block.get(), kBlock);
            }
            auto n = m_file.read_at(at, into);
            // A file that ends before its size was cut meanwhile: that is a read failure too.
            if (!n || *n == 0) return failed(n ? 0 : n.error().value());
            if (direct) {
                done += *n;
            } else {
                m_block_at = at;
                m_block_size = *n;
            }
        }
        m_position += done;
        return static_cast<zip_int64_t>(done);
    }

    // The file ended before its size, or a read failed.
    zip_int64_t failed(int system_error) {
        zip_error_set(&m_error, ZIP_ER_READ, system_error);
        return -1;
    }

    const platform::InputFile& m_file;
    const uint64_t m_size;
    uint64_t m_position = 0;
    std::unique_ptr<char[]> m_block;
    uint64_t m_block_at = 0;
    size_t m_block_size = 0;
    zip_error_t m_error;
};

}  // namespace

ZipArchive open_package(const platform::InputFile& package, uint64_t size, int flags) {
    auto* state = new PackageSource(package, size);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&PackageSource::callback, state, &error);
    if (!source) {
        delete state;
        zip_error_fini(&error);
        return nullptr;
    }
    // From here on the source owns the state, and the archive owns the source once it opens.
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (!archive) zip_source_free(source);
    zip_error_fini(&error);
    return ZipArchive(archive);
}

}  // namespace BraskLauncher::archive
