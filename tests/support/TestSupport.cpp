/*
 * Helpers shared by the tests: temporary folders, whole-file reads and writes, child programs,
 * symbolic links and a host that records events. Failures surface in different ways. A temporary
 * folder that can't be made throws, the link helpers return false, and a file that can't be opened
 * reads as an empty string.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/Process.h"
#include "service/AcceptedVersions.h"

namespace BraskLauncher::test {

service::Publisher publisher_at(std::string base_url) {
    return service::Publisher(std::move(base_url), {}, service::trust::accepted_versions_folder());
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

// Throwing here means the object never exists and its destructor never runs, so the removal there
// only meets a folder this constructor made.
TempDir::TempDir(const std::filesystem::path& parent) {
    auto made = platform::make_private_folder(parent, "tandrel-test-");
    if (!made) throw std::runtime_error("no temporary folder: " + made.error().message());
    m_path = *made;
}

TempDir::~TempDir() {
    // An exception leaving a destructor ends the program, so cleaning up reports into an error
    // code instead.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The bits are added before the iterator moves on, since moving on is what opens this
        // folder to go into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void RecordingHost::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(m_mutex);
    m_events.emplace_back(std::string(event), payload);
}

std::vector<std::pair<std::string, Json>> RecordingHost::events() {
    // Returns a copy made under the lock, so a test can walk through it while other threads still
    // emit.
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    auto child = platform::start_process({.program = program, .args = args, .working_folder = "."});
    return child ? child->wait() : -1;
}

#ifndef _WIN32
std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}
#endif

bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    // symlink_status looks at the link and not at its target, so a link to something missing still
    // counts.
    return !error && std::filesystem::is_symlink(std::filesystem::symlink_status(link, error));
}

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_directory_symlink(target, link, error);
    return !error && std::filesystem::is_symlink(std::filesystem::symlink_status(link, error));
}

}  // namespace BraskLauncher::test
