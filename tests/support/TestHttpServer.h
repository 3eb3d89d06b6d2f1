#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace BraskLauncher::test {

struct TestRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct TestReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds head_delay{0};     // before anything is sent
    std::chrono::milliseconds body_delay{0};     // after the head, before the body
    bool cut_body = false;                       // announce the whole body, send half, close
    std::chrono::milliseconds trickle{0};        // send the body a step at a time, this far apart
    size_t trickle_step = 1;                     // bytes per step of a trickle
    std::atomic<uint64_t>* body_sent = nullptr;  // counts the body bytes handed to the socket
    bool endless = false;  // no length; the body repeated until the client leaves
};

// A small HTTP/1.1 server on 127.0.0.1 with a scripted answer per request, for tests only.
class TestHttpServer {
  public:
    using Handler = std::function<TestReply(const TestRequest&)>;

    explicit TestHttpServer(Handler handler);
    ~TestHttpServer();

    int port() const { return m_port; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<TestRequest> requests();

  private:
    using Socket = std::shared_ptr<asio::ip::tcp::socket>;
    void accept_loop();
    void serve(Socket socket);
    bool sleep_unless_stopped(std::chrono::milliseconds delay);

    Handler m_handler;
    asio::io_context m_io;  // only for the sockets: every call on them blocks
    asio::ip::tcp::acceptor m_listener{m_io};
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::vector<Socket> m_open;
    std::vector<TestRequest> m_requests;
};

}  // namespace BraskLauncher::test
