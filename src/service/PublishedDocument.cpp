/*
 * Fetches a document and lets it through only after a fixed series of steps. fetch_published sorts
 * out the ways the download can fail, then check_signature fetches and verifies the signature and
 * compares the version, then the caller's `read` judges the text, and last the version is
 * recorded. Recording comes last so that a document `read` refuses cannot raise the version later
 * ones are measured against.
 */
#include "service/PublishedDocument.h"

#include <atomic>
#include <memory>

#include "core/Diagnostics.h"
#include "service/AcceptedVersions.h"
#include "service/PublisherSignature.h"

namespace BraskLauncher::service {
namespace {

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The signature's statement when the publisher signs (nullopt when it does not), once the
// signature holds and the version is no older than the one accepted before.
Task<Result<std::optional<signing::Statement>>> check_signature(net::http::Client& client,
                                                                const Publisher& publisher,
                                                                const PublishedDocument& document,
                                                                std::string_view text) {
    using Checked = std::optional<signing::Statement>;
    const trust::TrustedKeys& trusted = publisher.keys();
    // Comes before the test for no keys: keys that cannot be used must fail, not count as a
    // publisher that does not sign.
    if (!trusted.unusable.empty()) co_return fail(trusted.unusable);
    if (trusted.keys.empty()) co_return Checked{};
    net::http::Response response = co_await client.send(
        net::http::Request::get(document.address + std::string(signing::kSignatureSuffix),
                                document.timeout, signing::kSignatureLimit));
    auto refused = [&](const std::string& why) {
        log_note("refused " + document.address + ": " + why);
        return fail(std::string(document.invalid));
    };
    if (response.outcome != net::http::Outcome::Complete || !response.status_ok())
        co_return refused("no signature");
    auto statement =
        signing::verify(text, response.body, document.role, trusted.keys, now_seconds());
    if (!statement) co_return refused(statement.error());
    // This compares the version; fetch_published records it once the text has been read.
    if (auto newer =
            trust::check_version(publisher.accepted_folder(), publisher.base_url(), *statement);
        !newer) {
        co_return refused(newer.error());
    }
    co_return Checked(std::move(*statement));
}

}  // namespace

Task<Result<bool>> fetch_published(net::http::Client client, const Publisher& publisher,
                                   PublishedDocument document, ReadPublished read) {
    net::http::Request request =
        net::http::Request::get(document.address, document.timeout, document.limit);
    // Set on the network thread when a redirect is refused; read after the answer.
    auto redirect_refused = std::make_shared<std::atomic<bool>>(false);
    if (document.allow_redirect) {
        request.allow_redirect = [allow = document.allow_redirect,
                                  redirect_refused](std::string_view next) {
            if (allow(next)) return true;
            redirect_refused->store(true);
            return false;
        };
    }
    net::http::Response response = co_await client.send(std::move(request));
    // Looked at before the outcome, so that a refused redirect counts as not published whatever
    // the response says.
    if (redirect_refused->load()) {
        log_note("not read: " + document.address + " was sent on to an address not trusted");
        co_return false;
    }
    if (response.outcome == net::http::Outcome::NoAnswer)
        co_return fail(std::string(document.unreachable));
    // The status is judged before completeness: a 404 cut short is still reported as not found, or
    // as false when `not_found` is empty.
    if (!response.status_ok()) {
        if (document.not_found.empty()) co_return false;
        co_return fail(std::string(document.not_found));
    }
    if (response.outcome != net::http::Outcome::Complete)
        co_return fail(std::string(document.invalid));

    // The references to `client`, `document` and the body stay valid because this coroutine's
    // frame holds them while it waits.
    auto statement = co_await check_signature(client, publisher, document, response.body);
    if (!statement) co_return fail(statement.error());
    if (auto read_well = read(response.body); !read_well) co_return fail(read_well.error());
    // Empty when the publisher has no keys: there is then no version to record.
    if (*statement) {
        auto accepted =
            trust::accept_version(publisher.accepted_folder(), publisher.base_url(), **statement);
        if (!accepted) {
            log_note("refused " + (*statement)->role + ": " + accepted.error());
            co_return fail(std::string(document.invalid));
        }
    }
    co_return true;
}

}  // namespace BraskLauncher::service
