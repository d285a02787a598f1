// What a joined meeting client's screen-sharing controller hands to the sharing engine and to its application: the
// director's and the presenter's packets, who may take control, the clipboard, pause, the stream-start
// announcements, the whiteboard, the presenter's cursor and the decoded screens.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_meetingclient_testing/SharingSends.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/call/MeetingCall.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rz::screen_sharing_remote_control_test {

using cvn::testing::dataTo;
using cvn::testing::MeetingCall;
using cvn::testing::SharingSend;
using cvn::testing::streamProperty;

// Records through the recording delegates and answers the application's requests from the test's values.
class AnsweringScreenDelegate final : public ScreenSharingNotificationsNullDelegate {
public:
    // The wrapped delegate is borrowed, not owned, and has to outlive this object. In the fixture
    // it comes from the recorder that belongs to the call.
    explicit AnsweringScreenDelegate(IScreenSharingNotificationsDelegate* inner) : m_inner(inner) {}

// Generates one override per notification. The inner delegate records the call first and answer()
// runs last, so where a notification has output parameters the controller reads back the test's
// values, whatever the inner delegate left there.
#define RZ_TEST_FORWARD(name, params, args) \
    void name params override {             \
        m_inner->name args;                 \
        answer args;                        \
    }
    RZ_SCREEN_SHARING_NOTIFICATIONS(RZ_TEST_FORWARD)
#undef RZ_TEST_FORWARD

    int clipboardType = 0;
    std::vector<unsigned char> clipboard;
    std::deque<std::pair<int, int>> positions;  // one per cursor request; the last one stays
    bool cursorChanged = false;
    std::vector<unsigned char> cursorImage;

private:
    // Overload resolution picks the answer by the parameter types of the notification; this one
    // serves the clipboard request. The extra bytes are a fixed 't', which the expected clipboard
    // packets repeat.
    void answer(int& type, std::vector<unsigned char>& data, std::vector<unsigned char>& extra) {
        type = clipboardType;
        data = clipboard;
        extra = {'t'};
    }
    // With no positions set, x and y keep the values they came with. The last position is never
    // removed, so once the list has run down to {7,7} every later request gets {7,7}, which is how
    // a cursor at rest is played.
    void answer(int& x, int& y, bool& changed) {
        if (!positions.empty()) {
            std::tie(x, y) = positions.front();
            if (positions.size() > 1) positions.pop_front();
        }
        changed = cursorChanged;
    }
    // The hot spot is fixed at 3,4, and the expected cursor packets carry the same values.
    void answer(std::vector<unsigned char>& image, int& x, int& y) {
        image = cursorImage;
        x = 3;
        y = 4;
    }
    // Takes every notification that asks for nothing back. The overloads above win when their
    // types match exactly, so a changed signature in the notification list would land here
    // silently and leave the outputs unanswered.
    template <typename... Args>
    void answer(Args&&...) {}

    IScreenSharingNotificationsDelegate* m_inner;
};

// The copy lets the bytes outlive both the buffer and the packet, which the table of announcements
// further down relies on.
std::vector<char> wire(const VZPacket& packet) {
    Buffer buffer;
    packet.serialize(buffer);
    return std::vector<char>(buffer.data(), buffer.data() + buffer.size());
}

// Packets do not copy: the helpers hand out their own.
std::unique_ptr<VZDirectorPromoteStatusPkt> status(unsigned recipient, unsigned value, unsigned director) {
    auto packet = std::make_unique<VZDirectorPromoteStatusPkt>();
    packet->setRcptID(recipient);
    // The value is cast from a plain number, so tests can send any status, not just the named
    // ones.
    packet->setStatus(VZDirectorPromoteStatusPkt::DirectorPromoteStatus(value));
    packet->setDirectorID(director);
    return packet;
}

// Everything but the position is fixed, so a delivered event reads (1,2,3,x,y,8) in the recorded
// text.
std::unique_ptr<VZDirectorMouseEventPkt> mouse(int x, int y) {
    auto packet = std::make_unique<VZDirectorMouseEventPkt>();
    packet->setType(1);
    packet->setButton(2);
    packet->setClicks(3);
    packet->setX(x);
    packet->setY(y);
    packet->setModifiers(8);
    return packet;
}

