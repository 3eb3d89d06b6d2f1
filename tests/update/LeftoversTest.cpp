#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"
#include "update/Leftovers.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

void write_program(const fs::path& path, std::string_view bytes = "#!/bin/sh\nexit 0\n") {
    test::write_file(path, bytes);
    fs::permissions(path, fs::perms::owner_all);
}

TEST(Leftovers, settles_only_files_with_the_exact_old_extension) {
    test::TempDir dir;
    auto p = [&](const char* name) { return dir.path() / name; };
    write_program(p("launcher"));
    write_program(p("BraskLauncher"));
    for (const char* name :
         {"launcher.old", "BraskLauncher.old", "notes.OLD", "old", "a.old.txt"}) {
        test::write_file(p(name), "x");
    }
    fs::create_directory(p("backup.old"));
    fs::create_directories(p(".tandrel-staging-abc123") / "sub");
    remove_update_leftovers(dir.path());
    for (const char* gone : {"launcher.old", "BraskLauncher.old", ".tandrel-staging-abc123"}) {
        EXPECT_FALSE(exists(p(gone))) << gone;
    }
    for (const char* kept : {"notes.OLD", "old", "a.old.txt", "backup.old", "launcher"})
        EXPECT_TRUE(exists(p(kept))) << kept;
    EXPECT_EQ(test::read_file(p("launcher")), "#!/bin/sh\nexit 0\n");
}

TEST(Leftovers, puts_the_previous_executable_back_when_the_new_one_is_missing_or_cut) {
    test::TempDir dir;
    write_program(dir.path() / "cut.old", "#!/bin/sh\necho old\n");
    test::write_file(dir.path() / "cut", "");  // an empty file is no program
    write_program(dir.path() / "gone.old", "#!/bin/sh\necho old\n");
    remove_update_leftovers(dir.path());
    EXPECT_EQ(test::read_file(dir.path() / "cut"), "#!/bin/sh\necho old\n");
    EXPECT_EQ(test::read_file(dir.path() / "gone"), "#!/bin/sh\necho old\n");
    EXPECT_FALSE(exists(dir.path() / "cut.old"));
    EXPECT_FALSE(exists(dir.path() / "gone.old"));
}

TEST(Leftovers, an_update_to_the_standard_name_keeps_the_new_launcher_only) {
    test::TempDir dir;
    write_program(dir.path() / "renamed.old");
    write_program(dir.path() / "BraskLauncher");
    remove_update_leftovers(dir.path());
    EXPECT_FALSE(exists(dir.path() / "renamed.old"));
    EXPECT_FALSE(exists(dir.path() / "renamed"));
}

TEST(Leftovers, ignores_a_folder_it_cannot_read) {
    remove_update_leftovers("/nonexistent/tandrel");
}

}  // namespace
}  // namespace BraskLauncher
