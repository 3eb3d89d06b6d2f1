#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"
#include "core/Runtime.h"
#include "net/HttpClient.h"

namespace BraskLauncher::service::picture {

// Why a picture is not shown (never seen: the page shows the letters instead).
inline constexpr std::string_view kRefused = "Immagine non valida.";

// What a picture's first bytes announce. Only formats every web engine we ship decodes.
struct Header {
    std::string_view mime_type;  // image/png, image/jpeg, image/gif, image/webp
    uint32_t width = 0;
    uint32_t height = 0;
};

// The format and size of a PNG, JPEG, GIF or WebP; nothing for any other format, a header cut
// short or a size of zero.
std::optional<Header> read_header(std::string_view bytes);

// How much a catalogue picture may cost. A 1 MB file can announce 20000 by 20000 pixels, which
// the engine would decode into 1.6 GB: the announced size is judged before anyone decodes it.
struct Limits {
    uint64_t max_bytes = 8u << 20;
    uint32_t max_side = 4096;
    uint64_t max_pixels = 4096ull * 4096;
};

// A picture checked against the limits, ready for the engine.
struct Picture {
    std::string bytes;
    std::string_view mime_type;
};

// The picture's bytes when its header is one of the formats above within the limits.
Result<Picture> check(std::string bytes, const Limits& limits = {});

// Downloads a catalogue picture (http or https only) and checks it.
Task<Result<Picture>> fetch(net::http::Client client, std::string address, Limits limits = {});

}  // namespace BraskLauncher::service::picture
