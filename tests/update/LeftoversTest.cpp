/*
 * Runs remove_update_leftovers against throwaway folders and looks at what remains on disk. A
 * previous copy goes back under its program's name only when that name is one of the launcher's
 * own and its file is missing or empty; otherwise the ".old" file is deleted and whatever stands
 * beside it keeps its bytes. The two program texts differ, so the content of a file tells which
 * copy ended up under a name. The later tests cover near-miss names, folders, links and a folder
 * that does not exist.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "update/Leftovers.h"

namespace BraskLauncher {
namespace {

namespace fs = std::filesystem;

// Files that start like a program of this system, and the names our programs are published under.
#ifdef _WIN32
constexpr std::string_view kProgram = "MZ exit 0";
constexpr std::string_view kOldProgram = "MZ echo old";
const std::string kExe = ".exe";
#else
constexpr std::string_view kProgram = "#!/bin/sh\nexit 0\n";
constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";
const std::string kExe = "";
#endif

void write_program(const fs::path& path, std::string_view bytes = kProgram) {
    test::write_file(path, bytes);
    fs::permissions(path, fs::perms::owner_all);
}

struct Case {
    const char* name;
    std::string program;   // beside the leftover: "" for none, "cut" for an empty file
    std::string leftover;  // the ".old" file
    bool put_back;         // the previous copy returns under the program's name
};

TEST(Leftovers, puts_back_only_our_own_programs_and_deletes_every_other_old_file) {
    const std::string running = "launcher" + kExe;
    const std::vector<Case> cases = {
        {"running program whole", running, running + ".old", false},
        {"running program missing", "", running + ".old", true},
        {"running program cut", "cut", running + ".old", true},
        {"window program missing", "", "BraskLauncher" + kExe + ".old", true},
        {"command line cut", "cut", "tandrel-cli" + kExe + ".old", true},
        {"window program whole", "BraskLauncher" + kExe, "BraskLauncher" + kExe + ".old", false},
        {"someone's notes", "notes.txt", "notes.txt.old", false},
        {"a program not ours", "", "other" + kExe + ".old", false},
        {"just the extension", "", ".old", false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path leftover = dir.path() / c.leftover;
        // Cutting four characters removes ".old", so "launcher.old" gives "launcher". For the
        // leftover named just ".old" the rest is empty, and this path then means the temporary
        // folder itself.
        const fs::path beside = dir.path() / c.leftover.substr(0, c.leftover.size() - 4);
        write_program(leftover, kOldProgram);
        if (c.program == "cut") {
            // An empty file stands for a program whose writing was cut short. It has to count as
            // broken, or the whole previous copy would be thrown away.
            test::write_file(beside, "");
        } else if (!c.program.empty()) {
            write_program(beside, kProgram);
        }
        update::remove_update_leftovers(dir.path(), running);
        EXPECT_FALSE(fs::exists(leftover)) << c.name;
        if (c.put_back) {
            EXPECT_EQ(test::read_file(beside), kOldProgram) << c.name;
        } else if (c.program.empty()) {
            // The row named ".old" is exempt because its neighbour path is the temporary folder,
            // which exists all along.
            EXPECT_FALSE(fs::exists(beside) && c.leftover != ".old") << c.name;
        } else {
            EXPECT_EQ(test::read_file(beside), kProgram) << c.name;  // never replaced
        }
    }
}

TEST(Leftovers, leaves_other_names_and_folders_and_removes_staging_folders) {
    test::TempDir dir;
    auto p = [&](const char* name) { return dir.path() / name; };
    // Near misses: another letter case, no dot, and ".old" in the middle of the name.
    for (const char* name : {"notes.OLD", "old", "a.old.txt"}) test::write_file(p(name), "x");
    // A folder stays even though its name ends in ".old"; only files are leftovers of that kind.
    fs::create_directory(p("backup.old"));
    fs::create_directories(p(".tandrel-staging-abc123") / "sub");
    fs::create_directories(p(".tandrel-previous-abc123"));
    update::remove_update_leftovers(dir.path(), "launcher");
    for (const char* kept : {"notes.OLD", "old", "a.old.txt", "backup.old"})
        EXPECT_TRUE(exists(p(kept))) << kept;
    EXPECT_FALSE(exists(p(".tandrel-staging-abc123")));
    EXPECT_FALSE(exists(p(".tandrel-previous-abc123")));
}

TEST(Leftovers, a_link_named_like_a_leftover_goes_as_a_link) {
    test::TempDir dir;
    const fs::path target = dir.path() / "elsewhere" / "launcher";
    fs::create_directories(target.parent_path());
    write_program(target, kOldProgram);
    if (!test::make_link(target, dir.path() / "launcher.old")) {
        GTEST_SKIP() << "not run here (no links)";
    }
    update::remove_update_leftovers(dir.path(), "launcher");
    // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
    // removed link from a dangling one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "launcher.old")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "launcher")));
    EXPECT_EQ(test::read_file(target), kOldProgram);
}

TEST(Leftovers, ignores_a_folder_it_cannot_read) {
    // There is nothing to compare: the test passes when the call returns without throwing.
    update::remove_update_leftovers("/nonexistent/tandrel", "launcher");
}

}  // namespace
}  // namespace BraskLauncher
