/*
 * Covers versions parsed from text, unpacked from one 32-bit value and registered per module, and
 * the order of successive clock readings.
 */
#include "cvn_common/Utils/Version.h"

#include "cvn_common/Utils/HRClock.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(VersionTest, ParsesText) {
    struct Case {
        const char* text;
        const char* error;  // null when it parses
        int major, minor, build;
    };
    // A wrong number of parts and an empty part give different messages: "2.10" has two parts,
    // while "2..7" has three with nothing in the middle. The empty string is reported as
    // malformed.
    const Case cases[] = {
        {"2.10.7", nullptr, 2, 10, 7},
        {"2.10", "Wrong format of version string", 0, 0, 0},
        {"1.2.3.4", "Wrong format of version string", 0, 0, 0},
        {"2..7", "Version string is malformed", 0, 0, 0},
        {"", "Version string is malformed", 0, 0, 0},
        {"1.2.", "Version string is malformed", 0, 0, 0},
        {"x.5y.z", nullptr, 0, 5, 0},  // decimal conversion takes leading digits, 0 when none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.error) {
            // A try block is used because the message is compared as well as the type. FAIL
            // returns from the whole test, so later rows do not run once a bad text parses.
            try {
                Utils::Version v{std::string(c.text)};
                FAIL() << "parsed";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            // Rows with an error hold zeros as their numbers, which must not reach the comparison
            // below.
            continue;
        }
        Utils::Version v{std::string(c.text)};
        EXPECT_EQ(v, Utils::Version(c.major, c.minor, c.build));
    }
}

TEST(VersionTest, PackedValueAndComparison) {
    // The top byte is the major number, the next one the minor and the low 16 bits the build: 02,
    // 0A = 10, 0007 = 7.
    Utils::Version v(0x020A0007u);
    EXPECT_EQ(v.majorNumber(), 2);
    EXPECT_EQ(v.minorNumber(), 10);
    EXPECT_EQ(v.buildNumber(), 7);
    EXPECT_TRUE(v != Utils::Version(2, 10, 8));
    EXPECT_FALSE(v != Utils::Version(2, 10, 7));
}

TEST(VersionTest, FirstModuleDeclarationWins) {
    Utils::AppVersion app("Corvana", 1, 0, 0);
    // Registers "Lib common" as 1.50.0, so 9.9.9 under the same name changes nothing and only the
    // lower-case name adds a second entry.
    CommonLib_DeclareModule(app);
    app.addModule("Lib common", Utils::Version(9, 9, 9));
    app.addModule("lib common", Utils::Version(2, 0, 0));  // names are case-sensitive
    ASSERT_EQ(app.modules().size(), 2u);
    EXPECT_EQ(app.modules()[0].name, "Lib common");
    EXPECT_EQ(app.modules()[0].version, Utils::Version(1, 50, 0));
}

TEST(VersionTest, ClockNeverGoesBack) {
    uint64_t previous = Utils::HRClock::nsec64();
    for (int i = 0; i < 1000; ++i) {
        uint64_t now = Utils::HRClock::nsec64();
        // Equal readings are allowed, since two calls may fall within one tick of the clock.
        ASSERT_GE(now, previous);
        previous = now;
    }
    // The arguments may be evaluated in either order, so the millisecond reading may be the later
    // one; the added 1 absorbs a tick between the two.
    EXPECT_LE(Utils::HRClock::msec64(), Utils::HRClock::nsec64() / 1000000 + 1);
}