class ScreenSharingRemoteControlTest : public ::testing::Test {
protected:
    // Relies on the declaration order call, rec, answering: each is built from the one before it.
    ScreenSharingRemoteControlTest() : rec(call.delegates()), answering(rec.getScreenDelegate()) {}

    void SetUp() override {
        ASSERT_TRUE(call.join());
        sharing = call.client()->getScreenSharingController();
        ASSERT_TRUE(sharing);
        own = call.client()->getClientId();
        ASSERT_NE(own, types::SessionId());
        engine = call.client()->screenSharingEngine();
        ASSERT_TRUE(engine);
        const auto me = call.client()->getOwnMeetingAttendee();
        ASSERT_TRUE(me);
        // Nothing is handed to the engine without this flag. It is added to the attendee's other
        // flags so that those stay as joining left them.
        me->setMediaFlags(me->getMediaFlags() | types::MEDIA_SCREEN_SHARING);
        // From here on notifications pass through the answering delegate, which still forwards
        // them to the recorder.
        call.client()->setScreenSharingNotificationsDelegate(&answering);
        mark();
    }
    // Members are destroyed in reverse order, so answering goes before the call. Without this the
    // client would be left holding a pointer to a destroyed delegate while it shuts down.
    void TearDown() override { call.client()->setScreenSharingNotificationsDelegate(rec.getScreenDelegate()); }

