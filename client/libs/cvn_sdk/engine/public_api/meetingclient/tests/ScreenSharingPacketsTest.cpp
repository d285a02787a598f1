// Control packets reaching a meeting client's screen-sharing controller as the sharing engine hands them over: the
// director's input only from the director, the presenter's pause and screen flags, and bad bytes dropped.
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rz::screen_sharing_packets_test {

using cvn::testing::MeetingCall;

// Every test here follows one path: fill a packet, turn it into bytes here, pass the bytes to one
// of the controller's two entry points, then read the outcome from the recorded delegate calls,
// the captured log or the controller's getters. The bytes are copied out because the buffer ends
// with this call.
std::vector<char> wire(const VZPacket& packet) {
    Buffer buffer;
    packet.serialize(buffer);
    return std::vector<char>(buffer.data(), buffer.data() + buffer.size());
}

// Printed when a log check fails. The numeric level comes first, so a line with the right text at
// the wrong level can be told from a missing one.
std::string dump(const cvn::testing::LogCapture& logs) {
    std::string out;
    for (const auto& line : logs.lines()) out += std::to_string(line.level) + " " + line.text + "\n";
    return out;
}

// The logger folds a line that repeats the one before it; a line of the test's own keeps each case's lines whole.
void mark(const char* what) { LOGF(Log::INF, "[test] %s", what); }

// Shared by the director input and clipboard cases. Accepting cases look for the part before the
// colon instead, so a refusal for any other reason fails them too.
const std::string unauthorized = "Failed to deserialize VZPacket: Director events from unauthorized source";

class ScreenSharingPacketsTest : public ::testing::Test {
protected:
    ScreenSharingPacketsTest() : rec(call.delegates()) {}

    // Joining causes notifications of its own, hence the clear at the end: each test starts with
    // an empty record. A failed ASSERT here keeps the test body from running with a null
    // controller.
    void SetUp() override {
        ASSERT_TRUE(call.join());
        sharing = call.client()->getScreenSharingController();
        ASSERT_TRUE(sharing);
        rec.clear();
    }

    // As data from a node (sender above 0) or as a stream property (sender 0).
    void deliver(const VZPacket& packet, unsigned sender) {
        // The controller gets a bare pointer and length, so the vector has to stay alive until the
        // call returns.
        const auto bytes = wire(packet);
        if (sender == 0)
            sharing->onVZPropertyChanged(0, bytes.data(), static_cast<int>(bytes.size()));
        else
            sharing->onVZDataAvailable(bytes.data(), static_cast<int>(bytes.size()), sender);
    }

    // Gives the recorded calls of one name as text with their arguments, in call order. Comparing
    // the whole list therefore checks the number of calls as well as their values.
    std::vector<std::string> named(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& c : rec.callsNamed(name)) out.push_back(c.text());
        return out;
    }

    // Must stay declared before rec: members are initialised in declaration order, and rec is a
    // reference obtained from this object.
    MeetingCall call;
    cvn::testing::RecordingDelegates& rec;
    boost::shared_ptr<ScreenSharingController> sharing;
};

