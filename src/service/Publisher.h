#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/PublisherTrust.h"

namespace BraskLauncher::service {

// The publisher whose service this launcher reads: where its service is, the keys its
// publications must be signed with, and where the versions accepted from it are remembered, so
// that an older publication served again is refused. Made once as the program starts, owned by
// the application state and handed to whatever calls the service or reads a publication.
class Publisher {
  public:
    // `base_url` is the service's base address (trailing "/" dropped).
    Publisher(std::string base_url, trust::TrustedKeys keys, std::filesystem::path accepted_folder);

    // This program's: the address of TANDREL_BASE_URL when it holds other than blanks, else the
    // built-in one; the built-in keys and those of `publisher_keys` beside the program; and
    // `publications/` in the program's data folder.
    static Publisher of_this_program();

    // The service's base address without trailing "/".
    const std::string& base_url() const { return m_base_url; }
    // The base address followed by `path`, read and serialised by the URL Standard; nullopt when
    // that is no http or https address (no request is then made).
    std::optional<std::string> address(std::string_view path) const;

    // Whether publications must come signed: with trusted keys, or with a keys file that holds
    // none that may be trusted (then every publication is refused).
    bool signs() const { return !m_keys.keys.empty() || !m_keys.unusable.empty(); }
    const trust::TrustedKeys& keys() const { return m_keys; }
    const std::filesystem::path& accepted_folder() const { return m_accepted_folder; }

  private:
    std::string m_base_url;
    trust::TrustedKeys m_keys;
    std::filesystem::path m_accepted_folder;
};

// TANDREL_BASE_URL's value as a base address: nullopt, blanks or text that is not UTF-8 give
// the built-in address; trailing "/" are dropped.
std::string service_base_url(const std::optional<std::string>& setting);

}  // namespace BraskLauncher::service
