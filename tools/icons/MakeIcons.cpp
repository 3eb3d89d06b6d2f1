// tandrel-icons: writes the logo as the hicolor icon theme's sizes.
//
//   tandrel-icons LOGO.png OUTPUT-FOLDER NAME
//
// gives OUTPUT-FOLDER/hicolor/<n>x<n>/apps/NAME.png for the usual sizes, scaled down with a
// high-quality filter.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tandrel-icons LOGO.png OUTPUT-FOLDER NAME\n");
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!logo) {
        std::fprintf(stderr, "tandrel-icons: %s\n", error->message);
        return 1;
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
