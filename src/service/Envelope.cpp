/*
 * Reads the JSON answer of a service script into an Envelope and picks the text to show from it.
 * read_envelope returns nullopt for a body that is not an object or has a field ObjectReader
 * rejects, so a caller gets a whole envelope or none.
 */
#include "service/Envelope.h"

#include "core/StrictJson.h"
#include "service/ServiceClient.h"

namespace BraskLauncher::service {

namespace {

using Kind = json::Shape::Kind;
const json::Shape kEnvelopeShape{Kind::Record,
                                 {{"status", nullptr},
                                  {"message", nullptr},
                                  {"username", nullptr},
                                  {"token", nullptr},
                                  {"online_players", nullptr},
                                  {"playtime", nullptr}}};

}  // namespace

std::optional<Envelope> read_envelope(std::string_view body) {
    auto document = read_json_body(body, &kEnvelopeShape);
    if (!document || !document->is_object()) return std::nullopt;
    using json::NullIs;
    json::ObjectReader r(*document);
    Envelope envelope;
    // Null is invalid for status alone; in the five other fields it counts as absent.
    envelope.status = r.text("status", NullIs::Invalid).value_or("");
    envelope.message = r.text("message", NullIs::Absent);
    envelope.username = r.text("username", NullIs::Absent);
    envelope.token = r.text("token", NullIs::Absent);
    envelope.online_players = r.int64("online_players", NullIs::Absent);
    envelope.playtime = r.int64("playtime", NullIs::Absent);
    // One check after the last read covers all six fields, the optional ones included.
    if (!r.ok()) return std::nullopt;
    return envelope;
}

std::string message_or(const Envelope& envelope, std::string_view fallback) {
    if (envelope.message && !envelope.message->empty()) return *envelope.message;
    return std::string(fallback);
}

}  // namespace BraskLauncher::service
