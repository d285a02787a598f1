// A phone call between Ann's and Ben's softphones through the real programs against corvana-local-service, and its
// Hold: each speaker tells whether the other side's microphone tone reaches it.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace cvn::journeys::phone_hold_journey {

using namespace std::chrono_literals;

// Ben's own number, as the service routes it.
constexpr const char* kBenNumber = "15550101002";
// The home's sidebar: its phone. The phone's dialer: its number and the call button; in a call, Hold.
constexpr Spot kPhoneTab{31, 224};
constexpr Spot kNumber{689, 198};
constexpr Spot kCall{689, 568};
constexpr Spot kHold{689, 419};
constexpr Spot kHangUp{689, 498};
// The incoming call's banner over the callee's main window: Accept Call.
constexpr Spot kAcceptCall{857, 83};

class PhoneHoldJourney : public Journey {
protected:
    static void SetUpTestSuite() { startSuite("PhoneHoldJourney"); }
    static void TearDownTestSuite() { stopSuite(); }

    // Whether each side hears the other's tone, or neither does.
    static bool bothHear() { return hears(kBen.name, kAnn.tone) && hears(kAnn.name, kBen.tone); }
    static bool neitherHears() { return silent(kBen.name, kAnn.tone) && silent(kAnn.name, kBen.tone); }
    static std::string levels() {
        return "Ben hears Ann at " + std::to_string(s_desktop->heard(kBen.name, kAnn.tone)) + ", Ann hears Ben at " +
               std::to_string(s_desktop->heard(kAnn.name, kBen.tone));
    }
};

// Both sign in; Ann calls Ben's number from her phone's dialer and he accepts: each hears the other.
TEST_F(PhoneHoldJourney, AnnCallsBenAndHeAccepts) {
    ASSERT_TRUE(signIn(kAnn));
    ASSERT_TRUE(signIn(kBen));
    ASSERT_TRUE(s_service->line("[phone] device s2 connected", kStep)) << s_service->output();
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kPhoneTab);
    std::this_thread::sleep_for(2s);
    fill(*ann, kNumber, kBenNumber);
    shot("01-ann-dials");
    size_t mark = s_ben->log().size();
    click(*ann, kCall);
    // Ben's program rings; his banner's Accept Call answers.
    ASSERT_TRUE(s_ben->waitForLog("15550101001", kStep, mark)) << s_ben->log().substr(mark);
    std::this_thread::sleep_for(2s);
    shot("02-ben-rings");
    mark = s_service->lines();
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        auto ben = front(*s_ben);
        ASSERT_TRUE(ben) << s_desktop->describeWindows();
        click(*ben, kAcceptCall);
        answered = bothHear();
    }
    shot("03-in-call");
    EXPECT_TRUE(answered) << levels();
}

// Ann holds the call: the conference answers that she is held, and neither side hears the other; Unhold gives both
// back.
TEST_F(PhoneHoldJourney, HoldSilencesBothWaysAndUnholdRestores) {
    ASSERT_TRUE(bothHear()) << levels();
    for (const char* step : {"hold", "unhold"}) {
        SCOPED_TRACE(step);
        const bool held = std::string(step) == "hold";
        // The conference's answer, as her program hears it, reads the click back.
        const std::string changed = std::string("[phone][hold] hold changed: ") + (held ? "1" : "0");
        const size_t mark = s_ann->log().size();
        bool told = false;
        for (int attempt = 0; attempt < 3 && !told; ++attempt) {
            auto ann = front(*s_ann);
            ASSERT_TRUE(ann) << s_desktop->describeWindows();
            click(*ann, kHold);
            told = s_ann->waitForLog(changed, 10s, mark);
        }
        ASSERT_TRUE(told) << s_ann->log().substr(mark);
        EXPECT_TRUE(held ? neitherHears() : bothHear()) << levels();
        shot(std::string("04-ann-") + step);
    }
    auto ann = front(*s_ann);
    if (ann) click(*ann, kHangUp);
}

}  // namespace cvn::journeys::phone_hold_journey
