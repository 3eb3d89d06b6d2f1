/*
 * Pins the machine id to known hashes and checks that the id of this machine is stable and well
 * formed.
 */
#include <gtest/gtest.h>

#include "app/MachineId.h"
#include "platform/MachineName.h"

namespace BraskLauncher {
namespace {

// "ABC" and "abc" must differ, and an empty name is hashed like any other.
TEST(MachineId, hashes_the_prefixed_name_without_normalising_it) {
    EXPECT_EQ(app::machine_id_from_name(""),
              "e8108e736d5f3785b0c5a21607fd94573a44f02da2a3279c459190bfac1f4b05");
    EXPECT_EQ(app::machine_id_from_name("unknown"),
              "af0b7633ae86426595a0a8ae63534c8a7534a0ce455e893c456ad1075d3824c4");
    EXPECT_EQ(app::machine_id_from_name("ABC"),
              "6fc8a2f260e37b7d82b04147f5ccbf4cffcd13196af330ed3d7215cabd342de5");
    EXPECT_EQ(app::machine_id_from_name("abc"),
              "0bd9834b5875ad17139106653aa9ef392a90656afb32b5a7a4b35f2e6c678ce0");
}

TEST(MachineId, is_stable_and_uses_the_installation_id_when_there_is_one) {
    std::string id = app::machine_id();
    EXPECT_EQ(id, app::machine_id());
    ASSERT_EQ(id.size(), 64u);
    // Lower-case hex only.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Without an installation id, only the form and stability are checked.
    if (auto installation = platform::installation_id()) {
        EXPECT_EQ(id, app::machine_id_from_name(*installation));
        // A line end left on the id would change the hash.
        EXPECT_FALSE(installation->ends_with('\n'));
    }
}

}  // namespace
}  // namespace BraskLauncher
