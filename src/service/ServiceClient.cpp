#include "service/ServiceClient.h"

#include <cstdlib>

#include "core/BuildConfig.h"
#include "core/Text.h"
#include "net/Url.h"
#include "platform/Environment.h"

namespace BraskLauncher {
namespace {

Result<Envelope> to_envelope(const http::Response& response) {
    switch (response.outcome) {
        case http::Outcome::NoAnswer:
            return fail(std::string(kNoServer));
        case http::Outcome::BodyFailed:
            return fail(std::string(kBadAnswer));
        case http::Outcome::Complete:
            break;
    }
    // The HTTP status is not looked at: a valid envelope is an answer whatever the code.
    auto envelope = read_envelope(response.body);
    if (!envelope) return fail(std::string(kBadAnswer));
    return *envelope;
}

}  // namespace

std::string base_url() {
    std::string value = config::kDefaultBaseUrl;
    if (auto env = platform::environment_variable("TANDREL_BASE_URL")) {
        std::string_view v(*env);
        if (text::is_valid_utf8(v) && !text::trim_unicode(v).empty()) value = v;
    }
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

std::optional<std::string> service_address(std::string_view path) {
    // Read by the URL Standard, as a browser would: blanks around it, tabs and backslashes are
    // what the standard makes of them, and an address without http or https is none at all.
    auto url = url::parse(base_url() + std::string(path));
    if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
    return url->href();
}

std::optional<Json> read_json_body(std::string_view body, const json::Shape* shape) {
    return json::parse_strict(body, json::Bom::SkipOne, {.shape = shape});
}

Task<Result<Envelope>> post_form(http::Client client, std::string_view script, FormFields fields,
                                 ScriptCall options) {
    auto address = service_address("/api/" + std::string(script));
    if (!address) co_return fail(std::string(kNoServer));
    http::Request request;
    request.method = http::Method::Post;
    request.url = std::move(*address);
    request.body = form_urlencode(fields);
    request.content_type = "application/x-www-form-urlencoded";
    request.timeout = options.timeout;
    request.max_body = kScriptAnswerLimit;
    co_return to_envelope(co_await client.send(std::move(request)));
}

Task<Result<Envelope>> get_script(http::Client client, std::string_view script,
                                  ScriptCall options) {
    auto address = service_address("/api/" + std::string(script));
    if (!address) co_return fail(std::string(kNoServer));
    co_return to_envelope(co_await client.send(
        http::Request::get(std::move(*address), options.timeout, kScriptAnswerLimit)));
}

}  // namespace BraskLauncher