// Each case sets the director, delivers one input packet and expects either the exact callback or
// no callback plus the refusal in the log.
TEST_F(ScreenSharingPacketsTest, DirectorInputOnlyFromTheDirector) {
    VZDirectorMouseEventPkt mouse;
    // All six values differ, so a swapped pair would show in the callback text: type 1, button 2,
    // clicks 3, x 40, y 50 and modifiers 8 come out as (1,2,3,40,50,8).
    mouse.setType(1);
    mouse.setButton(2);
    mouse.setModifiers(8);
    mouse.setX(40);
    mouse.setY(50);
    mouse.setClicks(3);
    VZDirectorKeyboardEventPkt key;
    key.setCharacters("a");
    key.setKeyCode(38);
    // Autorepeat is left unset and appears as the 0 between key down and modifiers in
    // (a,38,1,0,4).
    key.setKeyDown(true);
    key.setModifiers(4);
    VZDirectorScrollWheelEventPkt wheel;
    // The negative delta checks that the sign survives serialization. The modifiers stay unset and
    // give the last 0 in (-1,2,0).
    wheel.setDeltaX(-1);
    wheel.setDeltaY(2);

    struct Case {
        const char* name;
        unsigned director;
        const VZPacket* packet;
        unsigned sender;
        const char* callback;
        std::string delivered;  // "" when refused
    };
    // In the case "mouse from 0 without a director" sender and director are both 0. It must still
    // be refused, so comparing the two ids is not enough: 0 means nobody.
    const Case cases[] = {
        {"mouse from the director", 7, &mouse, 7, "screenSharingDirectorMouseEvent",
         "screenSharingDirectorMouseEvent(1,2,3,40,50,8)"},
        {"keyboard from the director", 7, &key, 7, "screenSharingDirectorKeyboardEvent",
         "screenSharingDirectorKeyboardEvent(a,38,1,0,4)"},
        {"wheel from the director", 7, &wheel, 7, "screenSharingDirectorScrollWheelEvent",
         "screenSharingDirectorScrollWheelEvent(-1,2,0)"},
        {"mouse from another attendee", 7, &mouse, 8, "screenSharingDirectorMouseEvent", ""},
        {"mouse as stream property", 7, &mouse, 0, "screenSharingDirectorMouseEvent", ""},
        {"mouse without a director", 0, &mouse, 7, "screenSharingDirectorMouseEvent", ""},
        {"mouse from 0 without a director", 0, &mouse, 0, "screenSharingDirectorMouseEvent", ""},
        {"keyboard from another attendee", 7, &key, 9, "screenSharingDirectorKeyboardEvent", ""},
        {"wheel as stream property", 7, &wheel, 0, "screenSharingDirectorScrollWheelEvent", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the record is cleared, so that only what the packet causes is counted.
        sharing->setDirectorId(types::SessionId(c.director));
        rec.clear();
        cvn::testing::LogCapture logs;
        mark(c.name);
        deliver(*c.packet, c.sender);
        if (c.delivered.empty()) {
            // A refusal has to show on both sides: the application hears nothing and the log says
            // why.
            EXPECT_TRUE(named(c.callback).empty());
            EXPECT_TRUE(logs.contains(Log::FLT, unauthorized)) << dump(logs);
        } else {
            EXPECT_EQ(named(c.callback), std::vector<std::string>{c.delivered});
            EXPECT_FALSE(logs.contains(Log::FLT, "Failed to deserialize VZPacket"));
        }
    }
}

// Control of the presenter's mouse and keyboard moves only with its user's grant: a status naming a director counts
// at the presenter only from the attendee granted, at a watcher only from the presenter.
TEST_F(ScreenSharingPacketsTest, DirectorStatusOnlyFromTheGrantedAttendeeOrThePresenter) {
    // The cases use 5, 7 and 8 as other attendees. If the local client had one of these ids, a
    // case such as "another attendee ends control" would test the client against itself.
    const unsigned own = call.client()->getClientId().value();
    ASSERT_NE(own, 0u);
    ASSERT_TRUE(own != 5 && own != 7 && own != 8) << own;
    struct Case {
        const char* name;
        unsigned presenter;  // 0: the local client presents
        unsigned granted;
        unsigned directorBefore;
        unsigned sender;
        unsigned status;
        unsigned named;
        bool applied;
        unsigned directorAfter;
    };
    // Statuses 1 and 2 both make the named attendee director, 3 and 4 both end control, and 5
    // reaches the application but leaves director 7 in place. The sender must also name itself: 7
    // holds the grant in "granted attendee names another", yet its status naming 8 is refused.
    const Case cases[] = {
        {"granted attendee confirms", 0, 7, 0, 7, 2, 7, true, 7},
        {"granted attendee requests with 1", 0, 7, 0, 7, 1, 7, true, 7},
        {"attendee not granted names itself", 0, 7, 0, 8, 2, 8, false, 0},
        {"nobody granted", 0, 0, 0, 8, 2, 8, false, 0},
        {"granted attendee names another", 0, 7, 0, 7, 2, 8, false, 0},
        {"status as stream property", 0, 7, 0, 0, 2, 7, false, 0},
        {"director ends control", 0, 7, 7, 7, 4, 7, true, 0},
        {"director ends control with 3", 0, 7, 7, 7, 3, 7, true, 0},
        {"another attendee ends control", 0, 7, 7, 8, 4, 7, false, 7},
        {"status 5 only notified", 0, 7, 7, 7, 5, 7, true, 7},
        {"watcher: from the presenter", 5, 0, 0, 5, 2, 7, true, 7},
        {"watcher: presenter ends control", 5, 0, 7, 5, 4, 7, true, 0},
        {"watcher: from the attendee named", 5, 0, 0, 7, 2, 7, false, 0},
        {"watcher: from another attendee", 5, 0, 7, 8, 4, 7, false, 7},
        {"watcher: as stream property", 5, 0, 0, 0, 2, 7, false, 0},
    };
    VZDirectorMouseEventPkt mouse;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller serves all cases, so presenter, grant and director are set anew each
        // time, before the record is cleared. A granted value of 0 stands for no grant.
        sharing->setPresenterId(types::SessionId(c.presenter == 0 ? own : c.presenter));
        sharing->directorPromote(types::SessionId(c.granted));
        sharing->setDirectorId(types::SessionId(c.directorBefore));
        VZDirectorPromoteStatusPkt status;
        status.setRcptID(0);
        status.setStatus(static_cast<VZDirectorPromoteStatusPkt::DirectorPromoteStatus>(c.status));
        status.setDirectorID(c.named);
        rec.clear();
        cvn::testing::LogCapture logs;
        mark(c.name);
        deliver(status, c.sender);
        EXPECT_EQ(sharing->getDirectorId(), types::SessionId(c.directorAfter));
        EXPECT_EQ(rec.count("screenSharingDirectorPromoteStatus"), c.applied ? 1u : 0u);
        // The warning must appear exactly when the status is not applied. Status 5 changes no
        // director but counts as applied, so it must not warn.
        EXPECT_EQ(logs.contains(Log::WRN, "refused"), !c.applied) << dump(logs);
        // The sender's input follows: it reaches the presenter's application only from the director.
        deliver(mouse, c.sender);
        // The test for 0 matters in "status as stream property", where sender and resulting
        // director are both 0 and no input may pass. In "director ends control" sender 7 meets
        // director 0, so its mouse event is dropped as well.
        const bool input = c.sender != 0 && c.sender == c.directorAfter;
        EXPECT_EQ(rec.count("screenSharingDirectorMouseEvent"), input ? 1u : 0u);
    }

    // Once control ended, taking it again needs the user's grant again.
    sharing->setPresenterId(types::SessionId(own));
    // A single grant for the three statuses below: the first 2 makes 7 director and uses the grant
    // up, 4 ends control, and the second 2 finds no grant, so the director stays empty.
    sharing->directorPromote(types::SessionId(7));
    VZDirectorPromoteStatusPkt status;
    status.setDirectorID(7);
    for (const unsigned value : {2u, 4u, 2u}) {
        status.setStatus(static_cast<VZDirectorPromoteStatusPkt::DirectorPromoteStatus>(value));
        deliver(status, 7);
    }
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
}

