#include "support/ReferenceService.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include "platform/windows/Win.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace BraskLauncher::test {

using asio::ip::tcp;

int free_loopback_port() {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return probe.local_endpoint().port();
}

bool wait_for_port(int port, std::chrono::milliseconds limit) {
    asio::io_context io;
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        tcp::socket socket(io);
        asio::error_code error;
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port)),
                       error);
        if (!error) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool production_stack() {
    const char* stack = std::getenv("TANDREL_TEST_STACK");
    return stack &&
           (std::string_view(stack) == "production" || std::string_view(stack) == "cluster");
}

bool cluster_form() {
    const char* stack = std::getenv("TANDREL_TEST_STACK");
    return stack && std::string_view(stack) == "cluster";
}

#ifdef _WIN32

// Under wine the service (a PHP program of the host) is started through a host shell script
// that ends it when a "stop" file appears in its data folder; that folder is a host folder that
// wine shows as Z:\ (TANDREL_SERVICE_DATA, set by the test run).
namespace {

std::filesystem::path service_data_base() {
    const char* base = std::getenv("TANDREL_SERVICE_DATA");
    if (!base || !*base) throw std::runtime_error("TANDREL_SERVICE_DATA is not set");
    return base;
}

}  // namespace

ReferenceService::ReferenceService() : m_data(service_data_base()) {
    m_port = free_loopback_port();
    // The host's shell, as wine shows it; the script's path is a host path.
    const std::wstring shell = L"Z:\\bin\\sh";
    std::string script = std::string(TANDREL_SOURCE_DIR) + "/tests/windows/reference_service.sh";
    std::wstring line = L"sh \"" + std::filesystem::path(script).wstring() + L"\" " +
                        std::to_wstring(m_port) + L" \"" + m_data.path().wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        throw std::runtime_error("the reference service did not start");
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    m_started = true;
    if (!wait_for_port(m_port, std::chrono::seconds(30))) {
        throw std::runtime_error("the reference service did not start");
    }
}

ReferenceService::~ReferenceService() {
    if (!m_started) return;
    write_file(m_data.path() / "stop", "");
    // The port going quiet tells the service has ended.
    for (int i = 0; i < 100 && wait_for_port(m_port, std::chrono::milliseconds(1)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

#else

ReferenceService::ReferenceService() {
    m_port = free_loopback_port();
    std::string serve =
        std::string(TANDREL_SOURCE_DIR) + (cluster_form()       ? "/server/serve-cluster"
                                           : production_stack() ? "/server/serve-stack"
                                                                : "/server/serve");
    std::string port = std::to_string(m_port);
    std::string data = m_data.path().string();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setpgid(0, 0);
        ::setenv("TANDREL_REQUEST_LOG", (data + "/requests.log").c_str(), 1);
        // The tests report made-up game ids without publishing a catalogue, as the operator of
        // a test service allows; a test that wants the default sets it to "off" itself.
        ::setenv("TANDREL_CREDIT_UNPUBLISHED", "on", 0);
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::execl(serve.c_str(), serve.c_str(), port.c_str(), data.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0 || !wait_for_port(m_port, std::chrono::seconds(30))) {
        throw std::runtime_error("the reference service did not start");
    }
}

ReferenceService::~ReferenceService() {
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

#endif

}  // namespace BraskLauncher::test
