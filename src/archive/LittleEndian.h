#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace BraskLauncher::archive::zip_fields {

// The little-endian fields of ZIP records, at an offset the caller has checked lies inside.
inline uint16_t u16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}
inline uint32_t u32(std::string_view b, size_t at) {
    return static_cast<uint32_t>(u16(b, at)) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}
inline uint64_t u64(std::string_view b, size_t at) {
    return static_cast<uint64_t>(u32(b, at)) | static_cast<uint64_t>(u32(b, at + 4)) << 32;
}

}  // namespace BraskLauncher::archive::zip_fields
