// The screen-sharing feature over a session in a call with the fake conference bridge: each operation's trace line,
// what reaches the sharing controller and the sharing engine, and the defaults once the session has gone.
#include "ProxyFeatureTesting.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient_testing/SharingSends.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {
namespace {

using rz::types::SessionId;
using ScreenFeature = rz::meeting::MeetingScreenSharingFeature;

class ScreenSharingFeatureTest : public ProxyFeatureTest {
protected:
    boost::shared_ptr<rz::ScreenSharingController> controller() {
        return session->meetingClientForTesting()->getScreenSharingController();
    }
    // What the controller handed to the sharing engine, oldest first.
    std::vector<SharingSend> sends() {
        std::vector<SharingSend> out;
        onSdkThread([&] {
            if (vz::ScreenSharingEngine* engine = session->meetingClientForTesting()->screenSharingEngine())
                out = sharingSends(*engine);
        });
        return out;
    }
    std::vector<unsigned> lastBroadcastSource() {
        std::vector<unsigned> out;
        onSdkThread([&] {
            if (vz::ScreenSharingEngine* engine = session->meetingClientForTesting()->screenSharingEngine()) {
                const auto sources = engine->recordForTesting().broadcastSources;
                if (!sources.empty()) out = sources.back();
            }
        });
        return out;
    }
    // The bridge has read the command with these arguments after its request id.
    bool sentToBridge(const std::string& keyword, const std::string& arguments) {
        return eventually([&] {
            for (const std::string& line : server.clientLines()) {
                if (line.rfind(keyword + " ", 0) != 0) continue;
                const size_t blank = line.find(' ', keyword.size() + 1);
                if (blank != std::string::npos && line.substr(blank + 1) == arguments) return true;
            }
            return false;
        });
    }
    std::vector<unsigned> painterRequests() {
        std::vector<unsigned> out;
        onSdkThread([&] {
            if (vz::ScreenSharingEngine* engine = session->meetingClientForTesting()->screenSharingEngine())
                out = engine->recordForTesting().painterRequests;
        });
        return out;
    }
    void presenterIs(SessionId id) {
        onSdkThread([&] { controller()->setPresenterId(id); });
    }
};

// Each action writes its trace line first, then reaches the controller on the SDK thread, and its packet the
// sharing engine.
TEST_F(ScreenSharingFeatureTest, ActionsAreTracedAndReachTheController) {
    ASSERT_NO_FATAL_FAILURE(join());
    ScreenFeature* screen = proxy->screen();
    ASSERT_TRUE(screen);
    const SessionId seven(7);
    const uint32_t own = session->getClientId().value();
    onSdkThread([&] {
        const auto me = session->meetingClientForTesting()->getOwnMeetingAttendee();
        me->setMediaFlags(me->getMediaFlags() | rz::types::MEDIA_SCREEN_SHARING);
    });
    rz::VZRemoteWhiteBoardAllowedPkt allowed;
    allowed.setAllowed(true);
    rz::VZScreenBlocksPkt desktop;
    desktop.setFlags(1);
    rz::VZWhiteBoardActionPkt action;
    action.setAction(rz::VZWhiteBoardActionPkt::WhiteBoardAction(3));
    rz::VZDirectorRequestPkt request;
    request.setRcptID(7);
    request.setSenderID(own);
    rz::VZDirectorPromotePkt promote;
    promote.setRcptID(7);
    promote.setSenderID(own);
    rz::VZDirectorPromoteStatusPkt status;
    status.setRcptID(7);
    status.setStatus(rz::VZDirectorPromoteStatusPkt::DirectorPromoteStatus(2));
    rz::VZDirectorKeyboardEventPkt key;
    key.setCharacters("typed secret");
    key.setKeyCode(65);
    key.setKeyDown(true);
    key.setModifiers(4);
    rz::VZDirectorMouseEventPkt mouse;
    mouse.setType(1);
    mouse.setButton(2);
    mouse.setClicks(3);
    mouse.setX(-40);
    mouse.setY(50);
    mouse.setModifiers(6);
    rz::VZDirectorScrollWheelEventPkt wheel;
    wheel.setDeltaX(-1);
    wheel.setDeltaY(2);
    wheel.setModifiers(3);
    struct Case {
        std::function<void()> action;
        std::string trace;                 // after the tag; empty for none
        std::vector<SharingSend> packets;  // handed to the engine by the action
        std::function<bool()> reached;
    };
    const std::function<bool()> none;
    const Case cases[] = {
        {[&] { screen->setWhiteboardMode(); },
         "setWhiteboardMode ",
         {},
         [&] {
             return lastBroadcastSource() == std::vector<unsigned>{2, 800, 600};
         }},
        {[&] { screen->setScreenMode(); },
         "setScreenMode ",
         {},
         [&] {
             return lastBroadcastSource() == std::vector<unsigned>{1, 800, 600};
         }},
        {[&] { screen->setWhiteboardSize(1280, 720); },
         "setWhiteboardSize 1280 720 ",
         {},
         [&] { return controller()->getWhiteboardSize() == std::make_pair(1280, 720); }},
        {[&] { screen->setRemoteWhiteboardAllowed(true); },
         "setRemoteWhiteboardAllowed 1 ",
         {streamProperty(allowed)},
         none},
        {[&] { screen->requestWhiteboardAction(seven, rz::types::WhiteboardAction(3)); },
         "requestWhiteboardAction 7 3 ",
         {dataTo(7, action)},
         none},
        {[&] { screen->requestPainter(5); },
         "requestPainter 5 ",
         {},
         [&] { return painterRequests() == std::vector<unsigned>{5}; }},
        {[&] { screen->startWatching(); }, "startWatching ", {}, [&] { return screen->isWatching(); }},
        {[&] { screen->setDesktopSharingEnabled(true); },
         "setDesktopSharingEnabled 1 ",
         {streamProperty(desktop)},
         [&] { return screen->isDesktopSharingEnabled(); }},
        {[&] { screen->setCapturingEnabled(false); },
         "setCapturingEnabled 0 ",
         {},
         [&] { return !screen->isCapturingEnabled(); }},
        {[&] { screen->setCapturingEnabled(true); },
         "setCapturingEnabled 1 ",
         {},
         [&] { return screen->isCapturingEnabled(); }},
        {[&] { screen->updateDisplayConfiguration(); }, "updateDisplayConfiguration ", {}, none},
        {[&] { screen->promoteAsPresenter(seven); },
         "promoteAsPresenter 7 ",
         {},
         [&] { return screen->getPromotionState() == 1 && sentToBridge("BROADCAST-PROPOSAL", "7 screensharing"); }},
        // Nobody was announced as promoted yet: there is nothing to cancel at the bridge.
        {[&] { screen->cancelPresenterPromotion(); },
         "cancelPresenterPromotion ",
         {},
         [&] { return screen->getPromotionState() == 1; }},
        {[&] { screen->promoteAsPresenterAndTakeControl(seven); },
         "promoteAsPresenterAndTakeControl 7 ",
         {},
         [&] {
             return screen->getPromotionState() == 1 &&
                    sentToBridge("BROADCAST-PROPOSAL", "7 screensharing mode=director,from=" + std::to_string(own));
         }},
        {[&] { screen->stopPresenterPromotion(); }, "stopPresenterPromotion ", {}, none},
        {[&] { screen->takeBackPresenting(); },
         "takeBackPresenting ",
         {},
         [&] { return screen->getPromotionState() == 0 && screen->getPromotedId() == SessionId(); }},
        {[&] { screen->stopPresenter(); },
         "stopPresenter ",
         {},
         [&] { return sentToBridge("BROADCAST-REJECT", std::to_string(own) + " screensharing Revoke"); }},
        {[&] { screen->directorRequest(seven); }, "directorRequest 7 ", {dataTo(7, request)}, none},
        {[&] { screen->directorPromote(seven); }, "directorPromote 7 ", {streamProperty(promote)}, none},
        {[&] { screen->directorPromoteStatus(seven, 2); }, "directorPromoteStatus 7 2 ", {dataTo(7, status)}, none},
        {[&] { screen->directorCancelRemoteControl(seven); }, "directorCancelRemoteControl 7 ", {}, none},
        {[&] { screen->presenterTakeControl(seven); },
         "presenterTakeControl 7 ",
         {dataTo(7, rz::VZPresenterTakeControlPkt())},
         none},
        {[&] { screen->presenterReleaseControl(seven); },
         "presenterReleaseControl 7 ",
         {dataTo(7, rz::VZPresenterReleaseControlPkt())},
         none},
        // Remote-control input is never traced; it reaches the engine unchanged.
        {[&] { screen->directorKeyboardData(seven, "typed secret", 65, true, false, 4); }, "", {dataTo(7, key)}, none},
        {[&] { screen->directorMouseData(seven, 1, 2, 3, -40, 50, 6); }, "", {dataTo(7, mouse)}, none},
        {[&] { screen->directorScrollWheelData(seven, -1, 2, 3); }, "", {dataTo(7, wheel)}, none},
        // The application's clipboard is empty (type 0): nothing to send.
        {[&] { screen->directorClipboardData(seven); }, "", {}, none},
        {[&] { screen->toggleSuspended(); },
         "toggleSuspended ",
         {},
         [&] { return delegates.count("screenSharingSuspended") == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace.empty() ? (c.packets.empty() ? std::string("input") : describe(c.packets.front()))
                                     : c.trace);
        LogCapture logs;
        const size_t before = sends().size();
        c.action();
        sdkThreadIdle();
        EXPECT_EQ(traces(logs), c.trace.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{"[SDK][API][ScreenSharing] " + c.trace});
        const auto after = sends();
        EXPECT_EQ(std::vector<SharingSend>(after.begin() + static_cast<long>(before), after.end()), c.packets);
        if (c.reached) {
            EXPECT_TRUE(c.reached());
        }
    }
}

// stop ends the own presentation when the local attendee presents, and stops watching another's otherwise;
// stopWatching is stop with a trace line of its own.
TEST_F(ScreenSharingFeatureTest, StopChoosesBetweenPresentingAndWatching) {
    ASSERT_NO_FATAL_FAILURE(join());
    ScreenFeature* screen = proxy->screen();
    const SessionId own = session->getClientId();
    screen->startWatching();
    presenterIs(own);
    EXPECT_TRUE(screen->isPresenter());
    {
        LogCapture logs;
        EXPECT_TRUE(screen->startPresenting(true));
        EXPECT_TRUE(screen->stopWatching());
        sdkThreadIdle();
        EXPECT_EQ(traces(logs), (std::vector<std::string>{"[SDK][API][ScreenSharing] startPresenting ",
                                                          "[SDK][API][ScreenSharing] stopWatching ",
                                                          "[SDK][API][ScreenSharing] stop "}));
        EXPECT_TRUE(screen->isWatching()) << "a presenter's stop ends the own presentation, not the watching";
    }
    presenterIs(SessionId(7));
    EXPECT_FALSE(screen->isPresenter());
    EXPECT_TRUE(screen->stop());
    sdkThreadIdle();
    EXPECT_FALSE(screen->isWatching());
}

// The queries answer what the conference reported.
TEST_F(ScreenSharingFeatureTest, QueriesFollowTheConference) {
    ASSERT_NO_FATAL_FAILURE(join());
    ScreenFeature* screen = proxy->screen();
    EXPECT_EQ(screen->getPresenterId(), SessionId());
    EXPECT_FALSE(screen->isActive());
    server.attendeePresents(7);
    ASSERT_TRUE(eventually([&] { return screen->getPresenterId() == SessionId(7); }));
    EXPECT_FALSE(screen->isBroadcaster(SessionId(7)));
    onSdkThread([&] {
        // The conference announces the leg again, now as the recording player.
        const auto record = session->getAttendee(SessionId(7));
        *record = rz::MeetingAttendee(SessionId(7), rz::RECORDING_BROADCASTER, record->getRole(), record->getAudioKey(),
                                      rz::types::CallOrigin::PrivateAsd, record->getMediaFlags(), "", "", 0, false,
                                      rz::types::MutePolicy::None, rz::types::MutePolicy::None,
                                      rz::types::MutePolicy::None, 0);
    });
    EXPECT_TRUE(screen->isBroadcaster(SessionId(7)));
    EXPECT_EQ(screen->getPresenterId(-1, {}), SessionId(7));
    EXPECT_EQ(screen->getPresenterId(-1, {SessionId(7)}), SessionId());
    EXPECT_FALSE(screen->isBroadcaster(session->getClientId()));
    EXPECT_FALSE(screen->isPresenter());
    EXPECT_FALSE(screen->isDirector());
    EXPECT_EQ(screen->getDirectorId(), SessionId());
    EXPECT_FALSE(screen->getPainter()) << "no painter was made";
}

// Once the session has gone every operation answers its default; the actions still write their trace lines.
TEST_F(ScreenSharingFeatureTest, WithoutSessionEachOperationAnswersItsDefault) {
    ASSERT_NO_FATAL_FAILURE(join());
    ScreenFeature* screen = proxy->screen();
    dropSession();
    const SessionId seven(7);
    struct Case {
        std::function<bool()> answersDefault;
        std::string trace;  // after the tag; empty for none
    };
    const Case cases[] = {
        {[&] { return screen->setScreenMode(), true; }, "setScreenMode "},
        {[&] { return screen->setWhiteboardMode(), true; }, "setWhiteboardMode "},
        {[&] { return !screen->isScreenMode() && !screen->isWhiteboardMode(); }, ""},
        {[&] { return screen->setWhiteboardSize(-1, 0), true; }, "setWhiteboardSize -1 0 "},
        {[&] { return screen->setRemoteWhiteboardAllowed(false), !screen->isWhiteboardAllowed(); },
         "setRemoteWhiteboardAllowed 0 "},
        {[&] { return screen->requestWhiteboardAction(seven, rz::types::WhiteboardAction::None), true; },
         "requestWhiteboardAction 7 0 "},
        {[&] { return screen->requestPainter(4294967295u), !screen->getPainter(); }, "requestPainter 4294967295 "},
        {[&] { return !screen->startPresenting(false); }, "startPresenting "},
        {[&] { return screen->startWatching(), !screen->isWatching(); }, "startWatching "},
        {[&] { return !screen->stop(); }, "stop "},
        {[&] { return !screen->isPresenter() && !screen->isActive() && !screen->isPaused(); }, ""},
        {[&] {
             return screen->getPresenterId() == SessionId() && screen->getPresenterId(-1, {}) == SessionId() &&
                    screen->getDirectorId() == SessionId() && screen->getPromotedId() == SessionId() &&
                    screen->getPromotionState() == 0u;
         },
         ""},
        {[&] { return screen->togglePause(), true; }, "togglePause "},
        {[&] { return screen->toggleSuspended(), true; }, "toggleSuspended "},
        {[&] { return screen->setDesktopSharingEnabled(true), !screen->isDesktopSharingEnabled(); },
         "setDesktopSharingEnabled 1 "},
        {[&] { return screen->updateDisplayConfiguration(), true; }, "updateDisplayConfiguration "},
        {[&] { return screen->setCapturingEnabled(true), !screen->isCapturingEnabled(); }, "setCapturingEnabled 1 "},
        {[&] { return screen->promoteAsPresenter(seven), true; }, "promoteAsPresenter 7 "},
        {[&] { return screen->promoteAsPresenterAndTakeControl(seven), true; }, "promoteAsPresenterAndTakeControl 7 "},
        {[&] { return screen->cancelPresenterPromotion(), true; }, "cancelPresenterPromotion "},
        {[&] { return screen->stopPresenterPromotion(), true; }, "stopPresenterPromotion "},
        {[&] { return screen->takeBackPresenting(), true; }, "takeBackPresenting "},
        {[&] { return screen->stopPresenter(), true; }, "stopPresenter "},
        {[&] { return screen->directorRequest(seven), !screen->isDirector(); }, "directorRequest 7 "},
        {[&] { return screen->directorPromote(seven), true; }, "directorPromote 7 "},
        {[&] { return screen->directorPromoteStatus(seven, 1), true; }, "directorPromoteStatus 7 1 "},
        {[&] {
             screen->directorKeyboardData(seven, "x", 1, true, true, 0);
             screen->directorMouseData(seven, 0, 0, 0, 0, 0, 0);
             screen->directorScrollWheelData(seven, 0, 0, 0);
             screen->directorClipboardData(seven);
             return true;
         },
         ""},
        {[&] { return screen->directorCancelRemoteControl(seven), true; }, "directorCancelRemoteControl 7 "},
        {[&] { return screen->presenterTakeControl(seven), true; }, "presenterTakeControl 7 "},
        {[&] { return screen->presenterReleaseControl(seven), !screen->isBroadcaster(seven); },
         "presenterReleaseControl 7 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        LogCapture logs;
        EXPECT_TRUE(c.answersDefault());
        EXPECT_EQ(traces(logs), c.trace.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{"[SDK][API][ScreenSharing] " + c.trace});
    }
    LogCapture logs;
    EXPECT_FALSE(screen->stopWatching());
    EXPECT_EQ(traces(logs),
              (std::vector<std::string>{"[SDK][API][ScreenSharing] stopWatching ", "[SDK][API][ScreenSharing] stop "}));
}

}  // namespace
}  // namespace cvn::testing
