#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace BraskLauncher::net::url {

// The URL Standard's host parser, giving the serialised host: a domain (through UTS #46 ToASCII),
// "[v6]", a dotted IPv4 address, or for other schemes an opaque host. nullopt is failure.
std::optional<std::string> parse_host(std::string_view input, bool special);

}  // namespace BraskLauncher::net::url
