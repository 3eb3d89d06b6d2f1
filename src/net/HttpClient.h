#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/Runtime.h"

namespace BraskLauncher::net::http {

enum class Method { Get, Post };

// Bytes `first` to `last` (inclusive) of a resource; no `last`: to its end.
struct ByteRange {
    uint64_t first = 0;
    std::optional<uint64_t> last;
};

// An answer's Content-Range: the bytes it holds and the whole resource's length when given.
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    std::optional<uint64_t> total;
    bool operator==(const ContentRange&) const = default;
};

// "bytes first-last/total" (total may be "*"); nullopt for anything else.
std::optional<ContentRange> parse_content_range(std::string_view value);

struct Request {
    Method method = Method::Get;
    std::string url;
    std::string body;          // sent with POST
    std::string content_type;  // Content-Type header, when not empty
    // Whole exchange, from connecting until the last body byte; zero means no limit.
    std::chrono::milliseconds timeout{0};
    // When set, body pieces are handed here as they arrive instead of being collected; returning
    // false aborts the transfer. Both callbacks run on the network thread.
    std::function<bool(std::string_view)> on_body;
    // Called once with the status and the announced body length of the final answer head.
    std::function<void(long status, std::optional<uint64_t> length)> on_head;
    // A transfer that moves no byte for this long is given up; zero means never.
    std::chrono::seconds stall_limit{0};
    // With `stall_limit`: fewer bytes than this over that long also count as a stall (a trickle).
    long stall_bytes = 1;
    // Larger pieces for big downloads mean fewer callbacks; zero keeps the transport's default.
    long piece_size = 0;
    // A collected body longer than this (announced or received) breaks off the exchange as a body
    // failure; zero means no limit.
    uint64_t max_body = 0;
    // When set, every redirect is followed only to an address this accepts; a refused redirect
    // ends the exchange as one without an answer.
    std::function<bool(std::string_view address)> allow_redirect;
    // Asks for these bytes only (`Range: bytes=first-` or `first-last`); the answer says whether
    // the server honoured it (206 with its Content-Range) or sent the whole body (200).
    std::optional<ByteRange> range;
    // Counts against the client's download limit (see `Client::set_download_limit`).
    bool limited = false;

    static Request get(std::string url, std::chrono::milliseconds timeout = {},
                       uint64_t max_body = 0) {
        Request r;
        r.url = std::move(url);
        r.timeout = timeout;
        r.max_body = max_body;
        return r;
    }
};

// A status between 200 and 299.
inline bool is_success(long status) {
    return status >= 200 && status <= 299;
}

enum class Outcome {
    Complete,    // head and whole body received
    NoAnswer,    // no final answer head: bad address, DNS, connect, TLS, redirects, time-out
    BodyFailed,  // the head arrived, then the body broke off, ran out of time or was refused
};

struct Response {
    Outcome outcome = Outcome::NoAnswer;
    long status = 0;
    std::optional<uint64_t> content_length;
    std::optional<ContentRange> content_range;  // of a 206 answer
    std::string body;
    std::string error;  // the transport's own description of a failure

    bool status_ok() const { return is_success(status); }
};

namespace detail {
struct Completion {
    virtual ~Completion() = default;
    virtual void complete(Response response) = 0;
};

template <class Handler>
struct HandlerCompletion final : Completion {
    explicit HandlerCompletion(Handler h) : handler(std::move(h)) {}
    void complete(Response response) override {
        // Resume the caller on its own executor, never on the network thread.
        auto executor = asio::get_associated_executor(handler);
        asio::post(executor, [h = std::move(handler), r = std::move(response)]() mutable {
            std::move(h)(std::move(r));
        });
    }
    Handler handler;
};
}  // namespace detail

namespace detail {
struct StreamState;
}

// An answer body read piece by piece by its consumer, away from the network thread: the network
// thread only moves bytes into a bounded buffer, and pauses the transfer while the buffer is full.
class BodyStream {
  public:
    struct Pieces {
        std::vector<std::string> data;  // in order; empty only at the end
        bool end = false;               // the exchange is over: see `result`
    };

    explicit BodyStream(std::shared_ptr<detail::StreamState> state) : m_state(std::move(state)) {}

    // Waits until bytes have arrived or the exchange has ended.
    Task<Pieces> next();
    // Known once any piece, or the end, has arrived.
    long status() const;
    std::optional<uint64_t> content_length() const;
    std::optional<ContentRange> content_range() const;
    // After the end: the outcome, status and error of the exchange (the body is not kept here).
    Response result() const;
    // Hands pieces back once their bytes are used, so that their memory carries the next ones.
    void give_back(std::vector<std::string>&& blocks);
    // Gives the transfer up; nothing more arrives.
    void cancel();

  private:
    std::optional<Pieces> take();

    std::shared_ptr<detail::StreamState> m_state;
};

// The one HTTP client. Copies are cheap handles onto one engine: a network thread that drives all
// transfers at once and keeps connections pooled between requests.
class Client {
  public:
    // Fails with the text start-up shows when the client cannot be built.
    static Result<Client> create();

    template <class Token>
    auto async_send(Request request, Token&& token) {
        return asio::async_initiate<Token, void(Response)>(
            [engine = m_engine](auto handler, Request&& req) {
                using H = std::decay_t<decltype(handler)>;
                submit(*engine, std::move(req),
                       std::make_unique<detail::HandlerCompletion<H>>(std::move(handler)));
            },
            token, std::move(request));
    }

    Task<Response> send(Request request) {
        co_return co_await async_send(std::move(request), asio::use_awaitable);
    }

    // Starts a request whose body is read through the stream (`on_body` is not used).
    BodyStream stream(Request request);

    // Bytes per second that all `limited` requests of this client may receive together; zero:
    // no limit. Running transfers follow a change at once.
    void set_download_limit(uint64_t bytes_per_second);
    uint64_t download_limit() const;

    // Ends the network thread; transfers still under way are dropped without completing.
    void shutdown();

    struct Engine;

  private:
    explicit Client(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) {}
    static void submit(Engine& engine, Request request, std::unique_ptr<detail::Completion> done,
                       std::shared_ptr<detail::StreamState> stream = nullptr);

    std::shared_ptr<Engine> m_engine;
};

}  // namespace BraskLauncher::net::http