    // Forgets what was sent and told so far.
    void mark() {
        // The engine's list of sends only grows here, so its current length serves as the starting
        // point: with 3 sends now and 5 later, sent() returns the last two.
        sentBefore = cvn::testing::sharingSends(*engine).size();
        rec.clear();
    }
    // Runs what the controller queued on the SDK thread first.
    // At least that many are waited for: some leave from another thread than the one the test drives.
    std::vector<SharingSend> sent(size_t atLeast = 0) {
        // Returns early once enough sends have arrived, and gives up after ten seconds so that the
        // comparison in the test fails instead of hanging.
        call.runUntil([&] { return cvn::testing::sharingSends(*engine).size() >= sentBefore + atLeast; },
                      std::chrono::seconds(10));
        // The condition is never true, so this keeps running for the full 20 ms. It lets surplus
        // packets turn up, and it is the only time given when a test expects none.
        call.runUntil([] { return false; }, std::chrono::milliseconds(20));
        auto all = cvn::testing::sharingSends(*engine);
        // The minimum keeps the start inside the list should it ever be shorter than at the mark.
        return std::vector<SharingSend>(all.begin() + static_cast<long>(std::min(sentBefore, all.size())), all.end());
    }
    std::vector<std::string> told() const {
        std::vector<std::string> out;
        // Keeps the names that begin with "screenSharing"; the recorder also hears notifications
        // of the meeting itself, which do not matter here.
        for (const auto& t : rec.texts())
            if (t.rfind("screenSharing", 0) == 0) out.push_back(t);
        return out;
    }
    void deliver(const VZPacket& packet, unsigned sender) {
        const auto bytes = wire(packet);
        // Sender 0 selects the stream property, any other value the data of that node.
        if (sender == 0) {
            sharing->onVZPropertyChanged(0, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            sharing->onVZDataAvailable(bytes.data(), static_cast<int>(bytes.size()), sender);
        }
    }
    std::string ownText() const { return std::to_string(own.value()); }

    MeetingCall call;
    cvn::testing::RecordingDelegates& rec;
    AnsweringScreenDelegate answering;
    boost::shared_ptr<ScreenSharingController> sharing;
    types::SessionId own;
    vz::ScreenSharingEngine* engine = nullptr;
    size_t sentBefore = 0;
};

// Each request leaves as its packet, to the node it names or as a stream property, with its values unchanged.
TEST_F(ScreenSharingRemoteControlTest, RequestsLeaveAsTheirPackets) {
    const types::SessionId five(5);
    // The packets built here are the expected ones. The controller has to fill in the local
    // client's id as sender itself, since the calls below pass only the other side's.
    VZDirectorRequestPkt request;
    request.setRcptID(5);
    request.setSenderID(own.value());
    VZDirectorPromotePkt promote;
    promote.setRcptID(5);
    promote.setSenderID(own.value());
    VZDirectorKeyboardEventPkt key;
    key.setCharacters("a");
    key.setKeyCode(38);
    key.setKeyDown(true);
    key.setAutorepeat(true);
    key.setModifiers(4);
    VZDirectorScrollWheelEventPkt wheel;
    wheel.setDeltaX(-1);
    wheel.setDeltaY(2);
    wheel.setModifiers(3);
    VZWhiteBoardActionPkt action2;
    action2.setAction(VZWhiteBoardActionPkt::WhiteBoardAction(2));
    VZWhiteBoardActionPkt action0;
    // Expected for the request with action 7: a value the controller does not know leaves as 0.
    action0.setAction(VZWhiteBoardActionPkt::WhiteBoardAction(0));
    VZRemoteWhiteBoardAllowedPkt allowed;
    allowed.setAllowed(true);

    struct Case {
        const char* name;
        std::function<void()> action;
        std::vector<SharingSend> sends;
        std::vector<std::string> told;
    };
    // The grant names 5 as recipient but leaves as a stream property and not as data to node 5.
    // Taking and releasing control are the only requests that also notify the local application.
    // The mouse position -40 checks that negative coordinates pass unchanged.
    const std::vector<Case> cases = {
        {"director request", [&] { sharing->directorRequest(five); }, {dataTo(5, request)}, {}},
        {"grant", [&] { sharing->directorPromote(five); }, {streamProperty(promote)}, {}},
        {"mouse", [&] { sharing->directorMouseData(five, 1, 2, 3, -40, 50, 8); }, {dataTo(5, *mouse(-40, 50))}, {}},
        {"keyboard", [&] { sharing->directorKeyboardData(five, "a", 38, true, true, 4); }, {dataTo(5, key)}, {}},
        {"wheel", [&] { sharing->directorScrollWheelData(five, -1, 2, 3); }, {dataTo(5, wheel)}, {}},
        {"take control",
         [&] { sharing->presenterTakeControl(five); },
         {dataTo(5, VZPresenterTakeControlPkt())},
         {"screenSharingPresenterTakeControl()"}},
        {"release control",
         [&] { sharing->presenterReleaseControl(five); },
         {dataTo(5, VZPresenterReleaseControlPkt())},
         {"screenSharingPresenterReleaseControl()"}},
        {"whiteboard action 2",
         [&] { sharing->requestWhiteboardAction(five, types::WhiteboardAction(2)); },
         {dataTo(5, action2)},
         {}},
        {"whiteboard action 7 is none",
         [&] { sharing->requestWhiteboardAction(five, types::WhiteboardAction(7)); },
         {dataTo(5, action0)},
         {}},
        {"drawing allowed", [&] { sharing->setRemoteWhiteboardAllowed(true); }, {streamProperty(allowed)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark();
        c.action();
        // Waits for the expected number, then compares the whole list, so an additional packet
        // fails the case as well as a missing one.
        EXPECT_EQ(sent(c.sends.size()), c.sends);
        EXPECT_EQ(told(), c.told);
    }
}

// Without the screen-sharing medium there is no stream: nothing is handed to the engine.
TEST_F(ScreenSharingRemoteControlTest, NothingLeavesWithoutTheMedium) {
    const auto me = call.client()->getOwnMeetingAttendee();
    // Clears this one bit and leaves the attendee's other flags alone.
    me->setMediaFlags(me->getMediaFlags() & ~uint32_t(types::MEDIA_SCREEN_SHARING));
    mark();
    sharing->directorMouseData(types::SessionId(5), 1, 2, 3, 4, 5, 6);
    sharing->setRemoteWhiteboardAllowed(true);
    // Makes the client presenter, so that the missing medium is the only thing left to stop the
    // pause.
    sharing->setPresenterId(own);
    sharing->togglePaused();
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(told().empty());
}

// The clipboard leaves only when its bytes changed since the content last sent or delivered, so content that just
// arrived is never sent back, and content just sent is never delivered back.
TEST_F(ScreenSharingRemoteControlTest, ClipboardLeavesOnlyWhenItChanged) {
    const types::SessionId director(9);
    sharing->setPresenterId(own);
    sharing->setDirectorId(director);
    // Type 1 and content type 't' match what the answering delegate hands out, so these packets
    // can serve both as expected sends and as incoming content.
    const auto clip = [](std::vector<unsigned char> data) {
        auto packet = std::make_unique<VZDirectorClipboardContentPkt>();
        packet->setType(VZDirectorClipboardContentPkt::ContentType(1));
        packet->setData(data);
        packet->setContentType({'t'});
        return packet;
    };
    answering.clipboardType = 1;
    answering.clipboard = {'a', 'b', 'c'};
    // The second call finds the bytes it has just sent and stays silent.
    sharing->directorClipboardData(director);
    sharing->directorClipboardData(director);
    EXPECT_EQ(sent(1), (std::vector<SharingSend>{dataTo(9, *clip({'a', 'b', 'c'}))}))
        << "two equal requests, one packet";

    mark();
    answering.clipboard = {'a', 'b', 'd'};
    sharing->directorClipboardData(director);
    // Type 0 from the application means there is no clipboard content to send.
    answering.clipboardType = 0;
    sharing->directorClipboardData(director);
    EXPECT_EQ(sent(1), (std::vector<SharingSend>{dataTo(9, *clip({'a', 'b', 'd'}))})) << "type 0 sends nothing";

    mark();
    deliver(*clip({'a', 'b', 'd'}), 9);
    EXPECT_TRUE(told().empty()) << "the content this client just sent";
    deliver(*clip({'x'}), 9);
    // The bytes appear as numbers: 120 is 'x' and 116 is the content type 't'. The "abd" that came
    // back just before must not be in the list.
    EXPECT_EQ(told(), (std::vector<std::string>{"screenSharingDirectorClipboardContent(1,120,116)"}));
    answering.clipboardType = 1;
    answering.clipboard = {'x'};
    // The application now offers the 'x' that was delivered to it. Sending it would pass the same
    // content back to the director.
    sharing->directorClipboardData(director);
    EXPECT_TRUE(sent().empty()) << "the content that just arrived";
}

// The presenter lets only the attendee its user granted take control; the grant ends with control, and the
// accepted status reaches every watcher.
TEST_F(ScreenSharingRemoteControlTest, OnlyTheGrantedAttendeeTakesControl) {
    sharing->setPresenterId(own);
    // The grant itself leaves as a stream property, so the mark comes after it.
    sharing->directorPromote(types::SessionId(9));
    mark();

    deliver(*status(own.value(), 2, 8), 8);
    deliver(*mouse(1, 1), 8);
    EXPECT_TRUE(sent().empty()) << "an attendee the user did not grant control";
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
    EXPECT_TRUE(told().empty());

    deliver(*status(own.value(), 2, 9), 9);
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId(9));
    // The copy goes to node 0 with recipient 0, whereas the status that came in was addressed to
    // the presenter alone.
    EXPECT_EQ(sent(1), (std::vector<SharingSend>{dataTo(0, *status(0, 2, 9))})) << "re-sent to every node";
    deliver(*mouse(10, 20), 9);
    deliver(*mouse(1, 1), 8);
    // Of the two mouse events just delivered only the one at 10,20 from attendee 9 is told. The
    // attempts of attendee 8 have left no trace.
    EXPECT_EQ(told(), (std::vector<std::string>{"screenSharingDirectorPromoteStatus(9,9,2)",
                                                "screenSharingDirectorMouseEvent(1,2,3,10,20,8)"}));

    mark();
    sharing->directorCancelRemoteControl(types::SessionId(8));
    EXPECT_TRUE(sent().empty()) << "not the director";
    sharing->directorCancelRemoteControl(types::SessionId(9));
    // Ending control is announced to every node like its start, with status 4 and the name of the
    // director who lost it.
    EXPECT_EQ(sent(1), (std::vector<SharingSend>{dataTo(0, *status(0, 4, 9))}));
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId());

    mark();
    // The same packet that was accepted above is now refused, because the grant for 9 was used up
    // by the first control.
    deliver(*status(own.value(), 2, 9), 9);
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId()) << "control again needs consent again";
    EXPECT_TRUE(sent().empty());
}

