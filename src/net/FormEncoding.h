#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BraskLauncher::net {

// Ordered (name, value) pairs; the order is the order on the wire.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// The application/x-www-form-urlencoded serialisation of the URL Standard.
std::string form_urlencode(const FormFields& fields);

// Percent-encodes one name or value: space becomes "+", and every byte but ASCII letters, digits,
// "*", "-", "." and "_" becomes "%XX".
void append_form_component(std::string& out, std::string_view component);

}  // namespace BraskLauncher::net
