// Files that other programs hold: replaced, renamed and removed once a brief hold ends, refused
// with their own error after a bounded wait when the hold does not end, and names freed at once
// when a removed file is still open elsewhere.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/Process.h"
#include "platform/windows/Win.h"
#include "support/TestSupport.h"

namespace BraskLauncher::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A program holding `path` without sharing it for writing or deletion, for `ms` (for ever when
// negative); ended when the object goes.
class Holder {
  public:
    Holder(const fs::path& path, int ms) {
        const fs::path ready = path.string() + ".ready";
        auto started = start_process(
            {.program = HOLD_FILE, .args = {path.string(), std::to_string(ms), ready.string()}});
        EXPECT_TRUE(started);
        if (started) m_child.emplace(std::move(*started));
        for (int i = 0; i < 1000 && !fs::exists(ready); ++i) ::Sleep(10);
        EXPECT_TRUE(fs::exists(ready));
    }
    ~Holder() {
        if (!m_child) return;
        m_child->kill();
        m_child->wait();
    }

  private:
    std::optional<ChildProcess> m_child;
};

bool running_under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

struct Operation {
    const char* name;
    std::function<std::error_code(const Folder&, const fs::path&)> run;
};

const Operation kOperations[] = {
    {"replace",
     [](const Folder&, const fs::path& dir) {
         return replace_file(dir / "target.json", "{\"new\":1}", FileAccess::Shared);
     }},
    {"rename over",
     [](const Folder& folder, const fs::path&) {
         return folder.move_to("source.json", folder, "target.json");
     }},
    {"remove",
     [](const Folder& folder, const fs::path&) { return folder.remove_file("target.json"); }},
    {"rename away",
     [](const Folder& folder, const fs::path&) {
         return folder.move_to("target.json", folder, "elsewhere.json");
     }},
};

// A folder holding the file every operation aims at, and the one "rename over" moves onto it.
SysResult<Folder> target_and_source(const fs::path& dir) {
    test::write_file(dir / "target.json", "{\"old\":1}");
    test::write_file(dir / "source.json", "{\"new\":1}");
    return Folder::open(dir);
}

TEST(FileHolds, a_brief_hold_is_waited_for) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        test::TempDir dir;
        auto folder = target_and_source(dir.path());
        ASSERT_TRUE(folder);
        Holder holder(dir.path() / "target.json", 200);
        EXPECT_FALSE(op.run(*folder, dir.path()));
    }
}

TEST(FileHolds, a_hold_that_does_not_end_fails_as_busy_within_the_bound) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.name);
        test::TempDir dir;
        auto folder = target_and_source(dir.path());
        ASSERT_TRUE(folder);
        Holder holder(dir.path() / "target.json", -1);
        const auto start = Clock::now();
        const std::error_code error = op.run(*folder, dir.path());
        const auto waited = Clock::now() - start;
        EXPECT_EQ(error, std::errc::device_or_resource_busy) << error.message();
        // Told in the system's words for a sharing violation, in the user's language.
        EXPECT_EQ(error_text(error),
                  error_text(std::error_code(ERROR_SHARING_VIOLATION, std::system_category())));
        EXPECT_GE(waited, std::chrono::seconds(2));
        EXPECT_LT(waited, std::chrono::seconds(6));
        EXPECT_EQ(test::read_file(dir.path() / "target.json"), "{\"old\":1}");
    }
}

TEST(FileHolds, a_removed_file_still_open_elsewhere_frees_its_name_at_once) {
    test::TempDir dir;
    auto folder = Folder::open(dir.path());
    ASSERT_TRUE(folder);
    for (const char* name : {"game.exe", "data/level.bin"}) {
        SCOPED_TRACE(name);
        auto made = folder->make_folders(split_last(name).folder);
        ASSERT_TRUE(made);
        test::write_file(dir.path() / name, "old");
        // A reader that shares deletion, as a game's own crash reporter or an indexer might.
        HANDLE reader = ::CreateFileW((dir.path() / name).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(folder->remove_file(name));
        // Installed again while the old one is still open.
        auto staged = made->stage_file(split_last(name).last, FileMode::Regular);
        ASSERT_TRUE(staged) << staged.error().message();
        ASSERT_FALSE(staged->write("new"));
        EXPECT_FALSE(staged->commit(Durability::Flushed));
        EXPECT_EQ(test::read_file(dir.path() / name), "new");
        ::CloseHandle(reader);
    }
}

TEST(FileHolds, settings_are_replaced_while_another_launcher_reads_them) {
    test::TempDir dir;
    const fs::path settings = dir.path() / "settings.json";
    test::write_file(settings, "{\"old\":1}");
    HANDLE reader = ::CreateFileW(settings.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const std::error_code error = replace_file(settings, "{\"new\":1}", FileAccess::OwnerOnly);
    ::CloseHandle(reader);
    if (error == std::errc::permission_denied && running_under_wine())
        GTEST_SKIP() << "wine renames without POSIX semantics; Windows 10 1809 and later do";
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(test::read_file(settings), "{\"new\":1}");
}

TEST(FileHolds, hidden_and_system_files_are_overwritten) {
    test::TempDir dir;
    const fs::path file = dir.path() / "desktop.ini";
    test::write_file(file, "old");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    auto out = OutputFile::create(file, OutputFile::Kind::Regular, true);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_FALSE(out->write("new"));
    ASSERT_FALSE(out->close());
    EXPECT_EQ(test::read_file(file), "new");
}

}  // namespace
}  // namespace BraskLauncher::platform
