// The one checked transfer: whatever the server answers, only the bytes asked for reach the sink,
// never more than the bound, and a body that is not the expected one never passes.

#include <gtest/gtest.h>

#include <functional>

#include "net/CheckedTransfer.h"
#include "support/TestHttpServer.h"
#include "support/TestSupport.h"

namespace BraskLauncher::net {
namespace {

using test::TestReply;
using test::TestRequest;
using Kind = TransferFailure::Kind;

// Each byte is the digit of its own offset, so an expected slice can be read off its range: bytes
// 2-5 are "2345".
const std::string kBody = "0123456789";

std::string sha256_of(std::string_view bytes) {
    Digest digest(HashKind::Sha256);
    digest.update(bytes);
    return digest.hex();
}

ExpectedDigest digest_of(std::string_view bytes) {
    return {HashKind::Sha256, sha256_of(bytes)};
}

// A digest already fed with the bytes kept from an earlier transfer. Continuing it with "456789"
// after "0123" gives the digest of the whole kBody, which is what a resumed transfer is checked
// against.
std::optional<Digest> kept_digest(std::string_view kept) {
    Digest digest(HashKind::Sha256);
    digest.update(kept);
    return digest;
}

// Remembers where it was opened and what was written. opened_at stays empty until open is called,
// which tells a reply refused beforehand from a transfer opened at 0.
class RecordingSink final : public TransferSink {
  public:
    std::error_code open(uint64_t at) override {
        opened_at = at;
        return {};
    }
    std::error_code write(std::string_view content) override {
        bytes.append(content);
        return {};
    }
    std::optional<uint64_t> opened_at;
    std::string bytes;
};

// Lets through what it is fed up to the first '9', and refuses that.
class NoNines final : public BodyDecoder {
  public:
    bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& out) override {
        const size_t nine = bytes.find('9');
        // With no '9' in the piece, nine is npos and substr passes all of it. Otherwise the part
        // before the '9' goes out first and the refusal follows.
        if (!out(bytes.substr(0, nine))) return false;
        return nine == std::string_view::npos;
    }
    // Never objects at the end of the body, so a failure with this decoder comes from feed.
    bool complete() const override { return true; }
};

TestReply part(std::string range, std::string body) {
    return TestReply{.status = 206, .body = std::move(body), .headers = {{"Content-Range", range}}};
}

struct Case {
    const char* what;
    std::function<CheckedTransfer(std::string url)> transfer;
    TestReply reply;
    std::optional<Kind> failure;  // nullopt: it succeeds
    std::string written;          // what reached the sink
    // Rows that leave this out expect an opening at 0; a trailing {} means the sink must not be
    // opened at all.
    std::optional<uint64_t> opened_at = 0;
};

class CheckedTransferTest : public ::testing::Test {
  protected:
    void TearDown() override {
        runtime.stop();
        client.shutdown();
    }

