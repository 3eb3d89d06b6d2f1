/*
 * Builds small picture headers byte by byte and checks that type and size are read from them
 * without any image data. The helpers write just enough of PNG, JPEG, GIF and WebP; read_header
 * reports what a header announces, and check adds limits on side, pixels and bytes. Two artwork
 * files from the source tree show that real pictures pass.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "service/Picture.h"

namespace BraskLauncher {
namespace {

// Highest byte first, as PNG stores numbers: 640 gives 00 00 02 80.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Lowest byte first, as GIF and WebP store them: 320 is 0x0140 and gives 40 01.
std::string le16(uint32_t v) {
    return {char(v), char(v >> 8)};
}

// The 13 announced bytes are width, height and five more; no checksum or image data follows. The
// result is 29 bytes long, so the case cut to 20 ends right after the width. The explicit length 5
// keeps the zero bytes, which would otherwise end the literal.
std::string png(uint32_t width, uint32_t height, std::string first_chunk = "IHDR") {
    return "\x89PNG\r\n\x1A\n" + be32(13) + first_chunk + be32(width) + be32(height) +
           std::string("\x08\x06\x00\x00\x00", 5);
}

// A JPEG with the segments given before its start of frame.
std::string jpeg(uint32_t width, uint32_t height, std::string before = "", char frame = '\xC0') {
    // A JPEG frame gives the height before the width. Its length 0x0011 is 17: two length bytes,
    // one for precision, four for the sides, one for the component count and nine for the
    // components.
    std::string sof = std::string("\xFF") + frame + std::string("\x00\x11\x08", 3) +
                      std::string{char(height >> 8), char(height)} +
                      std::string{char(width >> 8), char(width)} + "\x03";
    return "\xFF\xD8" + before + sof + std::string(9, '\x01');
}

// Both length fields stay zero, so these cases pass only while the reader does without them.
std::string riff(std::string chunk, std::string data) {
    return "RIFF" + std::string(4, '\x00') + "WEBP" + chunk + std::string(4, '\x00') + data +
           std::string(16, '\x00');
}

std::string read_file(const std::string& path) {
    // Binary mode keeps Windows from changing line-end bytes. A file that cannot be opened gives
    // an empty string, which then fails as no picture.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(Picture, reads_the_size_each_format_announces) {
    const std::string app0 = std::string("\xFF\xE0\x00\x10JFIF\x00", 9) + std::string(9, '\x00');
    // The marker C4 lies among the frame markers but starts a table, so it must be stepped over by
    // its length and not read as a size.
    const std::string dht = std::string("\xFF\xC4\x00\x04\x00\x00", 6);
    struct Case {
        const char* name;
        std::string bytes;
        const char* mime;  // nullptr: not a picture we show
        uint32_t width, height;
    };
    // Lossless and extended WebP store each side minus one. The lossless bytes 3F C0 1F hold 63
    // and 127 in 14 bits each, giving 64 by 128; the extended bytes 1F 4E 00 are 19999, giving
    // 20000.
    const Case cases[] = {
        {"png", png(640, 480), "image/png", 640, 480},
        {"png with another chunk first", png(640, 480, "tEXt"), nullptr, 0, 0},
        {"png cut short", png(640, 480).substr(0, 20), nullptr, 0, 0},
        {"png of zero width", png(0, 480), nullptr, 0, 0},
        {"jpeg", jpeg(1280, 480, app0), "image/jpeg", 1280, 480},
        {"progressive jpeg after a table", jpeg(300, 200, dht, '\xC2'), "image/jpeg", 300, 200},
        {"jpeg with fill bytes", jpeg(16, 9, "\xFF\xFF"), "image/jpeg", 16, 9},
        {"jpeg whose frame is cut short", jpeg(16, 9).substr(0, 8), nullptr, 0, 0},
        {"jpeg with its scan before any frame",
         std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + jpeg(16, 9).substr(2), nullptr, 0, 0},
        {"gif", "GIF89a" + le16(320) + le16(200) + "\x00\x00\x00", "image/gif", 320, 200},
        {"lossy webp",
         riff("VP8 ", std::string("\x00\x00\x00\x9D\x01\x2A", 6) + le16(400) + le16(300)),
         "image/webp", 400, 300},
        {"lossless webp", riff("VP8L", std::string("\x2F\x3F\xC0\x1F\x00", 5)), "image/webp", 64,
         128},
        {"extended webp", riff("VP8X", std::string("\x00\x00\x00\x00\x1F\x4E\x00\x1F\x4E\x00", 10)),
         "image/webp", 20000, 20000},
        {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>", nullptr, 0, 0},
        {"nothing", "", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto header = service::picture::read_header(c.bytes);
        ASSERT_EQ(header.has_value(), c.mime != nullptr);
        if (!header) continue;
        EXPECT_EQ(header->mime_type, c.mime);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
    }
}

TEST(Picture, the_demo_artwork_passes_and_a_picture_bomb_does_not) {
    auto cover = service::picture::check(
        read_file(TANDREL_SOURCE_DIR "/demo/artwork/astro-drift-cover.jpg"));
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->mime_type, "image/jpeg");
    auto icon =
        service::picture::check(read_file(TANDREL_SOURCE_DIR "/demo/artwork/astro-drift-icon.png"));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->mime_type, "image/png");

    // Each limit on its own: the side, the pixel count, the file's size.
    EXPECT_FALSE(service::picture::check(png(20000, 20000)).has_value());
    // One past the side limit with only 65,552 pixels, so the side alone is the reason. The next
    // line shows that 4096 itself is still allowed.
    EXPECT_FALSE(service::picture::check(png(4097, 16)).has_value());
    EXPECT_TRUE(service::picture::check(png(4096, 4096)).has_value());
    // 3000 by 3000 is 9,000,000 pixels, over the lowered limit, while both sides are within
    // theirs.
    EXPECT_FALSE(service::picture::check(png(3000, 3000), {.max_pixels = 8'000'000}).has_value());
    EXPECT_FALSE(service::picture::check(png(16, 16) + std::string(100, '\0'), {.max_bytes = 64})
                     .has_value());
    EXPECT_EQ(service::picture::check("not a picture").error(), "Immagine non valida.");
}

}  // namespace
}  // namespace BraskLauncher