// What the presenter sends to every node reaches a watcher on the presenter's stream without a sending node: the
// director it names and the end of control count as the presenter's, as a stream property still does not.
TEST_F(ScreenSharingPacketsTest, TheWatcherTakesThePresentersStreamDataAsThePresenters) {
    // Calls the data entry point directly, because deliver() turns sender 0 into a stream property
    // and could not produce this combination.
    const auto onStream = [&](const VZPacket& packet) {
        const auto bytes = wire(packet);
        sharing->onVZDataAvailable(bytes.data(), static_cast<int>(bytes.size()), 0);
    };
    VZDirectorPromoteStatusPkt status;
    status.setDirectorID(7);
    status.setStatus(static_cast<VZDirectorPromoteStatusPkt::DirectorPromoteStatus>(2));

    sharing->setPresenterId(types::SessionId());
    onStream(status);
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId()) << "nobody presents: nobody sent it";

    sharing->setPresenterId(types::SessionId(5));
    onStream(status);
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId(7));
    // The first argument is 5 although the bytes arrived with sender 0: the controller puts the
    // presenter in its place. The record was not cleared since SetUp, so the single entry also
    // shows that the attempt without a presenter told the application nothing.
    EXPECT_EQ(named("screenSharingDirectorPromoteStatus"),
              (std::vector<std::string>{"screenSharingDirectorPromoteStatus(5,7,2)"}));

    // The same end of control goes in twice. As a stream property it leaves 7 in place, as stream
    // data it clears the director, so only the way it arrives decides.
    status.setStatus(static_cast<VZDirectorPromoteStatusPkt::DirectorPromoteStatus>(4));
    deliver(status, 0);
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId(7)) << "a stream property ends nothing";
    onStream(status);
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
}

