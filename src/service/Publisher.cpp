#include "service/Publisher.h"

#include "core/BuildConfig.h"
#include "core/Text.h"
#include "net/Url.h"
#include "platform/Environment.h"
#include "platform/Paths.h"
#include "service/AcceptedVersions.h"

namespace BraskLauncher::service {

std::string service_base_url(const std::optional<std::string>& setting) {
    std::string value = config::kDefaultBaseUrl;
    if (setting && text::is_valid_utf8(*setting) && !text::trim_unicode(*setting).empty())
        value = *setting;
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

Publisher::Publisher(std::string base_url, trust::TrustedKeys keys,
                     std::filesystem::path accepted_folder)
    : m_base_url(std::move(base_url)),
      m_keys(std::move(keys)),
      m_accepted_folder(std::move(accepted_folder)) {
    while (!m_base_url.empty() && m_base_url.back() == '/') m_base_url.pop_back();
}

Publisher Publisher::of_this_program() {
    auto program = platform::executable_path();
    return Publisher(service_base_url(platform::environment_variable("TANDREL_BASE_URL")),
                     trust::read_trusted_keys(config::kPublisherKeys,
                                              program ? program->parent_path() / "publisher_keys"
                                                      : std::filesystem::path()),
                     trust::accepted_versions_folder());
}

std::optional<std::string> Publisher::address(std::string_view path) const {
    // Read by the URL Standard, as a browser would: blanks around it, tabs and backslashes are
    // what the standard makes of them, and an address without http or https is none at all.
    auto url = net::url::parse(m_base_url + std::string(path));
    if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
    return url->href();
}

}  // namespace BraskLauncher::service
