#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace BraskLauncher::test {
namespace {

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

TestHttpServer::TestHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen_fd, 128) != 0) {
        throw std::runtime_error("test server cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
    m_stopping = true;
    ::shutdown(m_listen_fd, SHUT_RDWR);
    ::close(m_listen_fd);
    m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_connections) t.join();
}

std::vector<TestRequest> TestHttpServer::requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TestHttpServer::accept_loop() {
    while (!m_stopping) {
        int fd = ::accept(m_listen_fd, nullptr, nullptr);
        if (fd < 0) {
            if (m_stopping) return;
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_open_fds.push_back(fd);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

bool TestHttpServer::sleep_unless_stopped(std::chrono::milliseconds delay) {
    auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !m_stopping;
}

void TestHttpServer::serve(int fd) {
    std::string buffer;
    char chunk[8192];
    while (!m_stopping) {
        size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) goto done;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        TestRequest request;
        {
            std::string head = buffer.substr(0, head_end);
            buffer.erase(0, head_end + 4);
            size_t line_end = head.find("\r\n");
            std::string first = head.substr(0, line_end);
            size_t sp1 = first.find(' ');
            size_t sp2 = first.rfind(' ');
            request.method = first.substr(0, sp1);
            request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
            while (pos < head.size()) {
                size_t end = head.find("\r\n", pos);
                if (end == std::string::npos) end = head.size();
                std::string line = head.substr(pos, end - pos);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers[lower(line.substr(0, colon))] = value;
                }
                pos = end + 2;
            }
        }
        size_t length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
            length = std::stoul(it->second);
        }
        while (buffer.size() < length) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) goto done;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }

        TestReply reply = m_handler(request);
        if (!sleep_unless_stopped(reply.head_delay)) break;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
        head += "Content-Type: " + reply.content_type + "\r\n";
        if (reply.endless) {
            head += "Connection: close\r\n";
        } else {
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        }
        for (auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (!send_all(fd, head)) break;
        if (!sleep_unless_stopped(reply.body_delay)) break;
        if (reply.cut_body) {
            send_all(fd, std::string_view(reply.body).substr(0, reply.body.size() / 2));
            break;
        }
        if (reply.endless) {
            while (!m_stopping.load() && send_all(fd, reply.body)) {
            }
            break;
        }
        if (reply.trickle.count() > 0) {
            bool sent = true;
            for (size_t i = 0; sent && i < reply.body.size(); ++i) {
                sent = sleep_unless_stopped(reply.trickle) &&
                       send_all(fd, std::string_view(reply.body).substr(i, 1));
            }
            if (!sent) break;
            continue;
        }
        if (!send_all(fd, reply.body)) break;
    }
done:
    std::lock_guard lock(m_mutex);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::erase(m_open_fds, fd);
}

}  // namespace BraskLauncher::test
