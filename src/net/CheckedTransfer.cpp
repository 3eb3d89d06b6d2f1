/*
 * Runs one HTTP GET and feeds its body to a sink in batches. The answer's head is judged when the
 * first batch arrives, before the sink is opened; each batch is then counted against the bound,
 * decoded if asked, hashed and written on the blocking pool. Once the body ends, the outcome, the
 * decoder and the digest are checked in that order. A late failure leaves earlier content in the
 * sink, so that content counts only when `run` succeeds.
 */
#include "net/CheckedTransfer.h"

namespace BraskLauncher::net {
namespace {

using Failure = TransferFailure;
using Outcome = std::expected<Transferred, Failure>;

std::unexpected<Failure> failed(Failure::Kind kind, long status = 0, std::error_code error = {}) {
    return std::unexpected(Failure{kind, status, error});
}

std::optional<Digest> fresh(const std::optional<ExpectedDigest>& expected) {
    if (!expected) return std::nullopt;
    return Digest(expected->kind);
}

}  // namespace

// `m_digest` is built from the member `m_expected`, which is declared before it; the parameter has
// already been moved from.
CheckedTransfer::CheckedTransfer(std::string url, std::variant<Whole, Range, Rest> wanted,
                                 uint64_t max_bytes, std::optional<ExpectedDigest> digest)
    : m_request(http::Request::get(std::move(url))),
      m_wanted(wanted),
      m_max_bytes(max_bytes),
      m_expected(std::move(digest)),
      m_digest(fresh(m_expected)) {}

CheckedTransfer CheckedTransfer::whole(std::string url, uint64_t max_bytes,
                                       std::optional<ExpectedDigest> digest) {
    return CheckedTransfer(std::move(url), Whole{}, max_bytes, std::move(digest));
}

CheckedTransfer CheckedTransfer::range(std::string url, uint64_t first, uint64_t last,
                                       uint64_t total, std::optional<ExpectedDigest> digest) {
    // Both ends are inclusive, so bytes 100 to 199 give a bound of 100. `first` must not exceed
    // `last`, or the subtraction wraps.
    CheckedTransfer transfer(std::move(url), Range{first, last, total}, last - first + 1,
                             std::move(digest));
    transfer.m_request.range = http::ByteRange{first, last};
    return transfer;
}

CheckedTransfer CheckedTransfer::rest(std::string url, uint64_t from, std::optional<Digest> kept,
                                      uint64_t max_bytes, std::optional<ExpectedDigest> digest) {
    // With nothing kept there is nothing to continue: no range is sent and `kept` is ignored.
    if (from == 0) return whole(std::move(url), max_bytes, std::move(digest));
    CheckedTransfer transfer(std::move(url), Rest{from}, max_bytes, std::move(digest));
    // The expected digest covers the whole file, so hashing resumes from the state reached over
    // the kept bytes.
    if (transfer.m_expected) transfer.m_digest = std::move(kept);
    transfer.m_request.range = http::ByteRange{from, std::nullopt};
    return transfer;
}

// Whether the answer's head holds exactly what was asked (a plain success for a whole resource).
bool CheckedTransfer::takes_head(const http::BodyStream& stream) const {
    const auto range = stream.content_range();
    const auto length = stream.content_length();
    if (const Range* part = std::get_if<Range>(&m_wanted)) {
        return stream.status() == 206 && range &&
               *range == http::ContentRange{part->first, part->last, part->total} &&
               (!length || *length == part->last - part->first + 1);
    }
    if (const Rest* rest = std::get_if<Rest>(&m_wanted)) {
        // The range must begin where the copy was cut and, if the total is known, reach its end.
        // From 600 of 1000, "600-999/1000" is taken and "600-899/1000" is not. The bound applies
        // to the total, kept bytes included.
        if (stream.status() != 206 || !range || range->first != rest->from) return false;
        if (range->total && (range->last + 1 != *range->total || *range->total > m_max_bytes))
            return false;
        return !length || *length == range->last - range->first + 1;
    }
    return http::is_success(stream.status());
}

// The coroutine keeps references to this object, the client, the runtime and the sink, so they
// must outlive the task. The request is moved out, which leaves nothing for a second run.
Task<Outcome> CheckedTransfer::run(http::Client& client, Runtime& runtime, TransferSink& sink) {
    http::BodyStream stream = client.stream(std::move(m_request));
    const Rest* rest = std::get_if<Rest>(&m_wanted);
    // Where the content continues in the sink: past the kept bytes once the server agrees.
    uint64_t start = 0;
    uint64_t received = 0;  // counting the kept bytes
    bool opened = false;
    bool head_seen = false;
    // Nullopt when the answer's head is one to take.
    auto head_failure = [&]() -> std::optional<Failure> {
        const long status = stream.status();
        if (takes_head(stream)) {
            if (rest) {
                // Counting the kept bytes lets the bound cover the whole file: with 600 kept and a
                // bound of 1000, 400 more bytes pass and 401 do not.
                start = received = rest->from;
                if (on_bytes) on_bytes(rest->from, stream.content_length());
            }
            return std::nullopt;
        }
        if (rest && status == 200) {
            m_digest = fresh(m_expected);  // the whole file again, from its first byte
            return std::nullopt;
        }
        // A 416 to a continued copy means no bytes lie past the cut, so it is told apart from an
        // ordinary error status.
        if (!http::is_success(status) && !(rest && status == 416))
            return Failure{Failure::Kind::BadStatus, status, {}};
        return Failure{Failure::Kind::OtherBytes, status, {}};  // another range, or none left
    };

    while (true) {
        http::BodyStream::Pieces pieces = co_await stream.next();
        if (pieces.end) break;
        // Polled once per batch, so a cancel takes effect only when more bytes arrive, and not
        // after the body has ended.
        if (cancelled && cancelled()) {
            stream.cancel();
            co_return failed(Failure::Kind::Cancelled);
        }
        if (!head_seen) {
            head_seen = true;
            if (auto refused = head_failure()) {
                // An error page or another range is not the content: the head is all that counts.
                stream.cancel();
                co_return std::unexpected(*refused);
            }
        }
        // Body bytes are counted before decoding, so the bound limits what is transferred, not
        // what a decoder produces.
        for (const std::string& piece : pieces.data) received += piece.size();
        const auto announced = stream.content_length();
        if (received > m_max_bytes || (announced && start + *announced > m_max_bytes)) {
            // Longer than it can be: stopped before the excess reaches the sink.
            stream.cancel();
            co_return failed(Failure::Kind::Mismatch);
        }
        struct Written {
            std::error_code error;
            bool fits = true;
            uint64_t bytes = 0;
        };
        // The captured locals live in the coroutine's frame, which stays suspended until the
        // blocking work is done.
        Written written = co_await runtime.run_blocking([&] {
            Written w;
            // Opening waits until here so that a refused head or an excessive length leaves the
            // sink untouched.
            if (!opened) {
                w.error = sink.open(start);
                if (w.error) return w;
                opened = true;
            }
            // Both the hash and the sink get the decoded content. Returning false on a write error
            // also tells the decoder to stop.
            auto keep = [&](std::string_view content) {
                if (m_digest) m_digest->update(content);
                w.error = sink.write(content);
                return !w.error;
            };
            for (const std::string& piece : pieces.data) {
                w.fits = decoder ? decoder->feed(piece, keep) : keep(piece);
                if (!w.fits) return w;
                w.bytes += piece.size();
            }
            return w;
        });
        // A failed write clears `fits` as well, so the error is looked at first; otherwise it
        // would be reported as a mismatch.
        if (written.error || !written.fits) {
            stream.cancel();
            if (written.error) co_return failed(Failure::Kind::WriteFailed, 0, written.error);
            co_return failed(Failure::Kind::Mismatch);
        }
        // The pieces go back only now that the blocking work has finished reading them.
        stream.give_back(std::move(pieces.data));
        if (on_bytes) on_bytes(written.bytes, stream.content_length());
    }

    http::Response result = stream.result();
    if (result.outcome == http::Outcome::NoAnswer) co_return failed(Failure::Kind::NoAnswer);
    if (!head_seen) {
        // An empty answer: a whole resource that is empty (a cut copy's too, from its first byte),
        // never bytes asked by their range.
        if (rest && (result.status == 206 || result.status == 416))
            co_return failed(Failure::Kind::OtherBytes, result.status);
        if (!result.status_ok()) co_return failed(Failure::Kind::BadStatus, result.status);
        if (std::holds_alternative<Range>(m_wanted)) co_return failed(Failure::Kind::OtherBytes);
        // What remains is an empty success for a whole resource, or for a cut copy sent anew; the
        // kept hash state is dropped so the digest is that of empty content.
        m_digest = fresh(m_expected);
    }
    if (!result.status_ok()) co_return failed(Failure::Kind::BadStatus, result.status);
    if (result.outcome != http::Outcome::Complete) co_return failed(Failure::Kind::BodyBroken);
    // Each piece may have been accepted while the decoder still waits for more.
    if (decoder && !decoder->complete()) co_return failed(Failure::Kind::Mismatch);

    std::string hex = m_digest ? m_digest->hex() : std::string();
    if (m_expected && !m_expected->matches(hex)) co_return failed(Failure::Kind::Mismatch);
    // No batch came, so `start` is still 0: opening the sink here makes the empty content replace
    // what it held. It follows the digest check, so a mismatch leaves the sink alone.
    if (!opened) {
        std::error_code error = co_await runtime.run_blocking([&] { return sink.open(start); });
        if (error) co_return failed(Failure::Kind::WriteFailed, 0, error);
    }
    co_return Transferred{std::move(hex)};
}

}  // namespace BraskLauncher::net
