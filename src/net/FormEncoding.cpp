/*
 * Joins name and value pairs into one form body, cutting each component at its spaces so the
 * percent-encoder never receives one.
 */
#include "net/FormEncoding.h"

#include "net/Url.h"

namespace BraskLauncher::net {

void append_form_component(std::string& out, std::string_view component) {
    size_t start = 0;
    // Spaces become "+"; everything else follows the form's percent-encode set.
    for (size_t space; (space = component.find(' ', start)) != std::string_view::npos;
         start = space + 1) {
        url::percent_encode(out, component.substr(start, space - start),
                            url::EncodeSet::FormUrlencoded);
        out += '+';
    }
    // What follows the last space, or the whole component without one; for "a " this piece is
    // empty.
    url::percent_encode(out, component.substr(start), url::EncodeSet::FormUrlencoded);
}

std::string form_urlencode(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Even an empty pair leaves "=" behind, so only the first pair finds `out` empty.
        if (!out.empty()) out += '&';
        append_form_component(out, name);
        out += '=';
        append_form_component(out, value);
    }
    return out;
}

}  // namespace BraskLauncher::net
