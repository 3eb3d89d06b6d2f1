/*
 * Serves HTTP/1.1 on a loopback port for tests and can deliver replies badly: late, in small
 * pieces, cut short or without end. One thread accepts connections and each connection gets its
 * own thread, which reads requests, passes them to the handler and sends the reply as its fields
 * say. The open sockets, the connection threads and the recorded requests are shared under
 * m_mutex. The destructor raises m_stopping, wakes whatever blocks and joins all the threads.
 */
#include "support/TestHttpServer.h"

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <cctype>
#include <stdexcept>

namespace BraskLauncher::test {
namespace {

using asio::ip::tcp;

// asio::write goes on until all bytes are handed over or an error occurs, so false means the
// connection is of no more use.
bool send_all(tcp::socket& socket, std::string_view data) {
    asio::error_code error;
    asio::write(socket, asio::buffer(data.data(), data.size()), error);
    return !error;
}

// Reads what has arrived (at least one byte); false when the peer is gone.
bool receive(tcp::socket& socket, std::string& buffer) {
    char chunk[8192];
    asio::error_code error;
    size_t n = socket.read_some(asio::buffer(chunk), error);
    if (error || n == 0) return false;
    buffer.append(chunk, n);
    return true;
}

// HTTP header names ignore case, so they are stored in one form. The unsigned char parameter keeps
// tolower within its allowed range.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

TestHttpServer::TestHttpServer(Handler handler) : m_handler(std::move(handler)) {
    asio::error_code error;
    // Port 0 lets the system pick a free port, so servers can run side by side.
    tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    m_listener.open(loopback.protocol(), error);
    if (!error) m_listener.bind(loopback, error);
    if (!error) m_listener.listen(128, error);
    if (error) throw std::runtime_error("test server cannot listen: " + error.message());
    m_port = m_listener.local_endpoint().port();
    // Started last, when the port is known and the socket listens; a client that connects before
    // the first accept waits in the backlog.
    m_acceptor = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
    // Set before the wake-up connection, or the accept loop would take that for a client and block
    // again.
    m_stopping = true;
    // A connection of our own wakes the blocked accept, on every system.
    {
        tcp::socket wake(m_io);
        asio::error_code ignored;
        wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<uint16_t>(m_port)),
                     ignored);
        // Once the accept thread has ended, no connection can be added, so the lists below are
        // complete.
        m_acceptor.join();
    }
    {
        std::lock_guard lock(m_mutex);
        asio::error_code ignored;
        for (const Socket& socket : m_open) {
            // Wakes a connection's thread blocked in a read: shutdown does on Linux; Windows
            // needs the socket closed under it (its thread then finds it closed).
#ifdef _WIN32
            socket->close(ignored);
#else
            socket->shutdown(tcp::socket::shutdown_both, ignored);
#endif
        }
    }
    // Joined without the mutex, because each connection's thread takes it to remove its socket
    // before it ends; holding it here would deadlock.
    for (auto& t : m_connections) t.join();
}

std::vector<TestRequest> TestHttpServer::requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TestHttpServer::accept_loop() {
    while (!m_stopping) {
        auto socket = std::make_shared<tcp::socket>(m_io);
        asio::error_code error;
        m_listener.accept(*socket, error);
        // Checked again because the connection just accepted may be the destructor's own.
        if (m_stopping) return;
        if (error) continue;
        std::lock_guard lock(m_mutex);
        // The socket is listed before its thread starts and under the same lock, so the destructor
        // can find it and the thread can remove it.
        m_open.push_back(socket);
        m_connections.emplace_back([this, socket] { serve(socket); });
    }
}

// Waits in steps of 10 ms, so that even a reply delayed by 60 s does not hold up the destructor.
// False means the server is stopping.
bool TestHttpServer::sleep_unless_stopped(std::chrono::milliseconds delay) {
    auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !m_stopping;
}

void TestHttpServer::serve(Socket socket) {
    tcp::socket& fd = *socket;
    // Lives as long as the connection: bytes read beyond one request are the start of the next.
    std::string buffer;
    while (!m_stopping) {
        size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(fd, buffer)) goto done;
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
            // The target lies between the first and last space: in "GET /games.json HTTP/1.1"
            // these are at 3 and 15, which gives 11 characters from 4.
            request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
            while (pos < head.size()) {
                size_t end = head.find("\r\n", pos);
                if (end == std::string::npos) end = head.size();
                std::string line = head.substr(pos, end - pos);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    // A value of nothing but spaces becomes empty, as the search then returns npos
                    // and everything is erased.
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers[lower(line.substr(0, colon))] = value;
                }
                pos = end + 2;
            }
        }
        // Only Content-Length gives a request a body; without it the length is 0.
        size_t length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
            length = std::stoul(it->second);
        }
        while (buffer.size() < length) {
            if (!receive(fd, buffer)) goto done;
        }
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
            // Recorded before the handler runs, so requests() also lists one still being answered.
            // The lock is released first, so the handler may call requests() itself.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }

        TestReply reply = m_handler(request);
        if (!sleep_unless_stopped(reply.head_delay)) break;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
        head += "Content-Type: " + reply.content_type + "\r\n";
        if (reply.endless) {
            // Without a length, only the closing of the connection could end the body.
            head += "Connection: close\r\n";
        } else {
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        }
        for (auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (!send_all(fd, head)) break;
        if (!sleep_unless_stopped(reply.body_delay)) break;
        auto send_body = [&](std::string_view bytes) {
            if (!send_all(fd, bytes)) return false;
            // Counts bytes handed to the system, which the client may not have read yet.
            if (reply.body_sent) *reply.body_sent += bytes.size();
            return true;
        };
        if (reply.cut_body) {
            // The head promised the full size: of 1000 bytes 500 are sent, then the connection
            // closes.
            send_body(std::string_view(reply.body).substr(0, reply.body.size() / 2));
            break;
        }
        if (reply.endless) {
            // Repeats the same body until the client goes away or the server stops.
            while (!m_stopping.load() && send_all(fd, reply.body)) {
            }
            break;
        }
        if (reply.trickle.count() > 0) {
            bool sent = true;
            // At least 1, since a step of 0 would never advance. With step 2, a body of 5 bytes
            // goes out as 2, 2 and 1, with a pause before each piece.
            const size_t step = std::max<size_t>(1, reply.trickle_step);
            for (size_t i = 0; sent && i < reply.body.size(); i += step) {
                sent = sleep_unless_stopped(reply.trickle) &&
                       send_body(std::string_view(reply.body).substr(i, step));
            }
            if (!sent) break;
            continue;
        }
        if (!send_body(reply.body)) break;
    }
done:
    // The destructor uses the listed sockets under this lock, so it cannot touch one while it is
    // being closed here. Errors are ignored because the socket may be shut down or closed already.
    std::lock_guard lock(m_mutex);
    asio::error_code ignored;
    fd.shutdown(tcp::socket::shutdown_both, ignored);
    fd.close(ignored);
    std::erase(m_open, socket);
}

}  // namespace BraskLauncher::test
