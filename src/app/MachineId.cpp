#include "app/MachineId.h"

#include <openssl/sha.h>

#include "platform/MachineName.h"

namespace BraskLauncher {

std::string machine_id_from_name(std::string_view machine_name) {
    std::string input = "tandrel:";
    input += machine_name;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

std::string machine_id() {
    // No normalisation: the name is hashed exactly as the system gives it.
    if (auto id = platform::installation_id()) return machine_id_from_name(*id);
    if (auto name = platform::unicode_env("COMPUTERNAME")) return machine_id_from_name(*name);
    return machine_id_from_name("unknown");
}

}  // namespace BraskLauncher
