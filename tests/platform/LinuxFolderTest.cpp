// The Linux folder by handle, directly: what each kind of entry a game folder may hold does to
// every operation that goes through a name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <barrier>
#include <thread>

#include "platform/Folder.h"
#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FileMode;
using platform::Folder;

struct Kind {
    const char* name;
    EntryKind kind;
    bool opens_as_file;    // open_file succeeds
    bool opens_as_folder;  // open_folder succeeds
    bool made_executable;  // make_owner_executable gives it the owner's execute bit
};

class LinuxFolder : public ::testing::Test {
  protected:
    LinuxFolder() {
        test::write_file(outside / "secret.txt", "outside");
        fs::create_directory(inside);
        test::write_file(inside / "file", "inside");
        fs::create_directory(inside / "folder");
        fs::create_symlink(outside / "secret.txt", inside / "link_to_file");
        fs::create_symlink(outside, inside / "link_to_folder");
        fs::create_hard_link(outside / "secret.txt", inside / "hard_link");
        ::mkfifo((inside / "fifo").c_str(), 0600);
        // A device: only root may make one (the tests run as root; otherwise the row is skipped).
        has_device = ::mknod((inside / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }

    bool outside_untouched() {
        return fs::exists(outside / "secret.txt") &&
               test::read_file(outside / "secret.txt") == "outside" &&
               (fs::status(outside / "secret.txt").permissions() & fs::perms::owner_exec) ==
                   fs::perms::none;
    }

    test::TempDir root;
    fs::path outside = root.path() / "outside";
    fs::path inside = root.path() / "inside";
    bool has_device = false;
};

const Kind kKinds[] = {
    {"file", EntryKind::File, true, false, true},
    {"folder", EntryKind::Folder, false, true, false},
    {"link_to_file", EntryKind::Link, false, false, false},
    {"link_to_folder", EntryKind::Link, false, false, false},
    {"hard_link", EntryKind::File, true, false, false},
    {"fifo", EntryKind::Other, false, false, false},
    {"device", EntryKind::Other, false, false, false},
    {"missing", EntryKind::Missing, false, false, false},
};

TEST_F(LinuxFolder, each_kind_of_entry_is_read_only_as_what_it_is) {
    auto folder = Folder::open(inside);
    ASSERT_TRUE(folder);
    for (const Kind& k : kKinds) {
        if (std::string_view(k.name) == "device" && !has_device) continue;
        SCOPED_TRACE(k.name);
        EXPECT_EQ(folder->entry(k.name).kind, k.kind);
        // A FIFO must not block the open: nobody writes into it.
        EXPECT_EQ(folder->open_file(k.name).has_value(), k.opens_as_file);
        EXPECT_EQ(folder->open_folder(k.name).has_value(), k.opens_as_folder);
        folder->make_owner_executable(k.name);
        struct stat st {};
        bool executable = ::lstat((inside / k.name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                          (st.st_mode & S_IXUSR);
        EXPECT_EQ(executable, k.made_executable);
    }
    EXPECT_TRUE(outside_untouched());
}

TEST_F(LinuxFolder, writes_and_deletes_replace_an_entry_and_never_reach_through_it) {
    auto folder = Folder::open(inside);
    ASSERT_TRUE(folder);
    for (const Kind& k : kKinds) {
        if (k.kind == EntryKind::Folder || k.kind == EntryKind::Missing) continue;
        if (std::string_view(k.name) == "device" && !has_device) continue;
        SCOPED_TRACE(k.name);
        auto staged = folder->stage_file(k.name, FileMode::Regular);
        ASSERT_TRUE(staged);
        ASSERT_FALSE(staged->write("nuovo"));
        ASSERT_FALSE(staged->commit(platform::Durability::Cached));
        EXPECT_EQ(folder->entry(k.name).kind, EntryKind::File);
        EXPECT_EQ(test::read_file(inside / k.name), "nuovo");
        EXPECT_FALSE(folder->remove_file(k.name));
        EXPECT_EQ(folder->entry(k.name).kind, EntryKind::Missing);
    }
    // A file's name is one piece: a separator in it is refused, never read as a folder.
    for (const char* name : {"sub/x", "sub\\x", "..", ".", ""}) {
        auto staged = folder->stage_file(name, FileMode::Regular);
        ASSERT_FALSE(staged) << name;
        EXPECT_EQ(staged.error(), std::errc::invalid_argument) << name;
    }
    // A link where a folder is expected is replaced by a real folder; the tree goes as a tree.
    auto made = folder->make_folders("link_to_folder/sub");
    ASSERT_TRUE(made);
    EXPECT_EQ(folder->entry("link_to_folder").kind, EntryKind::Folder);
    EXPECT_FALSE(folder->remove_tree("link_to_folder"));
    EXPECT_EQ(folder->entry("link_to_folder").kind, EntryKind::Missing);
    EXPECT_TRUE(outside_untouched());
    EXPECT_TRUE(fs::exists(outside));
}

// Two packages unpacked at once make the same folders: when a file stands where they belong, each
// may find it gone, or the folder already made, by the other.
TEST_F(LinuxFolder, two_threads_replacing_the_same_file_in_the_way_both_get_the_folder) {
    auto folder = Folder::open(inside);
    ASSERT_TRUE(folder);
    for (int round = 0; round < 200; ++round) {
        fs::remove_all(inside / "data");
        test::write_file(inside / "data", "in the way");
        std::barrier start(2);
        bool made[2] = {};
        auto make = [&](int i, const char* sub) {
            start.arrive_and_wait();
            made[i] = folder->make_folders(sub).has_value();
        };
        std::thread other(make, 0, "data/a");
        make(1, "data/b");
        other.join();
        ASSERT_TRUE(made[0] && made[1]) << "round " << round;
        EXPECT_TRUE(fs::is_directory(inside / "data" / "a"));
        EXPECT_TRUE(fs::is_directory(inside / "data" / "b"));
    }
}

TEST_F(LinuxFolder, a_folder_swapped_for_a_link_after_opening_keeps_every_write_in_the_original) {
    auto folder = Folder::open(inside);
    ASSERT_TRUE(folder);
    auto sub = folder->open_folder("folder");
    ASSERT_TRUE(sub);
    // Someone moves the folder away and puts a link to the outside in its place.
    fs::rename(inside / "folder", inside / "moved");
    fs::create_symlink(outside, inside / "folder");
    auto staged = sub->stage_file("secret.txt", FileMode::Regular);
    ASSERT_TRUE(staged);
    ASSERT_FALSE(staged->write("dentro"));
    ASSERT_FALSE(staged->commit(platform::Durability::Cached));
    EXPECT_EQ(test::read_file(inside / "moved" / "secret.txt"), "dentro");
    EXPECT_FALSE(sub->remove_tree("secret.txt"));
    EXPECT_TRUE(outside_untouched());
    // Opening by name again meets the link and refuses it.
    auto again = folder->open_folder("folder");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::errc::too_many_symbolic_link_levels);
}

}  // namespace
}  // namespace BraskLauncher
