/*
 * Checks the clean-up of update leftovers in one folder: files whose name ends in exactly ".old"
 * go, and other names stay.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace BraskLauncher {
namespace {

TEST(Startup, removes_only_files_with_the_exact_old_extension) {
    test::TempDir dir;
    auto p = [&](const char* name) { return dir.path() / name; };
    for (const char* name : {"launcher.exe.old", "BraskLauncher.old", ".old", "notes.OLD", "old", "a.old.txt"}) {
        test::write_file(p(name), "x");
    }
    // A folder with the right ending must stay, since only files are removed.
    std::filesystem::create_directory(p("backup.old"));
    remove_update_leftovers(dir.path());
    for (const char* gone : {"launcher.exe.old", "BraskLauncher.old", ".old"}) EXPECT_FALSE(exists(p(gone))) << gone;
    for (const char* kept : {"notes.OLD", "old", "a.old.txt", "backup.old"}) EXPECT_TRUE(exists(p(kept))) << kept;
}

TEST(Startup, ignores_a_folder_it_cannot_read) {
    // Passes if the call returns without throwing.
    remove_update_leftovers("/nonexistent/tandrel");
}

}  // namespace
}  // namespace BraskLauncher
