#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"
#include "update/Leftovers.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

// Files that start like a program of this system, and the name the launcher is published under.
#ifdef _WIN32
constexpr std::string_view kProgram = "MZ exit 0";
constexpr std::string_view kOldProgram = "MZ echo old";
constexpr const char* kStandardName = "BraskLauncher.exe";
#else
constexpr std::string_view kProgram = "#!/bin/sh\nexit 0\n";
constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";
constexpr const char* kStandardName = "BraskLauncher";
#endif

void write_program(const fs::path& path, std::string_view bytes = kProgram) {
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
    EXPECT_EQ(test::read_file(p("launcher")), kProgram);
}

TEST(Leftovers, puts_the_previous_executable_back_when_the_new_one_is_missing_or_cut) {
    test::TempDir dir;
    write_program(dir.path() / "cut.old", kOldProgram);
    test::write_file(dir.path() / "cut", "");  // an empty file is no program
    write_program(dir.path() / "gone.old", kOldProgram);
    remove_update_leftovers(dir.path());
    EXPECT_EQ(test::read_file(dir.path() / "cut"), kOldProgram);
    EXPECT_EQ(test::read_file(dir.path() / "gone"), kOldProgram);
    EXPECT_FALSE(exists(dir.path() / "cut.old"));
    EXPECT_FALSE(exists(dir.path() / "gone.old"));
}

TEST(Leftovers, an_update_to_the_standard_name_keeps_the_new_launcher_only) {
    test::TempDir dir;
    write_program(dir.path() / "renamed.old");
    write_program(dir.path() / kStandardName);
    remove_update_leftovers(dir.path());
    EXPECT_FALSE(exists(dir.path() / "renamed.old"));
    EXPECT_FALSE(exists(dir.path() / "renamed"));
}

TEST(Leftovers, ignores_a_folder_it_cannot_read) {
    remove_update_leftovers("/nonexistent/tandrel");
}

}  // namespace
}  // namespace BraskLauncher
