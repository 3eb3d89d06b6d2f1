#pragma once

#include <array>
#include <memory>
#include <string_view>

namespace BraskLauncher::platform {

// SHA-256 from the system's cryptography library (OpenSSL on Linux, CNG on Windows).
class Sha256 {
  public:
    Sha256();  // throws std::bad_alloc when the library cannot give a context
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // Ends the digest.
    std::array<unsigned char, 32> finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace BraskLauncher::platform
