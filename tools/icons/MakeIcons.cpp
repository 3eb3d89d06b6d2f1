// tandrel-icons: writes the logo as the hicolor icon theme's sizes, or as a Windows icon.
//
//   tandrel-icons LOGO.png OUTPUT-FOLDER NAME
//   tandrel-icons --ico LOGO.png OUTPUT.ico
//
// The first gives OUTPUT-FOLDER/hicolor/<n>x<n>/apps/NAME.png for the usual sizes; the second one
// .ico file holding the sizes Windows asks for at every scale (each a PNG, as Windows reads them
// since Vista). Both scale down with a high-quality filter.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The icon directory (ICONDIR, then one ICONDIRENTRY per size) followed by the PNG images.
int write_ico(GdkPixbuf* logo, const char* path) {
    const std::vector<int> sizes = {16, 20, 24, 32, 40, 48, 64, 256};
    std::vector<std::string> images;
    for (int size : sizes) {
        GdkPixbuf* icon = gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
        gchar* bytes = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        const bool saved =
            icon && gdk_pixbuf_save_to_buffer(icon, &bytes, &length, "png", &error, nullptr);
        if (icon) g_object_unref(icon);
        if (!saved) {
            std::fprintf(stderr, "tandrel-icons: %s\n", error ? error->message : "cannot scale");
            return 1;
        }
        images.emplace_back(bytes, length);
        g_free(bytes);
    }
    std::string ico;
    put16(ico, 0);  // reserved
    put16(ico, 1);  // an icon, not a cursor
    put16(ico, static_cast<unsigned>(sizes.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        ico += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 stands for 256
        ico += static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        ico += '\0';     // no palette
        ico += '\0';     // reserved
        put16(ico, 1);   // colour planes
        put16(ico, 32);  // bits per pixel
        put32(ico, static_cast<uint32_t>(images[i].size()));
        put32(ico, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::string& image : images) ico += image;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(ico.data(), static_cast<std::streamsize>(ico.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "tandrel-icons: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool ico = argc == 4 && std::string(argv[1]) == "--ico";
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: tandrel-icons LOGO.png OUTPUT-FOLDER NAME\n"
                     "       tandrel-icons --ico LOGO.png OUTPUT.ico\n");
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[ico ? 2 : 1], &error);
    if (!logo) {
        std::fprintf(stderr, "tandrel-icons: %s\n", error->message);
        return 1;
    }
    if (ico) {
        const int status = write_ico(logo, argv[3]);
        g_object_unref(logo);
        return status;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        std::filesystem::path folder = std::filesystem::path(argv[2]) / "hicolor" /
                                       (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::filesystem::create_directories(folder);
        GdkPixbuf* icon = gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
        std::string path = (folder / (std::string(argv[3]) + ".png")).string();
        bool saved = icon && gdk_pixbuf_save(icon, path.c_str(), "png", &error, nullptr);
        if (icon) g_object_unref(icon);
        if (!saved) {
            std::fprintf(stderr, "tandrel-icons: %s: %s\n", path.c_str(),
                         error ? error->message : "cannot scale");
            return 1;
        }
    }
    g_object_unref(logo);
    return 0;
}