// Both ends of a controlled session may send the clipboard, here director 7 and presenter 5.
// Attendee 8 and the sender-less stream property may not.
TEST_F(ScreenSharingPacketsTest, ClipboardFromSomeoneElseIsRefused) {
    sharing->setDirectorId(types::SessionId(7));
    sharing->setPresenterId(types::SessionId(5));
    VZDirectorClipboardContentPkt clip;
    clip.setData({'x'});
    for (const unsigned sender : {8u, 0u}) {
        SCOPED_TRACE(sender);
        cvn::testing::LogCapture logs;
        mark("clipboard");
        deliver(clip, sender);
        EXPECT_TRUE(logs.contains(Log::FLT, unauthorized)) << dump(logs);
    }
    // Both senders deliver equal content, which the application hears of only once, so acceptance
    // is read from the log and not from a count of callbacks.
    for (const unsigned sender : {7u, 5u}) {
        SCOPED_TRACE(sender);
        cvn::testing::LogCapture logs;
        mark("clipboard");
        deliver(clip, sender);
        EXPECT_FALSE(logs.contains(Log::FLT, "Failed to deserialize VZPacket"));
    }
}

// The same content twice is delivered once (it would otherwise bounce between the two clipboards); new content is.
TEST_F(ScreenSharingPacketsTest, ClipboardContentDeliveredOnceUntilItChanges) {
    sharing->setDirectorId(types::SessionId(7));
    sharing->setPresenterId(types::SessionId(5));
    VZDirectorClipboardContentPkt clip;
    clip.setType(static_cast<VZDirectorClipboardContentPkt::ContentType>(1));
    clip.setContentType({'t'});
    // The counts add up over the steps because the record is not cleared between them. Repeating
    // "ab" stays at 1 even when 5 sends it after 7, "ba" makes 2, and "ab" again makes 3, since
    // only the latest content is remembered. Empty data counts as content too and makes 4, once.
    const struct {
        std::vector<unsigned char> data;
        unsigned sender;
        size_t deliveredSoFar;
    } steps[] = {
        {{'a', 'b'}, 7, 1}, {{'a', 'b'}, 7, 1}, {{'a', 'b'}, 5, 1},
        {{'b', 'a'}, 5, 2},  // same bytes in another order are other content
        {{'a', 'b'}, 7, 3}, {{}, 7, 4},         {{}, 7, 4},
    };
    for (const auto& step : steps) {
        clip.setData(step.data);
        deliver(clip, step.sender);
        EXPECT_EQ(rec.count("screenSharingDirectorClipboardContent"), step.deliveredSoFar);
    }
}

