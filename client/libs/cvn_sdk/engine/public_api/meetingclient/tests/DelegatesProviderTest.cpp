/*
 * Checks that a delegate provider never hands out a null pointer for the listed kinds, and that
 * its fallback delegates do nothing harmful. One macro body is repeated for each delegate kind, so
 * all the getter and setter pairs get the same sequence: read the fallback, set a delegate,
 * compare, clear it. The second test calls the screen-sharing fallback directly and looks at its
 * reference arguments.
 */
#include "cvn_meetingclient/rz/DelegatesProvider.h"

#include <gtest/gtest.h>

#include <string>

namespace rz {
namespace {

// Every getter of a new provider answers with a null delegate; a set delegate replaces it and null restores it.
TEST(DelegatesProviderTest, GettersFallBackToTheNullDelegate) {
    auto provider = factory::createDelegateProvider();
    auto other = factory::createDelegateProvider();
// Takes the stem of the accessor names, the interface and its null class. The delegate lives
// inside the block, so setting null before the block ends also keeps the provider from holding a
// pointer to a dead object.
#define RZ_CHECK_KIND(stem, I, N)                                                                    \
    {                                                                                                \
        SCOPED_TRACE(#stem);                                                                         \
        I* fallback = provider->get##stem##Delegate();                                               \
        ASSERT_NE(fallback, nullptr);                                                                \
        EXPECT_NE(dynamic_cast<N*>(fallback), nullptr);                                              \
        N mine;                                                                                      \
        provider->set##stem##Delegate(&mine);                                                        \
        EXPECT_EQ(provider->get##stem##Delegate(), static_cast<I*>(&mine));                          \
        EXPECT_NE(other->get##stem##Delegate(), static_cast<I*>(&mine)); /* providers independent */ \
        provider->set##stem##Delegate(nullptr);                                                      \
        EXPECT_EQ(provider->get##stem##Delegate(), fallback);                                        \
    }
    // Expands the check for each kind in the list, so a kind added there is covered without
    // touching this test.
    RZ_DELEGATE_KINDS(RZ_CHECK_KIND)
#undef RZ_CHECK_KIND
}

TEST(DelegatesProviderTest, NullScreenSharingRequestsLeaveTheirAnswersAlone) {
    auto provider = factory::createDelegateProvider();
    IScreenSharingNotificationsDelegate* screen = provider->getScreenDelegate();
    // The starting values here and below are mostly not defaults, so a fallback that zeroed or
    // cleared its arguments would be noticed.
    unsigned long usage = 42;
    screen->screenSharingCpuUsageRequest(usage);
    EXPECT_EQ(usage, 42u);
    int x = 3, y = 4;
    bool changed = true;
    screen->screenSharingCursorCaptureRequest(x, y, changed);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_TRUE(changed);
    std::vector<unsigned char> image{1, 2};
    screen->screenSharingCursorImageCaptureRequest(image, x, y);
    EXPECT_EQ(image, (std::vector<unsigned char>{1, 2}));
    int type = 7;
    std::vector<unsigned char> data{9}, extra;
    screen->screenSharingClipboardContentRequest(type, data, extra);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(data, (std::vector<unsigned char>{9}));
    EXPECT_TRUE(extra.empty());
}

}  // namespace
}  // namespace rz
