#include "net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/BuildConfig.h"
#include "core/Diagnostics.h"
#include "net/Proxy.h"
#include "net/RateLimit.h"
#include "net/Url.h"

namespace BraskLauncher::net::http {
namespace {

constexpr long kConnectTimeoutS = 10;
constexpr long kMaxRedirects = 10;
constexpr long kIdleConnectionS = 90;
constexpr long kKeepAliveS = 15;
// Bytes a stream may hold for its consumer before the transfer pauses.
constexpr size_t kStreamBuffer = 2 << 20;
// The size of the blocks a stream gathers the received bytes into.
constexpr size_t kStreamBlock = size_t{512} * 1024;
// Emptied blocks a stream keeps for reuse: new memory costs a page fault per page.
constexpr size_t kSpareBlocks = 2 * kStreamBuffer / kStreamBlock;
// The largest piece a transfer under a download limit receives at once.
constexpr long kLimitedPiece = 64L * 1024;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string_view header_value(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return value;
}

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), line.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

namespace detail {

// What the network thread and the consumer of a stream share. The mutex is held only to move
// pieces in or out, never while calling into curl or resuming the consumer.
struct StreamState {
    std::mutex mutex;
    std::deque<std::string> pieces;
    size_t buffered = 0;
    std::vector<std::string> spare;   // emptied blocks given back by the consumer
    bool paused = false;              // the network thread is holding data back
    std::atomic<bool> resume{false};  // the consumer has room again: the network thread unpauses
    std::atomic<bool> cancelled{false};
    bool ended = false;
    long status = 0;
    std::optional<uint64_t> content_length;
    std::optional<ContentRange> content_range;
    Response result;
    std::function<void()> waiter;  // a consumer waiting for pieces or the end
    std::weak_ptr<http::Client::Engine> engine;

    void wake_engine();

    // On the network thread: keeps a piece for the consumer, or asks curl to hold it back.
    bool offer(std::string_view piece, bool& pause) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex);
            if (buffered >= kStreamBuffer) {
                paused = true;
                pause = true;
                return true;
            }
            // curl hands over what one socket read gave, often a few kilobytes: they are
            // gathered into large blocks, so that the consumer writes and hashes in few calls.
            if (pieces.empty() || pieces.back().size() + piece.size() > pieces.back().capacity()) {
                std::string& block = pieces.emplace_back();
                if (!spare.empty() && spare.back().capacity() >= piece.size()) {
                    block = std::move(spare.back());
                    spare.pop_back();
                } else {
                    block.reserve(std::max(piece.size(), kStreamBlock));
                }
            }
            pieces.back().append(piece);
            buffered += piece.size();
            wake = std::exchange(waiter, nullptr);
        }
        if (wake) wake();
        return true;
    }

    void set_head(const Response& head) {
        std::lock_guard lock(mutex);
        status = head.status;
        content_length = head.content_length;
        content_range = head.content_range;
    }

    void end(Response response) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex);
            ended = true;
            result = std::move(response);
            wake = std::exchange(waiter, nullptr);
        }
        if (wake) wake();
    }
};

}  // namespace detail

namespace {

// Sets a transfer's options one after the other; the first one curl refuses is kept, with the
// options after it left alone.
class Options {
  public:
    explicit Options(CURL* easy) : m_easy(easy) {}

    template <class T>
    void set(CURLoption option, T value) {
        if (m_result == CURLE_OK) m_result = curl_easy_setopt(m_easy, option, value);
    }
    CURLcode result() const { return m_result; }

  private:
    CURL* m_easy;
    CURLcode m_result = CURLE_OK;
};

// One request in flight.
struct Transfer {
    Request request;
    std::unique_ptr<detail::Completion> done;
    std::shared_ptr<detail::StreamState> stream;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    RateLimit* rate = nullptr;  // the engine's, for `limited` requests
    bool throttled = false;     // held back by the rate limit
    Response response;
    bool saw_location = false;
    std::string location;       // of the last answer head
    std::string content_range;  // of the last answer head
    bool head_received = false;
    bool sink_refused = false;

