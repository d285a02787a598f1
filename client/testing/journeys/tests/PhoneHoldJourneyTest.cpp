// Phone calls between Ann's and Ben's softphones through the real programs against corvana-local-service: Hold, which
// each speaker tells by whether the other side's microphone tone reaches it and the held side's screen shows; and
// calls whose far end is killed or whose service stops, which end within seconds with the post-call dialog.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// The phone screen's panel, right of its lists, and the colours that tell what it shows: the in-call panel's red
// Hang up, the held side's amber notice, the post-call dialog's green Call Back and the dialer's grey keys.
constexpr Box kPhonePanel{390, 100, 620, 640};
struct Colour {
    int r, g, b;
};
constexpr Colour kHangUpRed{224, 60, 49};
constexpr Colour kHeldAmber{245, 176, 65};
constexpr Colour kCallBackGreen{45, 164, 78};
// The same at half strength over white: the panel greyed out while the service is away.
constexpr Colour kCallBackGreenAway{150, 210, 166};
constexpr Colour kKeyGrey{238, 240, 242};
// A call that ends without either side hanging up ends within this for the other side.
constexpr Millis kCallEnds{10000};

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

    // How much of the colour the person's phone panel shows now, in the program's largest window (a call's meeting
    // can have one of its own); 0 without one.
    static int shown(Program& program, Colour colour) {
        std::optional<ShownWindow> window;
        for (const ShownWindow& w : s_desktop->windows(program.pid()))
            if (w.title.find("Corvana") != std::string::npos &&
                (!window || w.width * w.height > window->width * window->height))
                window = w;
        if (!window) return 0;
        return pixelsNear(s_desktop->grab(window->x + kPhonePanel.x, window->y + kPhonePanel.y, kPhonePanel.width,
                                          kPhonePanel.height),
                          colour.r, colour.g, colour.b);
    }
    static std::string panel(Program& program) {
        return "red " + std::to_string(shown(program, kHangUpRed)) + ", amber " +
               std::to_string(shown(program, kHeldAmber)) + ", green " +
               std::to_string(shown(program, kCallBackGreen)) + ", greyed green " +
               std::to_string(shown(program, kCallBackGreenAway)) + ", keys " +
               std::to_string(shown(program, kKeyGrey)) + "; " + s_desktop->describeWindows();
    }
    static bool inCall(Program& program) { return shown(program, kHangUpRed) > 2000; }
    static bool heldNoticeShown(Program& program) { return shown(program, kHeldAmber) > 3000; }
    // The post-call dialog: no Hang up, the dialog's Call Back, and not the dialer's keys (the dialog's two grey
    // buttons are a third of them).
    static bool postCallShown(Program& program) {
        return shown(program, kHangUpRed) < 200 &&
               std::max(shown(program, kCallBackGreen), shown(program, kCallBackGreenAway)) > 1000 &&
               shown(program, kKeyGrey) < 25000;
    }
    static bool dialerShown(Program& program) { return shown(program, kKeyGrey) > 30000 && !inCall(program); }

    // Ann dials Ben's number in her phone's dialer and he accepts on his banner, until each hears the other.
    static ::testing::AssertionResult annCallsBen(const std::string& step) {
        auto ann = front(*s_ann);
        if (!ann) return ::testing::AssertionFailure() << s_desktop->describeWindows();
        click(*ann, kPhoneTab);
        // The dialog of a call before closes by itself.
        if (!waitUntil([] { return dialerShown(*s_ann); }, 15s, 300ms))
            return ::testing::AssertionFailure() << "no dialer for Ann: " << panel(*s_ann);
        if (!fill(*ann, kNumber, kBenNumber)) return ::testing::AssertionFailure() << "the number was not taken";
        shot(step + "-ann-dials");
        size_t mark = s_ben->log().size();
        click(*ann, kCall);
        // Ben's program rings; his banner's Accept Call answers.
        if (!s_ben->waitForLog("15550101001", kStep, mark))
            return ::testing::AssertionFailure() << "Ben's program did not ring: " << s_ben->log().substr(mark);
        std::this_thread::sleep_for(2s);
        shot(step + "-ben-rings");
        bool answered = false;
        for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
            auto ben = front(*s_ben);
            if (!ben) return ::testing::AssertionFailure() << s_desktop->describeWindows();
            click(*ben, kAcceptCall);
            answered = bothHear();
        }
        shot(step + "-in-call");
        if (!answered) return ::testing::AssertionFailure() << levels();
        return ::testing::AssertionSuccess();
    }
};

