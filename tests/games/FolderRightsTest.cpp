// Rights inside and around a game folder: what its owner made read-only or unreadable is still
// theirs to update and remove, however deep; what another account may change is refused.
// Linux only: the cases run another account's work in a child process, so they need root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "archive/ZipExtract.h"
#include "games/FolderSafety.h"
#include "platform/Folder.h"
#include "support/TestSupport.h"
#include "support/ZipBuilder.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;
constexpr uid_t kOther = 65534;  // nobody

// Runs `work` in a child process as the account `nobody`; true when it succeeded there.
bool as_other_account(const std::function<bool()>& work) {
    pid_t child = ::fork();
    // The account is changed in a child because a root process that gives up its user id this way
    // cannot take it back. The group goes first: after setuid the right to change it is lost.
    if (child == 0) {
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(2);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as a failure too, so a crash in the work cannot pass for
    // success.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The iterator gives only what lies below the root, hence the separate chown for the root itself.
// lchown changes a link and not its target.
void give_to_other(const fs::path& root) {
    ASSERT_EQ(::chown(root.c_str(), kOther, kOther), 0);
    for (auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), kOther, kOther), 0) << e.path();
}

class FolderRightsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
        fs::permissions(dir.path(), fs::perms::all);  // the other account must reach inside
    }
    fs::path game() { return dir.path() / "game"; }
    test::TempDir dir;
};

TEST_F(FolderRightsTest, folders_made_read_only_or_unreadable_are_removed_by_their_owner) {
    test::write_file(game() / "ro" / "locked" / "save.dat", "x");
    test::write_file(game() / "ro" / "file.txt", "x");
    give_to_other(game());
    // Without write permission on "ro" its owner can unlink nothing in it, and "locked" cannot
    // even be listed, so removal has to restore the rights on the way down. Root would pass these
    // checks regardless, which is why the removal runs as the other account.
    fs::permissions(game() / "ro" / "locked", fs::perms::none);
    fs::permissions(game() / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::others_read);
    // The result of remove_tree converts to true on failure, hence the negation.
    EXPECT_TRUE(as_other_account([&] { return !platform::remove_tree(game()); }));
    EXPECT_FALSE(fs::exists(game()));
}

TEST_F(FolderRightsTest, a_tree_deeper_than_the_open_file_limit_is_removed) {
    // Made by handle: the whole path is longer than a path may be.
    test::write_file(game() / "d" / "d" / "side.txt", "x");
    int fd = ::open(game().c_str(), O_RDONLY | O_DIRECTORY);
    // The first two folders already exist from side.txt, so mkdirat fails there and openat simply
    // enters them; the chain ends up 1500 levels deep.
    for (int i = 0; i < 1500 && fd >= 0; ++i) {
        ::mkdirat(fd, "d", 0755);
        // The next folder is opened before its parent is closed, so the loop holds two handles at
        // most. A failed open gives -1, which ends the loop and is caught by the assertion below.
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ::close(::openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644));
    ::close(fd);
    // The lower limit is set in a child so that the test process keeps its own. With 256
    // descriptors for 1500 levels, a removal that held one open per level would run out.
    pid_t child = ::fork();
    if (child == 0) {
        struct rlimit few = {256, 256};
        ::setrlimit(RLIMIT_NOFILE, &few);
        ::_exit(platform::remove_tree(game()) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(game()));
}

// A repair unpacks into the folders as the player left them.
TEST_F(FolderRightsTest, extraction_writes_into_folders_made_read_only_or_unreadable) {
    test::write_file(game() / "data" / "old.txt", "old");
    test::write_file(game() / "hidden" / "old.txt", "old");
    const fs::path zip = dir.path() / "p.zip";
    ASSERT_TRUE(test::write_zip(zip, {{"data/new.txt", "new"}, {"hidden/old.txt", "new"}}));
    give_to_other(game());
    // The child reads the archive as the other account, so it must own it as well.
    ASSERT_EQ(::chown(zip.c_str(), kOther, kOther), 0);
    fs::permissions(game() / "data", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(game() / "hidden", fs::perms::none);
    // All three folders stop their owner in a different way: "game" and "data" can be read but not
    // written, and "hidden" cannot even be entered.
    fs::permissions(game(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(as_other_account([&] {
        auto folder = platform::Folder::open(game());
        // open_to_owner gives a true value on failure. Only the game folder's own rights are
        // handled here; "data" and "hidden" are left to extract_zip.
        if (!folder || folder->open_to_owner()) return false;
        return archive::extract_zip(zip, game()).has_value();
    }));
    // The first file is new and needs a writable folder; the second replaces one whose folder had
    // no rights at all.
    EXPECT_EQ(test::read_file(game() / "data" / "new.txt"), "new");
    EXPECT_EQ(test::read_file(game() / "hidden" / "old.txt"), "new");
}

TEST_F(FolderRightsTest, a_folder_another_account_may_change_is_refused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& install, const fs::path& game)> prepare;
        bool safe;
    };
    // The check runs as root, so root plays the player and `nobody` the stranger. In a sticky
    // folder a stranger cannot rename or remove what another account owns, so the game folder
    // cannot be swapped, and the case is safe although everyone may write there.
    const Case cases[] = {
        {"the player's own folders", [](auto&, auto&) {}, true},
        {"a game folder not yet made", [](auto&, auto& g) { fs::remove(g); }, true},
        {"a game folder of another account",
         [](auto&, auto& g) { ASSERT_EQ(::chown(g.c_str(), kOther, kOther), 0); }, false},
        {"a game folder everyone may write",
         [](auto&, auto& g) { fs::permissions(g, fs::perms::all); }, false},
        {"a game folder its group may write, the group being another",
         [](auto&, auto& g) {
             // The owner stays root and only the group changes, so the refusal comes from the
             // group's write permission.
             ASSERT_EQ(::chown(g.c_str(), 0, kOther), 0);
             fs::permissions(g, fs::perms::owner_all | fs::perms::group_all);
         },
         false},
        {"an install folder everyone may write",
         [](auto& i, auto&) { fs::permissions(i, fs::perms::all); }, false},
        {"an install folder shared with the sticky bit, like /tmp",
         [](auto& i, auto&) { fs::permissions(i, fs::perms::all | fs::perms::sticky_bit); }, true},
        {"an install folder of another account",
         [](auto& i, auto&) { ASSERT_EQ(::chown(i.c_str(), kOther, kOther), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case keeps changed owners and rights from leaking into the next one.
        test::TempDir root;
        const fs::path install = root.path() / "Games";
        const fs::path game_folder = install / "demo";
        fs::create_directories(game_folder);
        // Rights are set outright, 0755 here and 0700 below, so the umask has no say and a refusal
        // can only come from what the case prepares.
        fs::permissions(install, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        fs::permissions(game_folder, fs::perms::owner_all);
        c.prepare(install, game_folder);
        auto checked = games::check_folders_are_safe(install, game_folder);
        EXPECT_EQ(checked.has_value(), c.safe);
        if (!c.safe) {
            // Only the start and the end of the message are compared; the text between them is
            // left open.
            EXPECT_TRUE(checked.error().starts_with("La cartella ")) << checked.error();
            EXPECT_TRUE(checked.error().ends_with(
                " non e sicura: appartiene a un altro utente o altri utenti possono modificarla."))
                << checked.error();
        }
    }
}

}  // namespace
}  // namespace BraskLauncher