// The watcher the presenter promotes becomes director, confirms to the presenter, hears take and release of
// control and hands control back; nobody else is addressed.
TEST_F(ScreenSharingRemoteControlTest, DirectorSideOfControl) {
    const types::SessionId presenter(5);
    sharing->setPresenterId(presenter);
    VZDirectorPromotePkt other;
    other.setRcptID(6);
    other.setSenderID(5);
    // A promotion travels as a stream property and so reaches every watcher; each has to compare
    // the recipient with its own id. This one is for 6 and must change nothing here.
    deliver(other, 0);
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId()) << "promotion of another watcher";
    VZDirectorPromotePkt promote;
    promote.setRcptID(own.value());
    promote.setSenderID(5);
    deliver(promote, 0);
    EXPECT_TRUE(sharing->isDirector());
    // Being promoted sends nothing by itself. The confirmation leaves only with this call,
    // addressed to presenter 5 and naming the local client as director.
    sharing->directorPromoteStatus(presenter, 2);
    deliver(VZPresenterTakeControlPkt(), 5);
    deliver(VZPresenterReleaseControlPkt(), 5);
    // Attendee 6 is not the presenter, so no packet may leave. The next call names the presenter
    // and sends status 4.
    sharing->directorCancelRemoteControl(types::SessionId(6));
    sharing->directorCancelRemoteControl(presenter);
    EXPECT_EQ(sent(2),
              (std::vector<SharingSend>{dataTo(5, *status(5, 2, own.value())), dataTo(5, *status(5, 4, own.value()))}));
    // Only the promotion meant for this client appears, with presenter and own id. Handing control
    // back is not reported to the application that asked for it.
    EXPECT_EQ(told(), (std::vector<std::string>{"screenSharingDirectorPromote(5," + ownText() + ")",
                                                "screenSharingPresenterTakeControl()",
                                                "screenSharingPresenterReleaseControl()"}));
}

