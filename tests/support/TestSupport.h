#pragma once

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Host.h"
#include "core/Runtime.h"
#include "service/Publisher.h"

namespace BraskLauncher::test {

// Starts a task on the run time; its value (or exception) arrives through the future. The answer
// is given on a worker, never through Asio's system executor and its pool of threads.
template <class T>
std::future<T> start(Runtime& runtime, Task<T> task) {
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> future = answer->get_future();
    runtime.spawn(std::move(task), [answer](std::exception_ptr error, auto... value) {
        if (error) {
            answer->set_exception(error);
        } else {
            answer->set_value(std::move(value)...);
        }
    });
    return future;
}

// Runs a task on the run time and waits for its value on the test's thread.
template <class T>
T run_sync(Runtime& runtime, Task<T> task) {
    return start(runtime, std::move(task)).get();
}

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        set(value);
    }
    ~ScopedEnv() { set(m_old); }

  private:
    void set(const std::optional<std::string>& value) {
#ifdef _WIN32
        // Also changes the process environment that Windows' own calls read.
        ::_putenv_s(m_name, value ? value->c_str() : "");
#else
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
#endif
    }
    const char* m_name;
    std::optional<std::string> m_old;
};

// A fresh empty folder under the system's temporary folder, removed with its content afterwards.
class TempDir {
  public:
    TempDir();
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Collects events instead of showing them.
class RecordingHost final : public app::Host {
  public:
    void emit(std::string_view event, const Json& payload) override;
    void request_exit(int code) override { exit_code = code; }
    std::vector<std::pair<std::string, Json>> events();
    std::optional<int> exit_code;

  private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_events;
};

// The service at `base_url`, trusting no key, remembering accepted versions where the program
// does.
service::Publisher publisher_at(std::string base_url);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Runs a program with this process's environment and waits for its exit status (-1 when it did
// not start).
int run_program(const std::filesystem::path& program, const std::vector<std::string>& args);

#ifndef _WIN32
// Runs a shell command line and gives its standard output.
std::string shell_output(const std::string& command);
#endif

// Makes a symbolic link to a file or a folder; false where none was made. Windows gives links only
// to privileged users, and wine reports a link made where it made none.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link);
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

// A program named by an absolute path, and the variable that names the folder for temporary files.
#ifdef _WIN32
inline constexpr const char* kAbsoluteProgram = "C:\\windows\\system32\\cmd.exe";
inline constexpr const char* kTempVariable = "TMP";
#else
inline constexpr const char* kAbsoluteProgram = "/bin/sh";
inline constexpr const char* kTempVariable = "TMPDIR";
#endif

}  // namespace BraskLauncher::test
