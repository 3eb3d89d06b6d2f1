#include "support/ReferenceService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace BraskLauncher::test {

int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool wait_for_port(int port, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool production_stack() {
    const char* stack = std::getenv("TANDREL_TEST_STACK");
    return stack && std::string_view(stack) == "production";
}

ReferenceService::ReferenceService() {
    m_port = free_loopback_port();
    std::string serve = std::string(TANDREL_SOURCE_DIR) +
                        (production_stack() ? "/server/serve-stack" : "/server/serve");
    std::string port = std::to_string(m_port);
    std::string data = m_data.path().string();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setpgid(0, 0);
        ::setenv("TANDREL_REQUEST_LOG", (data + "/requests.log").c_str(), 1);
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

}  // namespace BraskLauncher::test
