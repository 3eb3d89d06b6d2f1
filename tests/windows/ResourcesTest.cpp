// The resources every Windows program carries, read back out of the built files: a build that
// loses the manifest, the icon or the version fails here.

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/Win.h"

namespace BraskLauncher {
namespace {

// Opens each built program as a data file, copies out its manifest and icon group, then reads its
// version block through the version functions. The expected values come from the build's own
// version macros and from the description given here for each program. The copies are plain
// strings, and pointers the version functions return lead into one of them, so that buffer has to
// outlive the checks made on it.
struct Program {
    const wchar_t* path;
    const char* description;
};

// A resource's bytes, read from the file as data (the program is not started).
std::string resource(HMODULE module, LPCWSTR type, LPCWSTR name) {
    // This helper takes the type before the name, while the system call wants the name first.
    HRSRC found = ::FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    // Copied because the locked bytes belong to the module and go when it is freed. A resource not
    // found gives an empty string, which then fails the caller's checks.
    return bytes ? std::string(static_cast<const char*>(bytes), ::SizeofResource(module, found))
                 : std::string();
}

TEST(WindowsResources, every_program_carries_its_manifest_icon_and_version) {
    for (const Program& program :
         {Program{TANDREL_CLI_EXE, "Tandrel da riga di comando"},
          Program{TANDREL_PACK_EXE, "Tandrel: pubblicazione dei giochi"}}) {
        SCOPED_TRACE(platform::win::narrow(program.path));
        HMODULE module = ::LoadLibraryExW(
            program.path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_TRUE(module);
        const std::string manifest = resource(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
        for (const char* key :
             {"level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
              "<longPathAware "
              "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
              ">UTF-8</activeCodePage>", ">PerMonitorV2</dpiAwareness>",
              "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""}) {
            EXPECT_NE(manifest.find(key), std::string::npos) << key;
        }
        // The icon group lists the sizes, the largest 256 pixels wide (written as 0).
        const std::string group = resource(module, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
        // Guards the read of byte 4 below, since a missing icon group arrives here as an empty
        // string.
        ASSERT_GE(group.size(), 6u);
        // Taken as unsigned, as a plain char could turn a large count negative.
        const unsigned count = static_cast<unsigned char>(group[4]);
        EXPECT_GE(count, 6u);
        // A 6-byte header and 14 bytes for each image: six images make 90 bytes. The exact match
        // also makes the index below valid.
        ASSERT_EQ(group.size(), 6u + 14u * count);
        // The first byte of an entry is its width, so the largest image has to be the last one
        // listed.
        EXPECT_EQ(group[6 + 14 * (count - 1)], 0);
        ::FreeLibrary(module);

        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(program.path, &ignored);
        ASSERT_GT(size, 0u);
        std::string info(size, '\0');
        ASSERT_TRUE(::GetFileVersionInfoW(program.path, 0, size, info.data()));
        // Set to point into info, not to a copy.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(
            ::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        // Major and minor share one number, the major in the upper half: version 2.1 gives
        // 0x00020001.
        EXPECT_EQ(fixed->dwFileVersionMS,
                  static_cast<DWORD>(TANDREL_VERSION_MAJOR << 16 | TANDREL_VERSION_MINOR));
        // The patch fills the upper half, and the lower half must be 0.
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(TANDREL_VERSION_PATCH << 16));
        // A key that is missing yields an empty string, which fails the comparison and names the
        // value at fault.
        auto text = [&](const wchar_t* key) {
            wchar_t* value = nullptr;
            UINT n = 0;
            // The strings are looked up in this one language table, so a build that files them
            // under another fails.
            std::wstring name = std::wstring(L"\\StringFileInfo\\041004B0\\") + key;
            if (!::VerQueryValueW(info.data(), name.c_str(), reinterpret_cast<void**>(&value), &n))
                return std::string();
            // The length includes the closing NUL: "Tandrel" reports 8 and 7 are kept. A length of
            // 0 is caught before the subtraction could wrap around.
            return platform::win::narrow(std::wstring_view(value, n ? n - 1 : 0));
        };
        EXPECT_EQ(text(L"ProductName"), "Tandrel");
        EXPECT_EQ(text(L"ProductVersion"), TANDREL_VERSION);
        EXPECT_EQ(text(L"FileDescription"), program.description);
    }
}

}  // namespace
}  // namespace BraskLauncher
