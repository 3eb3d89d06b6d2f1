/*
 * Calls the service's scripts over HTTP and turns each answer into an Envelope or one of two texts
 * for the user. post_form() and get_script() build the address, await the client and pass the
 * response to to_envelope().
 */
#include "service/ServiceClient.h"

namespace BraskLauncher::service {
namespace {

// No answer at all gives kNoServer; a body that failed or is no valid envelope gives kBadAnswer.
Result<Envelope> to_envelope(const net::http::Response& response) {
    switch (response.outcome) {
        case net::http::Outcome::NoAnswer:
            return fail(std::string(kNoServer));
        case net::http::Outcome::BodyFailed:
            return fail(std::string(kBadAnswer));
        case net::http::Outcome::Complete:
            break;
    }
    // The HTTP status is not looked at: a valid envelope is an answer whatever the code.
    auto envelope = read_envelope(response.body);
    if (!envelope) return fail(std::string(kBadAnswer));
    return *envelope;
}

}  // namespace

std::optional<Json> read_json_body(std::string_view body, const json::Shape* shape) {
    return json::parse_strict(body, json::Bom::SkipOne, {.shape = shape});
}

Task<Result<Envelope>> post_form(net::http::Client client, const Publisher& publisher,
                                 std::string_view script, net::FormFields fields,
                                 ScriptCall options) {
    // `publisher` and `script` are not copied into the coroutine, so they must live until this
    // line has run. Nothing after it uses them.
    auto address = publisher.address("/api/" + std::string(script));
    // A base address that gives no usable URL is reported like an unreachable server, without
    // sending anything.
    if (!address) co_return fail(std::string(kNoServer));
    net::http::Request request;
    request.method = net::http::Method::Post;
    request.url = std::move(*address);
    request.body = net::form_urlencode(fields);
    request.content_type = "application/x-www-form-urlencoded";
    request.timeout = options.timeout;
    // Bounds what a faulty server can make the launcher hold: 1 << 20 is 1048576 bytes.
    request.max_body = kScriptAnswerLimit;
    co_return to_envelope(co_await client.send(std::move(request)));
}

Task<Result<Envelope>> get_script(net::http::Client client, const Publisher& publisher,
                                  std::string_view script, ScriptCall options) {
    auto address = publisher.address("/api/" + std::string(script));
    if (!address) co_return fail(std::string(kNoServer));
    co_return to_envelope(co_await client.send(
        net::http::Request::get(std::move(*address), options.timeout, kScriptAnswerLimit)));
}

}  // namespace BraskLauncher::service