// Both sign in; Ann calls Ben's number from her phone's dialer and he accepts: each hears the other.
TEST_F(PhoneHoldJourney, AnnCallsBenAndHeAccepts) {
    ASSERT_TRUE(signIn(kAnn));
    ASSERT_TRUE(signIn(kBen));
    ASSERT_TRUE(s_service->line("[phone] device 2002 connected", kStep)) << s_service->output();
    EXPECT_TRUE(annCallsBen("01"));
}

// Ann holds the call: the conference answers that she is held, neither side hears the other, and Ben's screen says
// that she holds the call; Unhold gives both back and takes the word away.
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
        EXPECT_TRUE(
            shownWithin([&] { return heldNoticeShown(*s_ben) == held; }, 10s, 300ms, std::string("04-ann-") + step))
            << "Ben's panel: " << panel(*s_ben);
    }
    auto ann = front(*s_ann);
    if (ann) click(*ann, kHangUp);
}

// Ben's program is killed in a call: within seconds Ann's call ends, with the post-call dialog. Ben's program, started
// again, is signed in and its phone connects.
TEST_F(PhoneHoldJourney, ACallWhoseFarEndIsKilledEndsForTheOtherWithinSeconds) {
    ASSERT_TRUE(annCallsBen("05"));
    ASSERT_TRUE(inCall(*s_ann)) << panel(*s_ann);
    const size_t mark = s_ann->log().size();
    const size_t serviceMark = s_service->lines();
    const auto killed = std::chrono::steady_clock::now();
    s_ben->kill(Millis(5000));
    // What Ann is shown is polled often: the dialog closes by itself some seconds after it opens.
    const bool ended =
        shownWithin([] { return postCallShown(*s_ann); }, kCallEnds, Millis(250), "06-ann-after-ben-killed");
    const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - killed);
    EXPECT_TRUE(ended) << "Ann's panel after " << took.count() << " ms: " << panel(*s_ann);
    EXPECT_TRUE(s_ann->waitForLog("reason: peer-lost", Millis(1000), mark)) << s_ann->log().substr(mark);
    ASSERT_TRUE(startProgram(kBen, kBen.name)) << s_failure;
    ASSERT_TRUE(place(kBen)) << s_failure;
    EXPECT_TRUE(s_service->line("[phone] device 2002 connected", kStep, serviceMark)) << s_service->output();
}

// The service stops in a call: Ben's Hang up ends his call at once, and Ann's call ends within seconds by itself,
// each with the post-call dialog. The service started again, both phones connect again, and Ann's phone lists her
// calls of before from the service's history.
TEST_F(PhoneHoldJourney, ACallWhoseServiceStopsEndsWithinSecondsAndHangUpEndsItAtOnce) {
    ASSERT_TRUE(annCallsBen("07"));
    const size_t annMark = s_ann->log().size();
    const size_t benMark = s_ben->log().size();
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_EQ(s_service->stop(Millis(20000)), 0) << s_service->output();
    // Ben hangs up at once, and again should the first click go to the window's focus.
    bool hungUp = false;
    for (int attempt = 0; attempt < 3 && !hungUp; ++attempt) {
        auto ben = front(*s_ben);
        ASSERT_TRUE(ben) << s_desktop->describeWindows();
        click(*ben, kHangUp);
        hungUp = s_ben->waitForLog("[phone] UI drops call", Millis(2000), benMark);
    }
    ASSERT_TRUE(hungUp) << s_ben->log().substr(benMark);
    EXPECT_TRUE(shownWithin([] { return postCallShown(*s_ben); }, Millis(3000), Millis(250), "08-ben-hangs-up"))
        << "Ben's panel: " << panel(*s_ben);
    const bool ended =
        shownWithin([] { return postCallShown(*s_ann); }, kCallEnds, Millis(250), "09-ann-after-the-service-stopped");
    const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - stopped);
    EXPECT_TRUE(ended) << "Ann's panel after " << took.count() << " ms: " << panel(*s_ann);
    EXPECT_TRUE(s_ann->waitForLog("reason: service-lost", Millis(1000), annMark)) << s_ann->log().substr(annMark);
    const size_t serviceMark = s_service->lines();
    const size_t historyMark = s_ann->log().size();
    std::string error;
    ASSERT_TRUE(s_service->start(s_service->port(), &error)) << error;
    for (const char* device : {"[phone] device 2001 connected", "[phone] device 2002 connected"})
        EXPECT_TRUE(s_service->line(device, kStep, serviceMark)) << device << ": " << s_service->output();
    // Her first call of the suite, as the service started again sends it.
    EXPECT_TRUE(s_ann->waitForLog("<history-item id=\"4097\"", kStep, historyMark)) << s_ann->log().substr(historyMark);
    shot("10-ann-history-after-the-service-is-back");
}

}  // namespace cvn::journeys::phone_hold_journey
