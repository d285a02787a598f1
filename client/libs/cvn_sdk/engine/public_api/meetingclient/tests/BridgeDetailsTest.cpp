/*
 * Checks that bridge versions are ordered part by part as numbers rather than as text, and that
 * details without a version count as below a threshold.
 */
#include "cvn_meetingclient/rz/BridgeDetails.h"

#include <gtest/gtest.h>

namespace rz {
namespace {

TEST(BridgeDetailsTest, ComparesVersionsByTheirNumbers) {
    struct Case {
        const char* a;
        const char* b;
        // How a stands to b: -1 for lower, 0 for equal, 1 for higher.
        int order;
    };
    const Case cases[] = {
        {"4.0.174", "4.0.175", -1},
        {"4.0.175", "4.0.175", 0},
        {"4.0.189", "4.0.188", 1},
        {"4.0.190", "4.0.189", 1},
        {"4.0.2", "4.0.188", -1},  // plain text order would put it above
        {"4.1", "4.0.188", 1},
        {"4.0", "4.0.0", 0},  // a missing part counts as 0
        {"4.0", "4.0.1", -1},
        {"", "0", -1},  // no version yet: lowest
        {"", "", 0},
        {"4.0.0190", "4.0.190", 0},
        {"99999999999999999999999.0", "4.0", 1},  // no overflow on long numbers
        {"4.0.190-rc", "4.0.190", 1},
        {"4.0.x", "4.0.1", -1},
        {"5..1", "5.0.1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(BridgeDetails::compareVersions(c.a, c.b), c.order);
        // Swapping the sides must flip the sign, so one row covers both directions.
        EXPECT_EQ(BridgeDetails::compareVersions(c.b, c.a), -c.order);
    }
}

TEST(BridgeDetailsTest, NoVersionIsBelowEveryThreshold) {
    BridgeDetails details;
    EXPECT_TRUE(details.isVersionBelow("4.0.175"));
    details.version = "4.0.189";
    // A version equal to the threshold is not below it, so a check for a minimum version admits
    // that version itself.
    EXPECT_FALSE(details.isVersionBelow("4.0.189"));
    EXPECT_TRUE(details.isVersionBelow("4.0.190"));
}

}  // namespace
}  // namespace rz