TEST_F(ScreenSharingPacketsTest, PresenterPauseStopsDirectorInputUntilItRuns) {
    sharing->setDirectorId(types::SessionId(7));
    VZSessionStatusPkt status;
    VZDirectorMouseEventPkt mouse;

    status.setStatus(VZSessionStatusPkt::Paused);
    deliver(status, 0);
    // Sender 7 is the director, so the pause alone is what holds this event back.
    deliver(mouse, 7);
    EXPECT_EQ(rec.count("screenSharingPaused"), 1u);
    EXPECT_EQ(rec.count("screenSharingDirectorMouseEvent"), 0u);

    // Anything but 0 runs again.
    status.setStatus(static_cast<VZSessionStatusPkt::SessionStatus>(5));
    deliver(status, 0);
    deliver(mouse, 7);
    EXPECT_EQ(rec.count("screenSharingUnpaused"), 1u);
    // One event in total, not two: input that arrived during the pause is dropped and not replayed
    // when sharing runs again.
    EXPECT_EQ(rec.count("screenSharingDirectorMouseEvent"), 1u);
}

TEST_F(ScreenSharingPacketsTest, ScreenFlagsFollowThePresenter) {
    // The flags are 1 before any packet arrives, so 0 has to be sent first to show that a packet
    // changes them.
    EXPECT_EQ(sharing->getScreenStateFlags(), 1);
    VZScreenBlocksPkt blocks;
    blocks.setFlags(0);
    deliver(blocks, 0);
    EXPECT_EQ(sharing->getScreenStateFlags(), 0);
    blocks.setFlags(1);
    deliver(blocks, 0);
    EXPECT_EQ(sharing->getScreenStateFlags(), 1);
}

TEST_F(ScreenSharingPacketsTest, StreamStopIsReportedAndKeepsThePresenter) {
    sharing->setPresenterId(types::SessionId(5));
    sharing->onVZStreamStopped(5);
    // Compares the whole record, so the stop must cause this one notification and nothing else.
    EXPECT_EQ(rec.texts(), std::vector<std::string>{"screenSharingStreamStopped(5)"});
    EXPECT_EQ(sharing->getPresenterId(), types::SessionId(5));
}

TEST_F(ScreenSharingPacketsTest, BadBytesAreLoggedAndDropped) {
    const std::vector<char> garbage = {'\x01', '\x02', '\x03', '\x04', '\x05'};
    struct Case {
        const char* name;
        const char* data;
        int length;
        const char* failure;
    };
    // Garbage fails at the check of the packet's start. A negative length and a null pointer with
    // length 0 both fail earlier, when no data can be fetched, and give the same text.
    const Case cases[] = {
        {"wrong start", garbage.data(), 5,
         "Failed to deserialize VZPacket: VZPacket deserialization error: wrong start MB"},
        {"negative length", garbage.data(), -3, "Failed to deserialize VZPacket: Failed to fetch data from buffer"},
        {"no bytes", nullptr, 0, "Failed to deserialize VZPacket: Failed to fetch data from buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture logs;
        mark("as data");
        sharing->onVZDataAvailable(c.data, c.length, 7);
        // Both entry points log the same failure. Without this line between them the logger would
        // fold the second into the first and the count below would be 1.
        mark("as property");
        sharing->onVZPropertyChanged(1005, c.data, c.length);
        size_t failures = 0;
        // Adds 1 for each line that matches in level and exact text. The expected 2 is one failure
        // per entry point.
        for (const auto& line : logs.lines()) failures += line.level == Log::FLT && line.text == c.failure;
        EXPECT_EQ(failures, 2u) << dump(logs);
    }
    // Checked once after all cases. Nothing clears the record in between, so a callback from any
    // of the six calls would show here.
    EXPECT_TRUE(rec.calls().empty());
}

}  // namespace rz::screen_sharing_packets_test
