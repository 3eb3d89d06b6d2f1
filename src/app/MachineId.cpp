#include "app/MachineId.h"

#include "platform/Digest.h"
#include "platform/MachineName.h"

namespace BraskLauncher::app {

std::string machine_id_from_name(std::string_view machine_name) {
    Digest digest(HashKind::Sha256);
    digest.update("tandrel:");
    digest.update(machine_name);
    return digest.hex();
}

std::string machine_id() {
    // No normalisation: the name is hashed exactly as the system gives it.
    if (auto id = platform::installation_id()) return machine_id_from_name(*id);
    if (auto name = platform::computer_name()) return machine_id_from_name(*name);
    return machine_id_from_name("unknown");
}

}  // namespace BraskLauncher::app
