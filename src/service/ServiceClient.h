#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"
#include "core/Runtime.h"
#include "core/StrictJson.h"
#include "net/FormEncoding.h"
#include "net/HttpClient.h"
#include "service/Envelope.h"
#include "service/Publisher.h"

namespace BraskLauncher::service {

inline constexpr std::string_view kNoServer = "Server non raggiungibile. Controlla la connessione.";
inline constexpr std::string_view kBadAnswer = "Risposta del server non valida.";

// The largest answer of a script; a longer one is no answer of the service.
inline constexpr uint64_t kScriptAnswerLimit = 1 << 20;

// Whole-exchange limit of a script call.
inline constexpr std::chrono::milliseconds kScriptTimeout{15'000};

// One leading UTF-8 byte order mark skipped, then exactly one JSON value, of which only what
// `shape` reads is kept (every value when no shape is given).
std::optional<Json> read_json_body(std::string_view body, const json::Shape* shape = nullptr);

struct ScriptCall {
    std::chrono::milliseconds timeout = kScriptTimeout;
};

// A form POST to a script; the answer whatever its status, or one of the two failure texts.
Task<Result<Envelope>> post_form(net::http::Client client, const Publisher& publisher,
                                 std::string_view script, net::FormFields fields,
                                 ScriptCall options = {});

// A GET of a script without a body.
Task<Result<Envelope>> get_script(net::http::Client client, const Publisher& publisher,
                                  std::string_view script, ScriptCall options = {});

}  // namespace BraskLauncher::service
