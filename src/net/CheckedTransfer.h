#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/Runtime.h"
#include "net/HttpClient.h"
#include "platform/Digest.h"
#include "platform/Folder.h"

namespace BraskLauncher::net {

// Why a transfer failed; the caller turns it into its own words.
struct TransferFailure {
    enum class Kind {
        NoAnswer,     // not sent, no answer head, or a refused redirect
        BadStatus,    // an answer outside 200-299 (`status`)
        OtherBytes,   // the answer does not hold the bytes asked for (another range, or none)
        BodyBroken,   // the body broke off or stalled
        WriteFailed,  // the receiving end could not take the bytes (`error`)
        Mismatch,     // longer than its bound, or not the bytes the digest or decoder expect
        Cancelled,    // `cancelled` said so
    };
    Kind kind;
    long status = 0;
    std::error_code error;
};

// Where a transfer's checked content goes. Called on the run time's blocking pool, never
// before the answer's head has been judged.
class TransferSink {
  public:
    virtual ~TransferSink() = default;
    // Once, before the first content (or at the end of an empty body): the content continues
    // after the first `at` bytes of what the sink already holds (0: it starts anew).
    virtual std::error_code open(uint64_t at) = 0;
    virtual std::error_code write(std::string_view content) = 0;
};

// Keeps the content in memory (a small part of a file, read whole).
class MemorySink final : public TransferSink {
  public:
    std::error_code open(uint64_t) override {
        bytes.clear();
        return {};
    }
    std::error_code write(std::string_view content) override {
        bytes.append(content);
        return {};
    }
    std::string bytes;
};

// Keeps the content in a staged file, which `stage` makes: continued after the first `at` bytes
// of what it already holds, or anew. The caller commits it once the transfer succeeded.
class StagedFileSink final : public TransferSink {
  public:
    using Stage = std::function<platform::SysResult<platform::StagedFile>(uint64_t at)>;
    explicit StagedFileSink(Stage stage) : m_stage(std::move(stage)) {}

    std::error_code open(uint64_t at) override {
        auto staged = m_stage(at);
        if (!staged) return staged.error();
        file.emplace(std::move(*staged));
        return {};
    }
    std::error_code write(std::string_view content) override { return file->write(content); }

    std::optional<platform::StagedFile> file;

  private:
    Stage m_stage;
};

// Turns the bytes of the body into the content that is hashed and kept, e.g. one packed entry
// into its file.
class BodyDecoder {
  public:
    virtual ~BodyDecoder() = default;
    // False when the bytes are not what was expected (or `out` said stop).
    virtual bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& out) = 0;
    // Everything expected came.
    virtual bool complete() const = 0;
};

// What came, once every check passed.
struct Transferred {
    std::string hex;  // the content's digest, when one was expected
};

// One GET whose body is checked on its way to a sink: the answer's head must be the one asked
// for, the body is stopped at its bound before the excess reaches the sink, and the content is
// hashed as it goes, then compared with the expected digest. Cancel, progress and the download
// limit come with it. Each transfer is one exchange, run once.
class CheckedTransfer {
  public:
    // The resource whole: any answer in 200-299, at most `max_bytes` long.
    static CheckedTransfer whole(std::string url, uint64_t max_bytes,
                                 std::optional<ExpectedDigest> digest);
    // Exactly bytes `first` to `last` of a resource of `total` bytes: a 206 answer saying so.
    static CheckedTransfer range(std::string url, uint64_t first, uint64_t last, uint64_t total,
                                 std::optional<ExpectedDigest> digest);
    // What follows the first `from` bytes of a copy that was cut, whose digest so far is `kept`:
    // a 206 answer from there to the end continues it; a 200 answer starts it anew (the sink is
    // opened at 0, the digest fresh); another range, or none, fails as `OtherBytes`.
    static CheckedTransfer rest(std::string url, uint64_t from, std::optional<Digest> kept,
                                uint64_t max_bytes, std::optional<ExpectedDigest> digest);

    // The request's own settings (stall limit, piece size, redirects, download limit).
    http::Request& request() { return m_request; }
    // Asked as the bytes arrive: true stops the transfer.
    std::function<bool()> cancelled;
    // Bytes that reached the sink (and, when a cut copy is continued, its kept bytes at once),
    // with the announced length, on the task's thread.
    std::function<void(uint64_t bytes, std::optional<uint64_t> length)> on_bytes;
    // When set, the body goes through it; the digest is of what it gives.
    BodyDecoder* decoder = nullptr;

    Task<std::expected<Transferred, TransferFailure>> run(http::Client& client, Runtime& runtime,
                                                          TransferSink& sink);

  private:
    struct Whole {};
    struct Range {
        uint64_t first, last, total;
    };
    struct Rest {
        uint64_t from;
    };
    CheckedTransfer(std::string url, std::variant<Whole, Range, Rest> wanted, uint64_t max_bytes,
                    std::optional<ExpectedDigest> digest);
    bool takes_head(const http::BodyStream& stream) const;

    http::Request m_request;
    std::variant<Whole, Range, Rest> m_wanted;
    uint64_t m_max_bytes;
    std::optional<ExpectedDigest> m_expected;
    std::optional<Digest> m_digest;
};

}  // namespace BraskLauncher::net