    Runtime runtime;
    http::Client client = *http::Client::create();
};

TEST_F(CheckedTransferTest, only_the_bytes_asked_for_reach_the_sink_within_the_bound) {
    auto whole = [](uint64_t bound, std::optional<ExpectedDigest> digest = digest_of(kBody)) {
        // Captures by copy, because the returned function runs after bound and digest have gone
        // out of scope.
        return [=](std::string url) { return CheckedTransfer::whole(url, bound, digest); };
    };
    auto range = [](std::string url) {
        // Both ends are inclusive, so 2 to 5 is four bytes of a 10-byte file, and the digest
        // covers just those four.
        return CheckedTransfer::range(url, 2, 5, 10, digest_of("2345"));
    };
    auto rest = [](std::string url) {
        // Four bytes are kept and the digest is that of the whole file. If the server sends the
        // whole instead, the transfer opens at 0 and must still pass, so the kept digest can't be
        // carried into that case.
        return CheckedTransfer::rest(url, 4, kept_digest("0123"), 10, digest_of(kBody));
    };
    // The status, Content-Range and announced length are judged before the sink is opened, so
    // those refusals leave it untouched. A wrong digest shows only at the end: "another body" has
    // all ten bytes in the sink and still fails, so what was written counts for nothing until the
    // run succeeds. A cut body likewise leaves its first half, "01234", behind.
    const Case cases[] = {
        {"a whole body", whole(10), {.body = kBody}, std::nullopt, kBody},
        {"a whole body unchecked", whole(10, std::nullopt), {.body = kBody}, std::nullopt, kBody},
        {"another body", whole(10), {.body = "0123456780"}, Kind::Mismatch, "0123456780"},
        {"announced longer than the bound", whole(4), {.body = kBody}, Kind::Mismatch, "", {}},
        {"endless, past the bound",
         whole(4),
         {.body = kBody, .endless = true},
         Kind::Mismatch,
         "",
         {}},
        {"an error page", whole(10), {.status = 404, .body = kBody}, Kind::BadStatus, "", {}},
        {"cut short", whole(10), {.body = kBody, .cut_body = true}, Kind::BodyBroken, "01234"},
        {"the range", range, part("bytes 2-5/10", "2345"), std::nullopt, "2345"},
        {"the whole instead of the range", range, {.body = kBody}, Kind::OtherBytes, "", {}},
        {"another range", range, part("bytes 3-6/10", "3456"), Kind::OtherBytes, "", {}},
        {"a range of another size", range, part("bytes 2-5/11", "2345"), Kind::OtherBytes, "", {}},
        // The range's head, then a body without end: stopped at the range's own length.
        {"the range, then more",
         range,
         TestReply{.status = 206,
                   .body = "2345",
                   .headers = {{"Content-Range", "bytes 2-5/10"}},
                   .endless = true},
         Kind::Mismatch,
         "",
         {}},
        {"the rest", rest, part("bytes 4-9/10", "456789"), std::nullopt, "456789", 4},
        {"the rest as the whole", rest, {.body = kBody}, std::nullopt, kBody, 0},
        {"no rest to give", rest, {.status = 416}, Kind::OtherBytes, "", {}},
        {"the rest of another file",
         rest,
         part("bytes 4-9/12", "456789"),
         Kind::OtherBytes,
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each row, answering whatever is requested with that row's reply.
        test::TestHttpServer server([&](const TestRequest&) { return c.reply; });
        CheckedTransfer transfer = c.transfer(server.base_url() + "/f");
        RecordingSink sink;
        auto done = test::run_sync(runtime, transfer.run(client, runtime, sink));
        if (c.failure) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().kind, *c.failure);
        } else {
            ASSERT_TRUE(done) << static_cast<int>(done.error().kind);
        }
        // An endless body may have reached the sink in part, never past its bound.
        if (c.reply.endless) {
            // Four is the limit in both endless rows: the bound given to whole(4), and the length
            // of the range 2-5.
            EXPECT_LE(sink.bytes.size(), 4u);
        } else {
            EXPECT_EQ(sink.bytes, c.written);
            EXPECT_EQ(sink.opened_at, c.opened_at);
        }
    }
}

TEST_F(CheckedTransferTest, the_decoder_and_the_player_can_stop_it) {
    test::TestHttpServer server([](const TestRequest&) { return TestReply{.body = kBody}; });
    {
        // The bound equals the body's length and no digest is given, so the Mismatch below can
        // come only from the decoder.
        auto transfer = CheckedTransfer::whole(server.base_url() + "/f", 10, std::nullopt);
        NoNines decoder;
        transfer.decoder = &decoder;
        RecordingSink sink;
        auto done = test::run_sync(runtime, transfer.run(client, runtime, sink));
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind, Kind::Mismatch);
        // The sink gets what the decoder lets out: the nine bytes before the '9', though the
        // transfer fails.
        EXPECT_EQ(sink.bytes, "012345678");
    }
    {
        auto transfer = CheckedTransfer::whole(server.base_url() + "/f", 10, digest_of(kBody));
        // Says yes from the first time it is asked, so the transfer must end before the sink is
        // opened.
        transfer.cancelled = [] { return true; };
        RecordingSink sink;
        auto done = test::run_sync(runtime, transfer.run(client, runtime, sink));
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind, Kind::Cancelled);
        EXPECT_EQ(sink.opened_at, std::nullopt);
    }
}

}  // namespace
}  // namespace BraskLauncher::net