    // Marks the final answer head. Interim (1xx) heads and redirects that will be followed do not
    // count: a failure after them still means that no answer came.
    bool on_head_end() {
        long code = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
        bool interim = code >= 100 && code < 200;
        bool followed = saw_location &&
                        (code == 301 || code == 302 || code == 303 || code == 307 || code == 308);
        if (interim) return true;
        if (followed) {
            if (!request.allow_redirect) return true;
            // curl tells where it goes only after it went: the address is resolved here, as the
            // Location header gives it against the address that answered.
            char* current = nullptr;
            curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &current);
            auto base = url::parse(current ? current : "");
            auto next = base ? url::parse(location, &*base) : std::nullopt;
            return request.allow_redirect(next ? next->href() : std::string());
        }
        head_received = true;
        response.status = code;
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length >= 0) {
            response.content_length = static_cast<uint64_t>(length);
        }
        // An announced body beyond the limit is not worth receiving.
        if (request.max_body && response.content_length &&
            *response.content_length > request.max_body)
            return false;
        if (code == 206) response.content_range = parse_content_range(content_range);
        if (stream) stream->set_head(response);
        if (request.on_head) request.on_head(code, response.content_length);
        return true;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->saw_location = false;
        t->location.clear();
        t->content_range.clear();
    } else if (starts_with_nocase(line, "location:")) {
        t->saw_location = true;
        t->location = header_value(line.substr(9));
    } else if (starts_with_nocase(line, "content-range:")) {
        t->content_range = header_value(line.substr(14));
    } else if (line == "\r\n" || line == "\n") {
        if (!t->on_head_end()) return 0;  // a redirect the request does not allow
    }
    return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view piece(data, size * count);
    if (t->stream) {
        if (t->stream->cancelled.load()) return 0;
        if (t->rate && !t->rate->admit(piece.size(), RateLimit::Clock::now())) {
            t->throttled = true;  // the same bytes come again once the budget allows
            return CURL_WRITEFUNC_PAUSE;
        }
        bool pause = false;
        t->stream->offer(piece, pause);
        return pause ? CURL_WRITEFUNC_PAUSE : piece.size();
    }
    if (t->request.on_body) {
        if (!t->request.on_body(piece)) {
            t->sink_refused = true;
            return 0;
        }
        return piece.size();
    }
    if (t->request.max_body && t->response.body.size() + piece.size() > t->request.max_body)
        return 0;
    try {
        t->response.body.append(piece);
    } catch (const std::bad_alloc&) {
        return 0;  // no memory for it: the body fails like a broken connection
    }
    return piece.size();
}

}  // namespace

struct Client::Engine {
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<std::unique_ptr<Transfer>> active;
    std::atomic<bool> stopping{false};
    std::thread thread;
    RateLimit rate;

    ~Engine() {
        stop();
        if (multi) curl_multi_cleanup(multi);
    }

    void stop() {
        if (stopping.exchange(true)) return;
        if (multi) curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
        for (auto& t : active) curl_multi_remove_handle(multi, t->easy.get());
        // Dropping the transfers drops their completions: nobody is resumed after shutdown.
        active.clear();
        std::lock_guard lock(mutex);
        incoming.clear();
    }

    // A failure of the engine itself is written down once per kind; the transfers it concerns
    // end with their own errors.
    void checked(const char* what, CURLMcode code) {
        if (code == CURLM_OK || code == last_engine_error) return;
        last_engine_error = code;
        log_note(std::string("HTTP: ") + what + ": " + curl_multi_strerror(code));
    }
    CURLMcode last_engine_error = CURLM_OK;

    void run() {
        while (!stopping.load()) {
            start_incoming();
            resume_streams();
            int running = 0;
            checked("curl_multi_perform", curl_multi_perform(multi, &running));
            finish_done();
            checked("curl_multi_poll", curl_multi_poll(multi, nullptr, 0, idle_ms(), nullptr));
        }
    }

