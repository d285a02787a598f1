/*
 * Pins down how a resolution, a flow quality and the high flag turn into a profile type, an output
 * size and a bitrate range. One table drives Profile::find, further tests call the constructors
 * and the static bitrate lookups directly, and the last one replaces table values through
 * QX_BITRATE_ variables. Those variables belong to the whole process, so the fixture clears them
 * around each test.
 */
#include "cvn_vie/Profile.h"

#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>

#include <cstdlib>

namespace profile_test {

using vz::ViE::FlowQuality;
using vz::ViE::Profile;

class ProfileTest : public ::testing::Test {
protected:
    // Cleared before the test as well as after it: a value inherited from the shell would change
    // the expected bitrates, and one left behind would reach later tests.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* name : {"QX_BITRATE_180P", "QX_BITRATE_360P", "QX_BITRATE_720P", "QX_BITRATE_1080P"})
            unsetenv(name);
    }
};

TEST_F(ProfileTest, FindTable) {
    struct Case {
        uint32_t w, h;
        int flow;
        bool high;
        uint32_t type, outW, outH, min, max;
    };
    // In these rows the height decides the type: 299 gives 0, 300 to 539 give 1, and 540 upwards
    // gives 2, even for 1080. Flow 1 shrinks 1280x720 to 640x360 and flow 2 to 320x180, while
    // 320x320 becomes 180x180 and 640x299 keeps its size. The high flag raises the full-size
    // bitrates but leaves 1280x720 at flow 1 on 250 to 400.
    const Case cases[] = {
        {1280, 720, 0, false, 2, 1280, 720, 500, 700}, {1280, 720, 1, false, 2, 640, 360, 250, 400},
        {1280, 720, 2, false, 2, 320, 180, 120, 240},  {1920, 1080, 0, true, 2, 1920, 1080, 1200, 1600},
        {1280, 720, 1, true, 2, 640, 360, 250, 400},   {640, 299, 0, false, 0, 640, 299, 120, 240},
        {640, 299, 2, true, 0, 640, 299, 350, 600},    {640, 300, 0, false, 1, 640, 300, 250, 400},
        {640, 360, 0, true, 1, 640, 360, 700, 950},    {320, 320, 2, true, 1, 180, 180, 120, 240},
        {640, 360, 2, false, 1, 320, 180, 120, 240},   {360, 360, 2, false, 1, 180, 180, 120, 240},
        {640, 539, 0, false, 1, 640, 539, 250, 400},   {640, 540, 0, false, 2, 640, 540, 500, 700},
    };
    for (const Case& c : cases) {
        const Profile p = Profile::find(c.w, c.h, 30, FlowQuality::Type(c.flow), c.high);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " flow " + std::to_string(c.flow));
        EXPECT_EQ(p.type(), c.type);
        EXPECT_EQ(p.width(), c.outW);
        EXPECT_EQ(p.height(), c.outH);
        EXPECT_EQ(p.minBitrate(), c.min);
        EXPECT_EQ(p.maxBitrate(), c.max);
        EXPECT_EQ(p.framerate(), 30u);
    }
    // The three flows of one 720p source add up to 700 + 400 + 240 = 1340.
    uint32_t sum = 0;
    for (int flow = 0; flow < 3; ++flow)
        sum += Profile::find(1280, 720, 30, FlowQuality::Type(flow), false).maxBitrate();
    EXPECT_EQ(sum, 1340u);
}

TEST_F(ProfileTest, FullHdClass) {
    // In the table above find gives type 2 even for 1920x1080, so P1080 is named directly here.
    // Its reduced flows have limits of their own: 460 at Q360p, against 400 for type 2.
    const Profile p(Profile::P1080, 1920, 1080, 30, FlowQuality::Q360p, true);
    EXPECT_EQ(p.width(), 640u);
    EXPECT_EQ(p.height(), 360u);
    EXPECT_EQ(p.minBitrate(), 240u);
    EXPECT_EQ(p.maxBitrate(), 460u);
    const Profile low(Profile::P1080, 1920, 1080, 30, FlowQuality::Q180p, true);
    EXPECT_EQ(low.width(), 320u);
    EXPECT_EQ(low.maxBitrate(), 180u);
    EXPECT_EQ(Profile::maxBitrate(Profile::P1080, FlowQuality::Q720p, true), 3000u);
    // The static lookup answers 120 for an unknown type, whereas the constructors throw.
    EXPECT_EQ(Profile::minBitrate(Profile::Type(9), FlowQuality::Q720p, true), 120u);
}

TEST_F(ProfileTest, BaseSizesAndUnknownType) {
    EXPECT_EQ(Profile(Profile::P360, 1.0f).width(), 360u);
    EXPECT_EQ(Profile(Profile::P1080, 1.0f).height(), 1080u);
    EXPECT_EQ(Profile(Profile::P240, 1.0f).maxBitrate(), 0u);
    try {
        Profile(Profile::Type(4), 1.0f);
        FAIL();
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Can't init ViE::Profile with unknown type [4]");
    }
    EXPECT_THROW(Profile(Profile::Type(4), 640, 360, 30, FlowQuality::Q720p, false), vz::VoIPException);
}

TEST_F(ProfileTest, EnvironmentOverrides) {
    // One number sets both ends of the range, so 500 to 700 becomes 900 to 900. The 360p and 180p
    // flows of the same source do not read this variable and keep 400 and 240.
    setenv("QX_BITRATE_720P", "900", 1);
    Profile p = Profile::find(1280, 720, 30, FlowQuality::Q720p, false);
    EXPECT_EQ(p.minBitrate(), 900u);
    EXPECT_EQ(p.maxBitrate(), 900u);
    EXPECT_EQ(Profile::find(1280, 720, 30, FlowQuality::Q360p, false).maxBitrate(), 400u);
    EXPECT_EQ(Profile::find(1280, 720, 30, FlowQuality::Q180p, false).maxBitrate(), 240u);

    // Zero counts as not set, which brings back the table's 700.
    setenv("QX_BITRATE_720P", "0", 1);
    EXPECT_EQ(Profile::find(1280, 720, 30, FlowQuality::Q720p, false).maxBitrate(), 700u);

    // The 180P value serves both the 180p flow of a larger source and a full-size source of low
    // height, here 640x200.
    setenv("QX_BITRATE_180P", "150", 1);
    EXPECT_EQ(Profile::find(1280, 720, 30, FlowQuality::Q180p, false).minBitrate(), 150u);
    EXPECT_EQ(Profile::find(640, 200, 30, FlowQuality::Q720p, true).maxBitrate(), 150u);

    // A malformed variable fails every lookup, even of another row.
    setenv("QX_BITRATE_1080P", "fast", 1);
    EXPECT_THROW(Profile::find(1280, 720, 30, FlowQuality::Q360p, false), boost::bad_lexical_cast);
    EXPECT_THROW(Profile::minBitrate(Profile::P240, FlowQuality::Q720p, false), boost::bad_lexical_cast);
}

}  // namespace profile_test
