/*
 * Turns the body of a script's answer into a Resp, all or nothing, and picks the text to show for
 * it.
 */
#include "service/Resp.h"

#include "service/ServiceClient.h"
#include "core/StrictJson.h"

namespace BraskLauncher {

namespace {

using Kind = json::Shape::Kind;
// Only what the shape names is kept from the body, so a field newly read in read_resp() must be
// listed here too.
const json::Shape kRespShape{Kind::Record,
                             {{"status", nullptr},
                              {"message", nullptr},
                              {"username", nullptr},
                              {"token", nullptr},
                              {"online_players", nullptr},
                              {"playtime", nullptr}}};

}  // namespace

std::optional<Resp> read_resp(std::string_view body) {
    auto document = read_json_body(body, &kRespShape);
    if (!document || !document->is_object()) return std::nullopt;
    using json::NullIs;
    json::ObjectReader r(*document);
    Resp resp;
    // Without a status text the answer cannot count as a success: an empty status fails
    // succeeded(). The other fields may be null, which reads as absent.
    resp.status = r.text("status", NullIs::Invalid).value_or("");
    resp.message = r.text("message", NullIs::Absent);
    resp.username = r.text("username", NullIs::Absent);
    resp.token = r.text("token", NullIs::Absent);
    resp.online_players = r.int64("online_players", NullIs::Absent);
    resp.playtime = r.int64("playtime", NullIs::Absent);
    // One check covers all the reads above, so a new read belongs before it.
    if (!r.ok()) return std::nullopt;
    return resp;
}

std::string message_or(const Resp& resp, std::string_view fallback) {
    if (resp.message && !resp.message->empty()) return *resp.message;
    return std::string(fallback);
}

}  // namespace BraskLauncher