// Pausing tells the watchers through the stream and holds the capture; only the presenter with the medium pauses.
TEST_F(ScreenSharingRemoteControlTest, PauseTellsTheWatchersAndHoldsTheCapture) {
    sharing->togglePaused();
    EXPECT_TRUE(sent().empty()) << "not presenting";
    sharing->setPresenterId(own);
    // The engine's counters run on from the start of the call, so the test compares differences
    // and not totals.
    const auto before = engine->recordForTesting();
    sharing->togglePaused();
    EXPECT_TRUE(sharing->isPaused());
    sharing->togglePaused();
    EXPECT_FALSE(sharing->isPaused());
    VZSessionStatusPkt paused;
    paused.setStatus(VZSessionStatusPkt::Paused);
    VZSessionStatusPkt running;
    running.setStatus(VZSessionStatusPkt::Running);
    // One packet for each toggle, in that order; the toggle made before the client presented adds
    // none.
    EXPECT_EQ(sent(2), (std::vector<SharingSend>{streamProperty(paused), streamProperty(running)}));
    const auto after = engine->recordForTesting();
    EXPECT_EQ(after.captureSuspends - before.captureSuspends, 1);
    EXPECT_EQ(after.captureResumes - before.captureResumes, 1);
    EXPECT_EQ(rec.callsNamed("screenSharingPaused").size(), 1u);
    EXPECT_EQ(rec.callsNamed("screenSharingUnpaused").size(), 1u) << "and the cursor capture runs again";
}

