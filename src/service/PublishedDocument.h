#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Result.h"
#include "core/Runtime.h"
#include "net/HttpClient.h"
#include "service/Publisher.h"

namespace BraskLauncher::service {

// A document the publisher puts on its service (the catalogue, a game's manifest, the launcher's
// version file), and the words for each way reading it can fail.
struct PublishedDocument {
    std::string address;
    std::string role;  // what its signature must say it is
    uint64_t limit;    // a longer answer is no such document
    std::chrono::milliseconds timeout;
    std::string_view unreachable;  // no answer
    // An answer outside 200-299. Empty: the document is simply not published.
    std::string_view not_found;
    std::string_view invalid;  // cut short, unreadable, unsigned or refused
    // When set, a redirect to an address this refuses means the document is not published.
    std::function<bool(std::string_view address)> allow_redirect;
};

// Reads a document's text strictly and checks its own rules.
using ReadPublished = std::function<Result<void>(std::string_view text)>;

// Fetches a published document within its bounds and, when the publisher signs, checks its
// signature (read from the same address with ".sig" appended) and that its version is no older
// than the one accepted before. `read` then reads its text strictly and checks its own rules;
// only when it succeeds is the version remembered as accepted. False: not published (with an
// empty `not_found` only). A refusal's reason goes to the log, the player sees `invalid` (or
// the text of unusable keys).
Task<Result<bool>> fetch_published(net::http::Client client, const Publisher& publisher,
                                   PublishedDocument document, ReadPublished read);

}  // namespace BraskLauncher::service