    void start_incoming() {
        std::deque<std::unique_ptr<Transfer>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(incoming);
        }
        for (auto& t : batch) {
            CURLcode prepared = configure(*t);
            CURLMcode added =
                prepared == CURLE_OK ? curl_multi_add_handle(multi, t->easy.get()) : CURLM_OK;
            if (prepared != CURLE_OK || added != CURLM_OK) {
                t->response.error = prepared != CURLE_OK ? curl_easy_strerror(prepared)
                                                         : curl_multi_strerror(added);
                log_note("HTTP: request not started: " + t->response.error);
                complete(*t);
                continue;
            }
            active.push_back(std::move(t));
        }
    }

    // Streams whose consumer made room (or gave up), or whose bytes the rate limit allows again,
    // get their transfer going.
    void resume_streams() {
        for (auto& t : active) {
            bool go = t->stream && t->stream->resume.exchange(false);
            if (t->throttled &&
                (rate.wait(RateLimit::Clock::now()).count() == 0 || t->stream->cancelled.load())) {
                t->throttled = false;  // set again if the write is held back once more
                go = true;
            }
            if (!go) continue;
            if (CURLcode code = curl_easy_pause(t->easy.get(), CURLPAUSE_CONT))
                log_note(std::string("HTTP: transfer not resumed: ") + curl_easy_strerror(code));
        }
    }

    // How long the engine may sleep without news: until the rate limit lets a held transfer go.
    int idle_ms() {
        for (auto& t : active) {
            if (t->throttled)
                return static_cast<int>(
                    std::clamp<int64_t>(rate.wait(RateLimit::Clock::now()).count(), 1, 1000));
        }
        return 1000;
    }

    void complete(Transfer& t) {
        if (t.stream) {
            t.stream->end(std::move(t.response));
        } else {
            t.done->complete(std::move(t.response));
        }
    }

    void finish_done() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = std::find_if(active.begin(), active.end(),
                                   [&](auto& t) { return t->easy.get() == msg->easy_handle; });
            if (it == active.end()) continue;
            std::unique_ptr<Transfer> t = std::move(*it);
            active.erase(it);
            CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi, t->easy.get());
            if (code == CURLE_OK) {
                t->response.outcome = Outcome::Complete;
            } else {
                t->response.outcome = t->head_received ? Outcome::BodyFailed : Outcome::NoAnswer;
                t->response.error = curl_easy_strerror(code);
            }
            complete(*t);
        }
    }

    // Every option is checked: the first one curl refuses fails the transfer with its text.
    static CURLcode configure(Transfer& t) {
        t.easy.reset(curl_easy_init());
        CURL* e = t.easy.get();
        if (!e) return CURLE_OUT_OF_MEMORY;
        Options o(e);
        const Request& r = t.request;
        o.set(CURLOPT_URL, r.url.c_str());
        o.set(CURLOPT_PROTOCOLS_STR, "http,https");
        o.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        o.set(CURLOPT_FOLLOWLOCATION, 1L);
        o.set(CURLOPT_MAXREDIRS, kMaxRedirects);
        o.set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
        o.set(CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
        o.set(CURLOPT_USERAGENT, config::kUserAgent);
        o.set(CURLOPT_MAXAGE_CONN, kIdleConnectionS);
        o.set(CURLOPT_TCP_KEEPALIVE, 1L);
        o.set(CURLOPT_TCP_KEEPIDLE, kKeepAliveS);
        o.set(CURLOPT_TCP_KEEPINTVL, kKeepAliveS);
        o.set(CURLOPT_SSL_VERIFYPEER, 1L);
        o.set(CURLOPT_SSL_VERIFYHOST, 2L);
        // Windows' TLS (Schannel) fails a connection when the certificate's revocation servers
        // cannot be reached, as behind many company and school proxies; a revoked certificate
        // still fails. Other TLS libraries ignore the flag.
        o.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
        if (const auto& proxy = proxy_for(r.url.starts_with("https:"))) {
            o.set(CURLOPT_PROXY, proxy->proxy.c_str());
            o.set(CURLOPT_NOPROXY, proxy->no_proxy.c_str());
        }
        o.set(CURLOPT_NOSIGNAL, 1L);
        o.set(CURLOPT_HEADERFUNCTION, on_header);
        o.set(CURLOPT_HEADERDATA, &t);
        o.set(CURLOPT_WRITEFUNCTION, on_write);
        o.set(CURLOPT_WRITEDATA, &t);
        if (r.stall_limit.count() > 0) {
            // curl measures bytes per second: at least `stall_bytes` over the whole window.
            long rate = std::max(1L, r.stall_bytes / static_cast<long>(r.stall_limit.count()));
            o.set(CURLOPT_LOW_SPEED_LIMIT, rate);
            o.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stall_limit.count()));
        }
        long piece = r.piece_size;
        // Under a limit, smaller pieces keep the pauses between them short.
        if (t.rate && t.rate->get() > 0)
            piece = std::min(piece > 0 ? piece : kLimitedPiece, kLimitedPiece);
        if (piece > 0) o.set(CURLOPT_BUFFERSIZE, piece);
        if (r.range) {
            std::string range = std::to_string(r.range->first) + "-";
            if (r.range->last) range += std::to_string(*r.range->last);
            o.set(CURLOPT_RANGE, range.c_str());  // curl keeps its own copy
        }

        curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
        if (!r.content_type.empty()) {
            headers = curl_slist_append(headers, ("Content-Type: " + r.content_type).c_str());
        }
        // A POST must not wait for a 100-continue round trip.
        headers = curl_slist_append(headers, "Expect:");
        t.headers.reset(headers);
        o.set(CURLOPT_HTTPHEADER, headers);

        if (r.method == Method::Post) {
            o.set(CURLOPT_POST, 1L);
            o.set(CURLOPT_POSTFIELDS, r.body.data());
            o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        } else {
            o.set(CURLOPT_HTTPGET, 1L);
        }
        return o.result();
    }
};

