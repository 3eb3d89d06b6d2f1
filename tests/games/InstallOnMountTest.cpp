// Installing onto small, read-only or filling file systems, and packages that lie about their size.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "support/PublishedGame.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

class InstallOnMount : public test::PublishedGame {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        PublishedGame::SetUp();
        mount_point = home.path() / "mnt";
        fs::create_directories(mount_point);
    }
    void TearDown() override {
        if (!mount_point.empty()) ::umount2(mount_point.c_str(), MNT_DETACH);
        PublishedGame::TearDown();
    }
    bool mount_tmpfs(const std::string& options) {
        return ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    fs::path mount_point;
};

TEST_F(InstallOnMount, a_read_only_install_folder) {
    ASSERT_TRUE(mount_tmpfs("size=1m"));
    ::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    publish("1.0", v1);
    make_state({mount_point.string(), std::nullopt, std::nullopt});
    EXPECT_EQ(install().error(), "Impossibile creare la cartella del gioco: Read-only file system");
}

TEST_F(InstallOnMount, a_disk_that_fills_up) {
    ASSERT_TRUE(mount_tmpfs("size=64k"));
    std::map<std::string, std::map<std::string, std::string>> big = {
        {"big.zip", {{"bin/run.sh", "x"}, {"data/noise.bin", std::string(200000, '\x7f')}}},
    };
    // Incompressible content: the package itself does not fit.
    std::string noise(200000, '\0');
    uint32_t seed = 12345;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    big["big.zip"]["data/noise.bin"] = noise;
    publish("1.0", big);
    make_state({mount_point.string(), std::nullopt, std::nullopt});
    // The sizes the manifest gives do not fit: refused before any package is asked for.
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Spazio su disco insufficiente: servono 1 MB, liberi 0 MB.");
    EXPECT_TRUE(take_requests().empty());
    auto plan = call("install_plan", {{"gameId", "demo"}});
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ((*plan)["downloadBytes"], packages["big.zip"].size());
    EXPECT_LE((*plan)["freeBytes"].get<uint64_t>(), 64u << 10);
    // A manifest without sizes: the disk fills up during the download.
    {
        std::lock_guard lock(mutex);
        manifest["chunks"][0]["size"] = 0;
    }
    result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Impossibile scrivere il file: No space left on device");
    EXPECT_FALSE(fs::exists(mount_point / "demo" / "_chunks" / "big.zip"));
}

TEST_F(InstallOnMount, a_zip_bomb_is_refused_before_it_fills_the_disk) {
    ASSERT_TRUE(mount_tmpfs("size=1m"));
    // 64 MiB of zeros packs into a package of a few dozen KiB.
    publish("1.0",
            {{"bomb.zip", {{"bin/run.sh", "x"}, {"data/zeros.bin", std::string(64 << 20, '\0')}}}});
    make_state({mount_point.string(), std::nullopt, std::nullopt});
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Errore di scrittura: No space left on device");
    // Nothing of the entry stays behind: the space is given back.
    EXPECT_FALSE(fs::exists(mount_point / "demo" / "data" / "zeros.bin"));
    EXPECT_LT(fs::space(mount_point).available, 1u << 20);
    EXPECT_GT(fs::space(mount_point).available, 900u << 10);
}

TEST_F(InstallOnMount, an_entry_longer_than_it_declares_is_a_damaged_package) {
    ASSERT_TRUE(mount_tmpfs("size=4m"));
    publish("1.0",
            {{"lie.zip", {{"bin/run.sh", "x"}, {"data/big.bin", std::string(100000, 'z')}}}});
    // The package as published, with the entry's declared size cut down in both of its headers.
    std::string bytes;
    {
        std::lock_guard lock(mutex);
        bytes = packages["lie.zip"];
    }
    const std::string real_size("\xa0\x86\x01\x00", 4);  // 100000, little-endian
    for (size_t at = 0; (at = bytes.find(real_size, at)) != std::string::npos; at += 4) {
        bytes.replace(at, 4, std::string("\x10\x27\x00\x00", 4));  // 10000
    }
    {
        std::lock_guard lock(mutex);
        packages["lie.zip"] = bytes;
        manifest["chunks"][0]["hash"] = "";  // published unverified, so the lie reaches extraction
    }
    make_state({mount_point.string(), std::nullopt, std::nullopt});
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error() == "Il pacchetto scaricato non e valido." ||
                result.error().starts_with("Errore di scrittura: "))
        << result.error();
    EXPECT_FALSE(fs::exists(mount_point / "demo" / "data" / "big.bin"));
}

}  // namespace
}  // namespace BraskLauncher