// The local mode changes only what the engine broadcasts; the next stream start announces it with the desktop
// flag and drawing permission, makes the proposed director director and ends a pause.
TEST_F(ScreenSharingRemoteControlTest, StreamStartAnnouncesTheState) {
    sharing->setWhiteboardMode(ScreenSharingController::SharingModeWhiteboard);
    // With no size set yet the whiteboard is broadcast at 800 by 600. Setting the size afterwards
    // replaces only the last two values.
    EXPECT_EQ(engine->recordForTesting().broadcastSources.back(), (std::vector<unsigned>{2, 800, 600}));
    sharing->setWhiteboardSize(640, 480);
    EXPECT_EQ(engine->recordForTesting().broadcastSources.back(), (std::vector<unsigned>{2, 640, 480}));
    // Names 9 as proposed director. Nothing is sent for it yet; the promotion packet leaves when
    // the stream starts.
    sharing->onBroadcastPromoted(own, types::ProposalParams{2, types::SessionId(9)});
    sharing->setPresenterId(own);
    // Pauses on purpose, so that the end of the pause at stream start can be observed. The mark
    // after it keeps the pause's own packet and notification out of the lists below.
    sharing->togglePaused();
    mark();
    EXPECT_TRUE(sent().empty()) << "no announcement before the stream starts";

    sharing->onVZStreamStarted(own.value());
    // The start is reported to the application from queued work, so the loop has to run before the
    // notification can be checked.
    call.runUntil([&] { return rec.count("screenSharingStreamStarted") == 1; }, std::chrono::seconds(5));
    VZScreenBlocksPkt desktop;
    desktop.setFlags(1);
    VZDirectorPromotePkt promote;
    promote.setRcptID(9);
    promote.setSenderID(own.value());
    VZSessionStatusPkt running;
    running.setStatus(VZSessionStatusPkt::Running);
    VZRemoteWhiteBoardAllowedPkt allowed;
    allowed.setAllowed(false);
    VZWhiteBoardModePkt mode;
    mode.setMode(VZWhiteBoardModePkt::WhiteBoardMode(1));
    // The list is compared in order: screen flags, promotion of 9, running status, drawing
    // permission, whiteboard mode. The running status is there because the start ended the pause.
    EXPECT_EQ(sent(5),
              (std::vector<SharingSend>{streamProperty(desktop), streamProperty(promote), streamProperty(running),
                                        streamProperty(allowed), streamProperty(mode)}));
    // The end of the pause is told before the start of the stream.
    EXPECT_EQ(told(),
              (std::vector<std::string>{"screenSharingUnpaused()", "screenSharingStreamStarted(" + ownText() + ")"}));
    EXPECT_EQ(sharing->getWhiteboardMode(), ScreenSharingController::SharingModeScreen)
        << "the announced mode, not the local one";
}