Result<Client> Client::create() {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return fail("client HTTP non creato");
    auto engine = std::make_shared<Engine>();
    engine->multi = curl_multi_init();
    if (!engine->multi) return fail("client HTTP non creato");
    try {
        engine->thread = std::thread([raw = engine.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return fail("client HTTP non creato");
    }
    return Client(std::move(engine));
}

void Client::submit(Engine& engine, Request request, std::unique_ptr<detail::Completion> done,
                    std::shared_ptr<detail::StreamState> stream) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->done = std::move(done);
    t->stream = std::move(stream);
    // Only streamed bodies can be held back piece by piece.
    if (t->request.limited && t->stream) t->rate = &engine.rate;
    {
        std::lock_guard lock(engine.mutex);
        if (engine.stopping.load()) return;
        engine.incoming.push_back(std::move(t));
    }
    curl_multi_wakeup(engine.multi);
}

namespace {

// Decimal digits only, without overflow.
std::optional<uint64_t> read_number(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
    if (!starts_with_nocase(value, "bytes ")) return std::nullopt;
    value.remove_prefix(6);
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    auto first = read_number(value.substr(0, dash));
    auto last = read_number(value.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    std::string_view total = value.substr(slash + 1);
    if (total != "*") {
        range.total = read_number(total);
        if (!range.total || *range.total <= *last) return std::nullopt;
    }
    return range;
}

void Client::set_download_limit(uint64_t bytes_per_second) {
    m_engine->rate.set(bytes_per_second);
    curl_multi_wakeup(m_engine->multi);  // held transfers look at the new budget now
}

uint64_t Client::download_limit() const {
    return m_engine->rate.get();
}

void Client::shutdown() {
    m_engine->stop();
}

BodyStream Client::stream(Request request) {
    auto state = std::make_shared<detail::StreamState>();
    state->engine = m_engine;
    submit(*m_engine, std::move(request), nullptr, state);
    return BodyStream(state);
}

void detail::StreamState::wake_engine() {
    if (auto e = engine.lock()) curl_multi_wakeup(e->multi);
}

std::optional<BodyStream::Pieces> BodyStream::take() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->pieces.empty() && !m_state->ended) return std::nullopt;
    Pieces out;
    out.data.assign(std::make_move_iterator(m_state->pieces.begin()),
                    std::make_move_iterator(m_state->pieces.end()));
    m_state->pieces.clear();
    m_state->buffered = 0;
    out.end = out.data.empty() && m_state->ended;
    if (std::exchange(m_state->paused, false)) m_state->resume = true;
    return out;
}

namespace {

// Sleeps until the network thread has something for the stream. The initiation only leaves a
// wake-up behind and touches nothing after that, since the wake-up may resume the waiting task
// on another thread at once. Built outside the coroutine, so that the co_await expression holds
// no temporary with a destructor (GCC 12 may destroy such temporaries twice).
auto wait_for_pieces(const std::shared_ptr<detail::StreamState>& stream) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [state = stream](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto wake = [shared] {
                auto executor = asio::get_associated_executor(*shared);
                asio::post(executor, [shared] { std::move (*shared)(); });
            };
            {
                std::lock_guard lock(state->mutex);
                if (state->pieces.empty() && !state->ended) {
                    state->waiter = std::move(wake);
                    return;
                }
            }
            wake();  // something arrived between the two looks
        },
        asio::use_awaitable);
}

}  // namespace

Task<BodyStream::Pieces> BodyStream::next() {
    while (true) {
        if (auto ready = take()) {
            if (m_state->resume.load())
                m_state->wake_engine();  // room again: let the transfer go on
            co_return std::move(*ready);
        }
        co_await wait_for_pieces(m_state);
    }
}

long BodyStream::status() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}

std::optional<uint64_t> BodyStream::content_length() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->content_length;
}

std::optional<ContentRange> BodyStream::content_range() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->content_range;
}

Response BodyStream::result() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->result;
}

void BodyStream::give_back(std::vector<std::string>&& blocks) {
    std::lock_guard lock(m_state->mutex);
    for (std::string& block : blocks) {
        if (m_state->spare.size() >= kSpareBlocks) break;
        if (block.capacity() < kStreamBlock) continue;
        block.clear();
        m_state->spare.push_back(std::move(block));
    }
}

void BodyStream::cancel() {
    m_state->cancelled = true;
    m_state->resume = true;  // a paused transfer must run to notice
    m_state->wake_engine();
}

}  // namespace BraskLauncher::net::http
