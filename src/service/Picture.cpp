/*
 * Judges a picture by the format and size its first bytes announce, without decoding it. fetch
 * downloads the bytes and hands them to check, which calls read_header; that picks a format by its
 * leading signature and passes the bytes to that format's reader. The byte helpers do not test
 * bounds, so each reader must first make sure of the length it needs.
 */
#include "service/Picture.h"

#include <array>
#include <chrono>

#include "net/Url.h"

namespace BraskLauncher::service::picture {
namespace {

using namespace std::chrono_literals;

uint32_t be16(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]);
}
uint32_t le16(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at + 1])) << 8 | uint8_t(b[at]);
}
uint32_t le24(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at + 2])) << 16 | le16(b, at);
}
uint32_t be32(std::string_view b, size_t at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}

std::optional<Header> sized(std::string_view mime, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return Header{mime, width, height};
}

// The IHDR chunk must come first: decoders refuse a PNG whose first chunk is anything else.
std::optional<Header> png(std::string_view b) {
    // 24 bytes reach the end of the height: signature at 0, chunk length at 8, type at 12, width
    // at 16, height at 20.
    if (b.size() < 24 || b.substr(12, 4) != "IHDR" || be32(b, 8) != 13) return std::nullopt;
    return sized("image/png", be32(b, 16), be32(b, 20));
}

// The first start-of-frame segment gives the size; decoders read no other.
std::optional<Header> jpeg(std::string_view b) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (uint8_t(b[at]) != 0xFF) return std::nullopt;
        uint8_t marker = uint8_t(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Now at the length field, whose two bytes the loop condition has already made sure of.
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        // A second start of image, an end of image or a scan before any frame leaves no size to
        // read.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        uint32_t length = be16(b, at);
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie in the range but start no frame.
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 7 > b.size()) return std::nullopt;
            // Length (2 bytes) and precision (1) come first, then height before width.
            return sized("image/jpeg", be16(b, at + 5), be16(b, at + 3));
        }
        // The length counts its own two bytes, so 16 means the next marker is 16 bytes from here.
        at += length;
    }
    return std::nullopt;
}

std::optional<Header> gif(std::string_view b) {
    if (b.size() < 10) return std::nullopt;
    return sized("image/gif", le16(b, 6), le16(b, 8));
}

std::optional<Header> webp(std::string_view b) {
    // The furthest byte read below is number 29, in the VP8X height.
    if (b.size() < 30) return std::nullopt;
    std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8 ") {
        // A key frame: three bytes of frame tag, the start code, then 14-bit sizes.
        if (b.substr(23, 3) != "\x9D\x01\x2A") return std::nullopt;
        // The top two bits of each field are a scaling hint, not part of the size.
        return sized("image/webp", le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        if (uint8_t(b[20]) != 0x2F) return std::nullopt;
        // Two 14-bit fields, each holding the size less one: 800 by 600 is stored as 799 + (599 <<
        // 14).
        uint32_t bits = le16(b, 21) | le16(b, 23) << 16;
        return sized("image/webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X") return sized("image/webp", le24(b, 24) + 1, le24(b, 27) + 1);
    return std::nullopt;
}

}  // namespace

std::optional<Header> read_header(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1A\n")) return png(b);
    if (b.starts_with("\xFF\xD8")) return jpeg(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return gif(b);
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return webp(b);
    return std::nullopt;
}

Result<Picture> check(std::string bytes, const Limits& limits) {
    auto header = read_header(bytes);
    // The product is taken in 64 bits: in 32 bits, 65536 by 65536 would wrap to 0 and pass if
    // max_side were raised.
    if (!header || bytes.size() > limits.max_bytes || header->width > limits.max_side ||
        header->height > limits.max_side ||
        uint64_t(header->width) * header->height > limits.max_pixels) {
        return fail(std::string(kRefused));
    }
    return Picture{std::move(bytes), header->mime_type};
}

Task<Result<Picture>> fetch(net::http::Client client, std::string address, Limits limits) {
    auto parsed = net::url::parse(address);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
        co_return fail(std::string(kRefused));
    }
    auto request = net::http::Request::get(parsed->href(), 30s, limits.max_bytes);
    request.stall_limit = 15s;
    net::http::Response response = co_await client.send(std::move(request));
    if (response.outcome != net::http::Outcome::Complete || !response.status_ok()) {
        co_return fail(std::string(kRefused));
    }
    co_return check(std::move(response.body), limits);
}

}  // namespace BraskLauncher::service::picture