// A watcher keeps what the presenter announced and tells its application.
TEST_F(ScreenSharingRemoteControlTest, WatcherTakesTheAnnouncements) {
    sharing->setPresenterId(types::SessionId(5));
    // The helpers return bytes because packets cannot be copied into the table below.
    const auto modePkt = [](int m) {
        VZWhiteBoardModePkt p;
        p.setMode(VZWhiteBoardModePkt::WhiteBoardMode(m));
        return wire(p);
    };
    const auto actionPkt = [](int a) {
        VZWhiteBoardActionPkt p;
        p.setAction(VZWhiteBoardActionPkt::WhiteBoardAction(a));
        return wire(p);
    };
    const auto cursorPkt = [](std::vector<unsigned char> image) {
        VZPresenterCursorPkt p;
        p.setImage(image);
        p.setHotSpotX(3);
        p.setHotSpotY(4);
        return wire(p);
    };
    VZRemoteWhiteBoardAllowedPkt allowed;
    allowed.setAllowed(true);
    struct Case {
        const char* name;
        std::vector<char> bytes;
        std::vector<std::string> told;
        int mode;
    };
    // The cases share one controller, so the mode column shows the state kept up to then: mode 1
    // sets it, mode 2 puts it back to 0, and the later packets leave it at 0. Action 4 is reported
    // as 0, and a cursor without image bytes is not reported at all.
    const Case cases[] = {
        {"whiteboard mode", (modePkt(1)), {"screenSharingWhiteboardModeChanged()"}, 1},
        {"mode 2 is the screen", (modePkt(2)), {"screenSharingWhiteboardModeChanged()"}, 0},
        {"drawing allowed", wire(allowed), {"screenSharingWhiteboardAllowed(1)"}, 0},
        {"action 3", (actionPkt(3)), {"screenSharingWhiteboardAction(3)"}, 0},
        {"action 4 is none", (actionPkt(4)), {"screenSharingWhiteboardAction(0)"}, 0},
        {"cursor image", (cursorPkt({1, 2})), {"screenSharingCursorImageUpdated(1,2,3,4)"}, 0},
        {"empty cursor image", (cursorPkt({})), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        sharing->onVZPropertyChanged(0, c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(told(), c.told);
        EXPECT_EQ(int(sharing->getWhiteboardMode()), c.mode);
    }
    // Still true after the later packets, so the permission is kept and not merely passed on.
    EXPECT_TRUE(sharing->isWhiteboardAllowed());
}

// Decoded screens reach the application with the shared rectangle, the presenter's screen flags and the changed
// rectangles; cursor positions pass unchanged.
TEST_F(ScreenSharingRemoteControlTest, DecodedScreensReachTheApplication) {
    VZScreenBlocksPkt flags;
    // Sets the flags to 0, so that the 0 after the shared rectangle in the snapshot text comes
    // from this packet.
    flags.setFlags(0);
    deliver(flags, 0);
    // Four bytes per pixel for 8 by 6 pixels, 192 in all. The image only points at them, so the
    // vector has to outlive both decoded frames.
    std::vector<unsigned char> pixels(4 * 8 * 6);
    Viziano::Decoder::Image image;
    image.pixels = pixels.data();
    image.width = 8;
    image.height = 6;
    // The second opaque rectangle lies inside the first, and the application gets 0/1/8/5 as the
    // shared area. Changed rectangles are passed on one by one, in their order.
    image.opaque = {vz::Rect{0, 1, 8, 5}, vz::Rect{2, 2, 1, 1}};
    image.changed = {vz::Rect{1, 2, 3, 4}, vz::Rect{0, 0, 8, 1}};
    rec.clear();
    sharing->onNewScreenDecoded(image);
    sharing->onCursor({{5, 6}, {7, 8}});
    // A frame of one changed block: only its rectangle; no opaque rectangle reported: the whole image is shared.
    image.opaque.clear();
    image.changed = {vz::Rect{4, 0, 4, 3}};
    sharing->onNewScreenDecoded(image);
    EXPECT_EQ(told(), (std::vector<std::string>{"screenSharingDisplaySnapshotReady(ptr,8,6,0/1/8/5,0,1/2/3/4,0/0/8/1)",
                                                "screenSharingCursorPositionUpdated(5:6,7:8)",
                                                "screenSharingDisplaySnapshotReady(ptr,8,6,0/0/8/6,0,4/0/4/3)"}));
}

// The cursor is sampled every 20 ms and sent in groups of five; a forced tick completes the group with the latest
// position at once, marks an unmoved cursor and sends the cursor image.
TEST_F(ScreenSharingRemoteControlTest, CursorGroupsOfFiveSamples) {
    // Time moves only when the test advances it. The clock is made before the encoder starts, so
    // that the cursor timer waits on it from its first period.
    cvn::testing::ManualTimerQueue clock(*call.client()->ioService());
    const auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Advances a single period and then lets the loop run, so the timer's handler has
            // taken its sample before the next period passes.
            clock.advance(ScreenSharingController::kCursorTimerPeriodMs);
            call.runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    };
    using Group = std::vector<std::pair<int, int>>;
    sharing->setPresenterId(own);
    // One position per sample. Five fill the first group, and {7,7} stays for all samples after
    // the seventh.
    answering.positions = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    answering.cursorImage = {9, 9};
    ASSERT_TRUE(sharing->startScreenEncoder(false));
    // Only groups sent after this point are compared.
    const size_t groupsBefore = engine->recordForTesting().cursors.size();
    const auto groups = [&] {
        const auto all = engine->recordForTesting().cursors;
        return std::vector<Group>(all.begin() + static_cast<long>(groupsBefore), all.end());
    };
    tick(4);
    EXPECT_TRUE(groups().empty()) << "four samples";
    tick(1);
    EXPECT_EQ(groups(), (std::vector<Group>{{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}}));
    // Takes {6,6} and {7,7}, which leaves a group of two waiting for three more samples.
    tick(2);
    mark();
    // A status change forces the next tick.
    sharing->directorPromoteStatus(types::SessionId(), 5);
    tick(1);
    // The forced tick does not wait for three periods: it reads {7,7} once and fills the three
    // open places with it.
    EXPECT_EQ(groups().back(), (Group{{6, 6}, {7, 7}, {7, 7}, {7, 7}, {7, 7}}));
    VZPresenterCursorPkt cursor;
    cursor.setImage({9, 9});
    cursor.setHotSpotX(3);
    cursor.setHotSpotY(4);
    const auto afterForced = sent();
    ASSERT_FALSE(afterForced.empty());
    // Checks only the last packet, because the forced tick may follow other sends caused by the
    // status change.
    EXPECT_EQ(afterForced.back(), streamProperty(cursor));

    mark();
    sharing->directorPromoteStatus(types::SessionId(), 5);
    tick(1);
    // This group starts empty, so the forced tick has to supply all five entries. The cursor has
    // not moved since the last group: the pair 65535,65535 goes first and the latest position
    // fills the other four places.
    EXPECT_EQ(groups().back(), (Group{{65535, 65535}, {7, 7}, {7, 7}, {7, 7}, {7, 7}})) << "unmoved cursor";
    sharing->stopCapturing();
    tick(10);
    // Ten more periods pass without a wait left behind, so stopping has ended the timer and it
    // does not start itself again.
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

// The presenter re-sends an accepted status from the engine thread that delivered it without waiting for the SDK
// thread: the send is queued there, and the engine is driven from the SDK thread only.
TEST_F(ScreenSharingRemoteControlTest, ResendFromAnEngineThreadIsQueued) {
    sharing->setPresenterId(own);
    sharing->directorPromote(types::SessionId(9));
    mark();
    // Fulfilled once deliver() has returned on the other thread.
    std::promise<void> delivered;
    std::future<void> done = delivered.get_future();
    std::thread engineThread([&] {
        deliver(*status(own.value(), 2, 9), 9);
        delivered.set_value();
    });
    // The SDK thread's work runs only when this test drives it, and it does not do so while
    // waiting here. A delivery that needed the SDK thread would therefore stay blocked and time
    // out after five seconds.
    const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Does not end the test on failure: leaving with the thread still joinable would terminate the
    // whole process.
    EXPECT_TRUE(returned) << "the engine thread waited for the SDK thread";
    EXPECT_EQ(cvn::testing::sharingSends(*engine).size(), sentBefore) << "nothing sent on the engine thread";
    // Drives the loop, and only now may the queued packet appear. A thread that did block would be
    // released here as well, which is why the join comes after it.
    EXPECT_EQ(sent(1), (std::vector<SharingSend>{dataTo(0, *status(0, 2, 9))}));
    engineThread.join();
}

// A watcher holds its capture while the presenter pauses; the packet's thread hands the engine call to the SDK
// thread.
TEST_F(ScreenSharingRemoteControlTest, WatcherPauseHoldsTheCaptureOnTheSdkThread) {
    sharing->setPresenterId(types::SessionId(5));
    // The engine's counter is cumulative, so its value before the pause is the base for both
    // checks below.
    const int suspends = engine->recordForTesting().captureSuspends;
    VZSessionStatusPkt paused;
    paused.setStatus(VZSessionStatusPkt::Paused);
    std::thread engineThread([&] { deliver(paused, 0); });
    // The join completes before the loop runs again, so the packet has been handled but the engine
    // call can only be queued.
    engineThread.join();
    EXPECT_EQ(engine->recordForTesting().captureSuspends, suspends) << "not on the engine's thread";
    // Does two jobs: it shows that a watcher sends nothing when the presenter pauses, and it runs
    // the loop that carries out the queued call. The count below would still be the old one
    // without it.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(engine->recordForTesting().captureSuspends, suspends + 1);
    EXPECT_TRUE(sharing->isPaused());
    EXPECT_EQ(told(), (std::vector<std::string>{"screenSharingPaused()"}));
}

}  // namespace rz::screen_sharing_remote_control_test
