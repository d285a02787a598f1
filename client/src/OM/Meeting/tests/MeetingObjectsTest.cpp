/*
 * Checks the script-facing meeting objects: which keys their state maps carry and in what order,
 * how loosely typed script arguments are read, and which controller calls result. Fakes stand
 * behind the controller interfaces and write each command as a text line into one shared log,
 * while some real controllers, such as screen sharing, video and bubbles, run on injected
 * services. The fixture installs an application whose meeting controller is a fake. A test calls
 * join() to give that fake a conference and resets the conference to end the meeting. Tests then
 * call the objects by name through the toolkit and empty the log after each step, so every
 * comparison covers only the calls made since the last one.
 */
#include "OM/Meeting/Lobby.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Meeting/MeetingRecords.h"
#include "OM/Meeting/PostMeetingPopup.h"
#include "OM/ScriptOM.h"

#include "Account/IAccount.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Conference/StatisticController.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/InMeetingBubble/InMeetingBubbleController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"
#include "Meeting/Recording/RecordingController.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/Video/VideoCallController.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/Devices/VideoDevicesController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using cvn::uikit::Kit;
using sciter::value;

// Returns the keys in the order the map holds them, so comparing the result with a vector checks
// the order as well as the names. A value that is not a map gives an empty vector, which makes
// such a comparison fail without a crash.
std::vector<std::string> keysOf(const value& map) {
    std::vector<std::string> keys;
    if (const auto* items = map.map_items())
        for (const auto& [key, v] : *items) keys.push_back(key);
    return keys;
}

// Builds the script array used both for arguments and for expected answers; list({}) is the empty
// array, which is distinct from undefined.
value list(std::vector<value> items) { return value::make_array(std::move(items)); }

// What the pages' calls reached: one line per call, its arguments as text.
struct Calls {
    // One log is shared by all the fakes through references, so lines from different controllers
    // stand in the order in which the calls were made. It must outlive each fake that writes to
    // it.
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
};

// Reports no audio call and writes its commands to the log. The enum and the flag are written as
// numbers, so a test can compare them without naming the controller's types.
class TestAudio final : public Meeting::IAudioController {
public:
    explicit TestAudio(Calls& calls) : m_calls(calls) {}
    bool isAudioCall() override { return false; }
    bool isBundled() override { return false; }
    void toggleMuteSelf() override { m_calls.add("audio.toggleMuteSelf"); }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }
    // A map with a single recognisable entry. Finding "mute" in the page's answer shows that the
    // audio object hands on the controller's own map.
    value scriptState() const override {
        value m = value::make_map();
        m.set_item("mode", value("mute"));
        return m;
    }
    void startAudioCall(bool withLobby) override { m_calls.add(std::string("audio.start ") + (withLobby ? "1" : "0")); }
    void setSoftMuteMode(SoftMute mode) override { m_calls.add("audio.softMute " + std::to_string(int(mode))); }
    // The opposite of the false that the audio object gives when there is no conference, so the
    // two situations can be told apart in the tests.
    bool isTemporarilyUnmuteAllowed() override { return true; }

private:
    Calls& m_calls;
};

class TestInvite final : public Meeting::IInMeetingInvite {
public:
    explicit TestInvite(Calls& calls) : m_calls(calls) {}
    bool showDialout(const std::string&) override { return false; }
    void show(bool shown) override { m_calls.add(std::string("invite.show ") + (shown ? "1" : "0")); }
    void trackShow(const std::string& source) override { m_calls.add("invite.trackShow " + source); }
    // Each id is appended after a space, so an empty list leaves the bare name of the call. That
    // lets a test see that the call was made even though no id came through.
    void inviteToMeeting(const std::vector<std::string>& ids) override {
        std::string line = "invite.inviteToMeeting";
        for (const auto& id : ids) line += " " + id;
        m_calls.add(line);
    }
    State getState() const override { return state; }
    // Public so that a test can change the record between two readings; getState returns a copy of
    // whatever it holds at that time.
    State state;

private:
    Calls& m_calls;
};

class OneCamera final : public Devices::DevicesMonitor {
public:
    std::vector<vz::ViE::Device> getVideoDevices() const override { return {vz::ViE::Device("cam", "Camera")}; }
};

// The screen-sharing children whose records the test sets.
struct SharingRecords {
    // Owned by the conference and read by the three fakes below through const references. A test
    // changes the record here, and the fakes themselves need no setters.
    Meeting::SoundSharingController::State sound;
    Meeting::IShareWindowsController::State windows;
    Director::DirectorController::Mode director = Director::DirectorController::Mode::None;
};

class RecordSound final : public Meeting::SoundSharingController {
public:
    // Keeps only a reference to the records. A changed record does not show until refresh() pushes
    // it into the base class, unlike the window and director fakes, which read the records at each
    // getState.
    explicit RecordSound(const SharingRecords& r) : m_records(r) {}
    // The base keeps the record; the test's is handed over before each reading.
    void refresh() { setState(m_records.sound); }

private:
    const SharingRecords& m_records;
};

class RecordWindows final : public Meeting::IShareWindowsController {
public:
    explicit RecordWindows(const SharingRecords& r) : m_records(r) {}
    State getState() const override { return m_records.windows; }

private:
    const SharingRecords& m_records;
};

class RecordDirector final : public Director::DirectorController {
public:
    // The mode is read from the records at each call and wrapped in a fresh State, so a test can
    // put in numbers that have no enumerator.
    explicit RecordDirector(const SharingRecords& r) : m_records(r) {}
    State getState() const override { return State{m_records.director}; }

private:
    const SharingRecords& m_records;
};

// A conference made of fake invitation and audio parts and real controllers for sharing, video,
// bubbles, recording and statistics. The constructor gives the real ones lambdas that capture
// this, and the records and the video feature they reach are members, so the conference must stay
// alive as long as those controllers are used.
class TestConference final : public Meeting::IConference {
public:
    explicit TestConference(Calls& calls)
        : invite(std::make_shared<TestInvite>(calls)), audio(std::make_shared<TestAudio>(calls)), m_calls(calls) {
        Meeting::ScreenSharingServices reach;
        // The policy text is both logged and stored. The log proves what was sent, and the stored
        // text lets policyAttribute answer the next reading as if the server had accepted it.
        reach.setAttribute = [this](const std::string& name, const std::string& v) {
            m_calls.add("conference.setAttribute " + name + " " + v);
            policy = v;
        };
        // The conference reads its policy texts back as numbers.
        reach.policyAttribute = [this]() -> std::optional<uint32_t> {
            // Only these three texts have a number. Anything else, including the empty text a new
            // conference starts with, gives no value, and the sharing state then shows an empty
            // policy name.
            if (policy == "h") return 1;
            if (policy == "hp") return 3;
            if (policy == "ht") return 9;
            return std::nullopt;
        };
        // The lobby is looked up through the installed application at each call, so a lobby
        // changed by the test is picked up. With no meeting controller installed the answer is
        // null.
        reach.lobby = []() -> std::shared_ptr<Meeting::ILobbyController> {
            const auto meetings = Meeting::getMeetingController();
            return meetings ? meetings->getLobby() : nullptr;
        };
        reach.makeSoundSharing = [this] {
            // The object is also kept in the sound member, because tests need the concrete type to
            // call refresh() after changing its record.
            sound = std::make_shared<RecordSound>(records);
            return sound;
        };
        reach.makeShareWindows = [this] { return std::make_shared<RecordWindows>(records); };
        reach.makeDirector = [this] { return std::make_shared<RecordDirector>(records); };
        screenSharing = std::make_shared<Meeting::ScreenSharingController>(reach);
        // One camera, ready, and video allowed: each switch of the meeting's video changes why the own video is
        // disabled.
        Video::VideoDevicesController::Environment cameraEnv;
        cameraEnv.monitor = [] {
            return std::static_pointer_cast<Devices::DevicesMonitor>(std::make_shared<OneCamera>());
        };
        cameraEnv.notifyUI = false;
        cameras = std::make_shared<Video::VideoDevicesController>(cameraEnv);
        // Started before the video controller is built, so the camera is already known when the
        // video state is first worked out. The destructor makes the matching stop() call.
        cameras->start();
        Meeting::VideoCallServices videoServices;
        // Set before the video controller exists, so that its first state is not disabled for lack
        // of permission.
        sdkVideo.videoAllowed = true;
        // Hands out a plain pointer to a member, so the conference keeps ownership of the video
        // feature.
        videoServices.video = [this]() -> rz::meeting::MeetingVideoFeature* { return &sdkVideo; };
        videoServices.devices = [this] { return cameras; };
        videoServices.trackInMeeting = [this](const std::string& action, const std::string& label,
                                              const std::string& v) {
            // The value is written last and may be empty, which leaves a space at the end of the
            // line. Tests that compare these lines include that space.
            m_calls.add("analytics " + action + " " + label + " " + v);
        };
        videoCall = std::make_shared<Meeting::VideoCallController>(std::move(videoServices));
        videoCall->startup(nullptr, nullptr);
        bubbles->startup(false, nullptr);
    }
    // The camera controller listens to the process's adaptors until it stops.
    ~TestConference() override { cameras->stop(); }
    int getType() override { return TypeConference; }
    bool isHost() override { return host; }
    std::shared_ptr<Meeting::IInMeetingInvite> getInvite() override { return invite; }
    std::shared_ptr<Meeting::IRecordingController> getRecordingController() override { return recording; }
    std::shared_ptr<Meeting::IAudioController> getAudioController() override { return audio; }
    std::shared_ptr<Meeting::IScreenSharingController> getScreenSharingController() override { return screenSharing; }
    std::shared_ptr<Meeting::IVideoCallController> getVideoCallController() override { return videoCall; }
    std::shared_ptr<Meeting::IInMeetingBubbleController> getInMeetingBubbleController() override { return bubbles; }
    std::shared_ptr<Meeting::IStatisticController> getStatisticController() override { return statistic; }
    // Fixed, distinctive results: a test that reads 42 from the page's duration property knows
    // that it came from the conference and not from the default 0.
    unsigned getDuration() const override { return 42; }
    std::string getMeetingUrl() const override { return "https://meet.example/x"; }
    void reactWithEmoji(rz::types::ReactionType r) override {
        m_calls.add("conference.react " + std::to_string(int(r)));
    }

    // The local user is the host unless a test says otherwise. The stop test switches this to see
    // the participant bit appear in the flags.
    bool host = true;
    std::string policy;
    SharingRecords records;
    std::shared_ptr<RecordSound> sound;
    std::shared_ptr<TestInvite> invite;
    std::shared_ptr<TestAudio> audio;
    // A real controller that is never started here, so its record shows the state it has on
    // construction. A test may set the pointer to null to act as a conference without recording.
    std::shared_ptr<Meeting::RecordingController> recording = std::make_shared<Meeting::RecordingController>();
    std::shared_ptr<Meeting::ScreenSharingController> screenSharing;
    cvn::testing::FakeVideoFeature sdkVideo;
    std::shared_ptr<Video::VideoDevicesController> cameras;
    std::shared_ptr<Meeting::VideoCallController> videoCall;
    std::shared_ptr<Meeting::InMeetingBubbleController> bubbles =
        std::make_shared<Meeting::InMeetingBubbleController>();
    std::shared_ptr<Meeting::StatisticController> statistic = std::make_shared<Meeting::StatisticController>();

private:
    Calls& m_calls;
};

// Logs the lobby commands and lets a test drive visibility. The shown flag and the signal are
// independent, so a test can announce one thing while isShown() reports the other.
class TestLobby final : public Meeting::ILobbyController {
public:
    explicit TestLobby(Calls& calls) : m_calls(calls) {}
    bool isShown() const override { return shown; }
    boost::signals2::connection connectVisibility(std::function<void(bool)> slot) override {
        return visibility.connect(std::move(slot));
    }
    value scriptState() const override {
        value m = value::make_map();
        m.set_item("panelId", value("dial-in"));
        return m;
    }
    void setDialNumber(unsigned int id) override { m_calls.add("lobby.setDialNumber " + std::to_string(id)); }
    void selectAudioOption(const std::string& o) override { m_calls.add("lobby.selectAudioOption " + o); }
    void back() override { m_calls.add("lobby.back"); }
    bool shown = false;
    boost::signals2::signal<void(bool)> visibility;

private:
    Calls& m_calls;
};

// Gives an optional flag three spellings, so the log separates a request to switch over, which has
// no value, from an explicit false.
std::string describe(const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "toggle"; }

// The root of the fakes. The conference pointer decides everything about being in a meeting: while
// it is null the state is Idle and getMeeting() and getConference() return null. The dial-out and
// broadcaster controllers are null too until a test creates them.
class TestMeetings final : public Meeting::IMeetingController {
public:
    explicit TestMeetings(Calls& calls) : lobby(std::make_shared<TestLobby>(calls)), m_calls(calls) {}
    const State* getState() override { return &state; }
    Meeting::MeetingState getMeetingState() override { return conference ? Meeting::InMeeting : Meeting::Idle; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return conference; }
    Meeting::IConference* getConference() override { return conference.get(); }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    // Writes the complete request into one line and always reports success, so a false from the
    // page's stop must come from the meeting object itself.
    bool stop(Meeting::StopMeeting request) override {
        m_calls.add("meeting.stop kind=" + std::to_string(request.kind) + " flags=" + std::to_string(request.flags) +
                    " target=" + request.target);
        return true;
    }
    void toggleAttendeeList(std::optional<bool> v) override {
        m_calls.add("meeting.toggleAttendeeList " + describe(v));
    }
    void toggleAttendeeChat(std::optional<bool> v) override {
        m_calls.add("meeting.toggleAttendeeChat " + describe(v));
    }
    void sendInMeetingDTMF(const std::string& d) override { m_calls.add("meeting.dtmf " + d); }
    int getCurrentTime() const override { return -1; }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return lobby; }
    std::shared_ptr<Meeting::IDialoutController> getDialoutController() override { return dialout; }
    std::shared_ptr<Meeting::BroadcasterController> getBroadcasterController() override { return broadcaster; }
    // The status signal is a real one, so its subscribers are connected. The three connect methods
    // below return an empty connection and never call their slot.
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)> slot) override {
        return status.connect(std::move(slot));
    }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }

    State state;
    std::shared_ptr<TestConference> conference;
    std::shared_ptr<TestLobby> lobby;
    std::shared_ptr<Meeting::DialoutController> dialout;
    std::shared_ptr<Meeting::BroadcasterController> broadcaster;
    boost::signals2::signal<void(bool)> status;

private:
    Calls& m_calls;
};

// Answers volumes from a map that the test fills and remembers the ids it was last asked for. That
// separates what the meeting object passed on from what was found.
class TestAttendees final : public Meeting::Attendee::IAttendeeManager {
public:
    boost::signals2::connection connectAttendeeChanged(
        std::function<void(rz::types::SessionId, Meeting::Attendee::ChangedReason)>) override {
        return {};
    }
    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> getSelf() const override { return nullptr; }
    rz::types::SessionId getSelfId() const override { return rz::types::SessionId(); }
    unsigned getAttendeesCount() const override { return static_cast<unsigned>(levels.size()); }
    boost::signals2::connection connectCountChanged(std::function<void()>) override { return {}; }
    std::vector<std::pair<rz::types::SessionId, int>> getVolumes(
        const std::vector<rz::types::SessionId>& ids) override {
        // The ids are stored before the lookup, including those without a level. The results
        // follow the order of the request, not the order of the map, and unknown ids are simply
        // left out.
        asked = ids;
        std::vector<std::pair<rz::types::SessionId, int>> out;
        for (const auto& id : ids) {
            const auto found = levels.find(id.value());
            if (found != levels.end()) out.emplace_back(id, found->second);
        }
        return out;
    }
    std::map<uint32_t, int> levels;
    std::vector<rz::types::SessionId> asked;
};

// Installs an application around the fakes and holds one meeting object for each test. Every test
// begins outside a meeting, and those that need a conference call join().
class MeetingObjectsTest : public ::testing::Test {
protected:
    // The application must be installed before the fakes are used, because parts such as the lobby
    // lookup go through it. The environment's lambda holds its own shared pointer to the meeting
    // controller, so that controller lives at least as long as the application.
    MeetingObjectsTest() : meetings(std::make_shared<TestMeetings>(calls)) {
        Application::App::Environment env;
        env.meeting = [m = meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        // Reads the attendees member at each call, so a test can create the attendee manager after
        // construction. Until then the hook returns null, which is how it is outside a meeting.
        OM::Meeting::attendeeManager = [this]() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
            return attendees;
        };
        meeting = new OM::Meeting(meetings);
    }
    // The meeting object goes first, while its controllers still exist. The static hook is cleared
    // next, since it captures this fixture, and the application is reset last.
    ~MeetingObjectsTest() override {
        meeting = nullptr;
        OM::Meeting::attendeeManager = nullptr;
        Application::resetForTesting();
    }

    // Replaces the conference as a whole, so a second call starts a new meeting with default
    // records, an empty policy and new controllers. References into the previous conference must
    // not be used afterwards.
    void join() { meetings->conference = std::make_shared<TestConference>(calls); }
    value call(const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(meeting.ptr(), method, args);
    }
    value property(const char* name) { return Kit::getProperty(meeting.ptr(), name); }
    som_asset_t* child(const char* name) { return property(name).get_asset(); }
    // Returns the log and empties it in one step. A step's comparison therefore also fails when
    // unexpected calls were made, and leftovers have to be taken out before the next one.
    std::vector<std::string> takeCalls() { return std::exchange(calls.lines, {}); }

    // The declaration order carries the lifetimes: the loop is built first and destroyed last, and
    // the log exists before the meeting controller that refers to it.
    cvn::mainloop::TestMainLoop loop;
    Calls calls;
    std::shared_ptr<TestMeetings> meetings;
    std::shared_ptr<TestAttendees> attendees;
    sciter::om::hasset<OM::Meeting> meeting;
};

TEST_F(MeetingObjectsTest, StateHasItsTwentyOneKeysInOrderAndIsAFreshMapOnEveryCall) {
    meetings->state.totalTime = 3600;
    const value first = call("getState");
    // Pages see the keys in this order, so the comparison is on the whole list. A key that is
    // added, renamed or moved has to be changed here as well.
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{"host",
                                                       "hostExtra",
                                                       "inMeeting",
                                                       "joining",
                                                       "leaving",
                                                       "hasSubscription",
                                                       "attendeeListShownCompact",
                                                       "attendeeListShownViewer",
                                                       "attendeeChatShownCompact",
                                                       "attendeeChatShownViewer",
                                                       "chatEnabled",
                                                       "lobbyShown",
                                                       "chatCall",
                                                       "outgoingCall",
                                                       "incomingCall",
                                                       "roomTimerShown",
                                                       "endMeetingTimerShown",
                                                       "endMeetingNotificationShown",
                                                       "totalTime",
                                                       "attendeeCountShown",
                                                       "broadcasterControlShown"}));
    EXPECT_EQ(first.get_item("totalTime"), value(3600));
    EXPECT_EQ(first.get_item("attendeeCountShown"), value(true));
    // The fake's state changes after the first map was taken. A new getState and the inMeeting
    // property see the change, while the first map keeps false.
    meetings->state.inMeeting = true;
    EXPECT_EQ(call("getState").get_item("inMeeting"), value(true));
    EXPECT_EQ(first.get_item("inMeeting"), value(false)) << "an earlier map is a snapshot";
    EXPECT_EQ(property("inMeeting"), value(true));
}

TEST_F(MeetingObjectsTest, ArgumentReadingsOfThePanelTogglesStopAndReactions) {
    join();
    struct Toggle {
        value arg;
        const char* expected;
    };
    // Only undefined means switch over. A number is cut to an integer and then tested, so 2.7
    // becomes 2 and reads as true, while 0.5 becomes 0 and reads as false. Null and the text
    // "true" are both false.
    for (const Toggle& t : {Toggle{value(), "toggle"}, Toggle{value(false), "false"}, Toggle{value::null(), "false"},
                            Toggle{value("true"), "false"}, Toggle{value(true), "true"}, Toggle{value(2.7), "true"},
                            Toggle{value(0.5), "false"}}) {
        call("toggleAttendeeList", {t.arg});
        call("toggleAttendeeChat", {t.arg});
        EXPECT_EQ(takeCalls(), (std::vector<std::string>{std::string("meeting.toggleAttendeeList ") + t.expected,
                                                         std::string("meeting.toggleAttendeeChat ") + t.expected}))
            << t.arg.to_json_literal();
    }
    // No argument at all reads as undefined: a toggle.
    call("toggleAttendeeList");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"meeting.toggleAttendeeList toggle"});

    // stop: bit 0 for a participant, bit 1 when the page asks to confirm.
    struct Stop {
        bool host;
        std::vector<value> args;
        int flags;
    };
    // The two bits are added: a participant who asks for confirmation gives 1 + 2 = 3, and a host
    // who does not gives 0. The argument is read like the panel flags, so "yes" does not set bit
    // 1, while 1.9 is cut to 1 and does.
    for (const Stop& s : {Stop{true, {}, 0}, Stop{false, {}, 1}, Stop{true, {value(true)}, 2},
                          Stop{false, {value(true)}, 3}, Stop{false, {value("yes")}, 1}, Stop{true, {value(1.9)}, 2}}) {
        meetings->conference->host = s.host;
        EXPECT_EQ(call("stop", s.args), value(true));
        EXPECT_EQ(takeCalls(),
                  std::vector<std::string>{"meeting.stop kind=0 flags=" + std::to_string(s.flags) + " target="});
    }

    struct Reaction {
        const char* name;
        int code;
    };
    // Names are matched exactly, including case, so "Like" is not "like". An unknown or empty name
    // is still sent to the conference, with code 0.
    for (const Reaction& r :
         {Reaction{"raisehand", 1}, Reaction{"like", 2}, Reaction{"dislike", 3}, Reaction{"laugh", 4},
          Reaction{"encourage", 5}, Reaction{"agree", 6}, Reaction{"Like", 0}, Reaction{"", 0}, Reaction{"clap", 0}}) {
        call("reactWithEmoji", {value(r.name)});
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"conference.react " + std::to_string(r.code)}) << r.name;
    }
    // A number is accepted where text is expected and written in decimal, so 5 arrives as "5".
    call("sendInMeetingDTMF", {value(5)});
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"meeting.dtmf 5"});
}

TEST_F(MeetingObjectsTest, OutsideAMeetingTheMeetingCallsDoNothingAndTheGettersAnswerTheirEmptyValues) {
    // With no conference the object answers false itself. The fake would have answered true and
    // written a line, so the empty log below confirms that it was not asked.
    EXPECT_EQ(call("stop"), value(false));
    call("reactWithEmoji", {value("like")});
    call("showInMeetingInvite", {value("attendee_list")});
    call("toggleRecording");
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_TRUE(property("recording").is_undefined());
    EXPECT_EQ(property("duration"), value(0));
    EXPECT_EQ(property("meetingURL"), value(""));
    EXPECT_EQ(property("attendeesCount"), value(0));
    // No attendee manager exists in this test, and the answer is still an array, so a page can go
    // through it without checking.
    EXPECT_EQ(call("getVolumes", {list({value(1)})}), list({}));
    EXPECT_EQ(call("getCurrentTime"), value(-1));
    // Two kinds of nothing are kept apart: these four properties are null without a meeting,
    // whereas attendeeChat below is undefined. A page that compares strictly sees the difference.
    for (const char* name : {"attendeeList", "rooms", "invite", "dialout"})
        EXPECT_TRUE(property(name).is_null()) << name;
    for (const char* name : {"attendeeChat"}) EXPECT_TRUE(property(name).is_undefined()) << name;

    // The objects that look up their controller exist, keep their identity and answer undefined or false.
    for (const char* name :
         {"audio", "videoCall", "video", "screenSharing", "inMeetingBubble", "broadcaster", "lobby", "statistic"}) {
        // Reading the property twice must give the same object, so a page can hold on to it from
        // before a meeting into the meeting.
        ASSERT_NE(child(name), nullptr) << name;
        EXPECT_EQ(child(name), child(name)) << name;
    }
    for (const char* name :
         {"audio", "videoCall", "video", "screenSharing", "inMeetingBubble", "broadcaster", "statistic"})
        EXPECT_TRUE(Kit::callMethod(child(name), "getState", {}).is_undefined()) << name;
    // The remaining calls have no controller to reach. They must return quietly, and the empty log
    // after them shows that nothing was forwarded.
    Kit::callMethod(child("statistic"), "show", {});
    Kit::callMethod(child("statistic"), "setSimulateOveruse", {value(true)});
    EXPECT_EQ(Kit::callMethod(child("audio"), "isTemporarilyUnmuteAllowed", {}), value(false));
    Kit::callMethod(child("audio"), "toggleMute", {});
    Kit::callMethod(child("screenSharing"), "setSSPolicy", {value("all")});
    Kit::callMethod(child("inMeetingBubble"), "action", {value("waiting-list"), value("press")});
    EXPECT_TRUE(takeCalls().empty());
    // The selection, whiteboard, sound, window and director objects exist outside a meeting too, one each, and have
    // no state there.
    for (const char* name : {"si2s", "whiteboard", "soundSharing", "shareWindows", "director"}) {
        // These five hang below the screen-sharing object and follow the same rule: one lasting
        // object each, whose state is undefined while there is no conference.
        const value first = Kit::getProperty(child("screenSharing"), name);
        ASSERT_TRUE(first.is_asset()) << name;
        EXPECT_EQ(Kit::getProperty(child("screenSharing"), name).get_asset(), first.get_asset()) << name;
        EXPECT_TRUE(Kit::callMethod(first.get_asset(), "getState", {}).is_undefined()) << name;
    }
}

// The sound, window and director records as the pages read them: keys in order, the area nested, the monitor
// index signed, the director mode by name.
TEST_F(MeetingObjectsTest, TheSoundWindowAndDirectorRecords) {
    join();
    // The script objects are fetched once and used for all the records, so each getState below has
    // to read the controller's current record.
    som_asset_t* sharing = child("screenSharing");
    som_asset_t* sound = Kit::getProperty(sharing, "soundSharing").get_asset();
    som_asset_t* windows = Kit::getProperty(sharing, "shareWindows").get_asset();
    som_asset_t* director = Kit::getProperty(sharing, "director").get_asset();
    // A reference into the current conference. It is valid only until the conference is reset near
    // the end of the test, and is not used after that.
    auto& records = meetings->conference->records;

    struct Sound {
        Meeting::SoundSharingController::State state;
        std::vector<bool> values;  // in key order
    };
    // The five flags have the same order in the record and in the map, so the expected list
    // repeats the initializer. The patterns mix true and false so that two exchanged keys would
    // show.
    for (const Sound& c : {Sound{{}, {false, false, false, false, false}},
                           Sound{{true, false, true, true, false}, {true, false, true, true, false}},
                           Sound{{true, true, false, false, true}, {true, true, false, false, true}}}) {
        records.sound = c.state;
        // The sound controller keeps its own copy of the state, so the record has to be handed
        // over before it is read. The window and director records below need no such step.
        meetings->conference->sound->refresh();
        const value state = Kit::callMethod(sound, "getState", {});
        const std::vector<std::string> keys = {"supported", "installationInProgress", "canBeStarted", "started",
                                               "paused"};
        ASSERT_EQ(keysOf(state), keys);
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(state.get_item(keys[i]), value(bool(c.values[i]))) << keys[i];
    }

    struct Windows {
        const char* name;
        Meeting::IShareWindowsController::State state;
        int monitor;
    };
    // The index is stored unsigned and shown signed, so UINT32_MAX becomes -1, as does the default
    // record. The negative left edge, -10, must come through unchanged, as it does for a monitor
    // to the left of the main one.
    for (const Windows& c : {Windows{"no monitor selected", {}, -1}, Windows{"just shown", {true, 1, {}, false}, 1},
                             Windows{"a frame arrived", {true, 0, {-10, 20, 1910, 1100}, false}, 0},
                             Windows{"the whiteboard", {false, UINT32_MAX, {}, true}, -1}}) {
        SCOPED_TRACE(c.name);
        records.windows = c.state;
        const value state = Kit::callMethod(windows, "getState", {});
        EXPECT_EQ(keysOf(state), (std::vector<std::string>{"shareWindowsShown", "shareWindowsMonitorIdx",
                                                           "shareWindowsArea", "whiteboardWindowShown"}));
        EXPECT_EQ(state.get_item("shareWindowsShown"), value(c.state.shareWindowsShown));
        EXPECT_EQ(state.get_item("shareWindowsMonitorIdx"), value(c.monitor));
        EXPECT_EQ(state.get_item("whiteboardWindowShown"), value(c.state.whiteboardWindowShown));
        const value area = state.get_item("shareWindowsArea");
        EXPECT_EQ(keysOf(area), (std::vector<std::string>{"left", "top", "right", "bottom"}));
        EXPECT_EQ(area.get_item("left"), value(c.state.shareWindowsArea.left));
        EXPECT_EQ(area.get_item("top"), value(c.state.shareWindowsArea.top));
        EXPECT_EQ(area.get_item("right"), value(c.state.shareWindowsArea.right));
        EXPECT_EQ(area.get_item("bottom"), value(c.state.shareWindowsArea.bottom));
    }

    using DMode = Director::DirectorController::Mode;
    struct Named {
        DMode mode;
        const char* name;
    };
    // The last two modes have no enumerator. They are written as "none", so a page never receives
    // an unknown name or a bare number.
    for (const Named& c :
         {Named{DMode::None, "none"}, Named{DMode::Dependant, "dependant"}, Named{DMode::Director, "director"},
          Named{DMode(3), "none"}, Named{DMode(0xffffffffu), "none"}}) {
        records.director = c.mode;
        const value state = Kit::callMethod(director, "getState", {});
        EXPECT_EQ(keysOf(state), std::vector<std::string>{"mode"});
        EXPECT_EQ(state.get_item("mode"), value(c.name)) << uint32_t(c.mode);
    }

    // The same objects serve the next meeting, and read nothing once it is over.
    meetings->conference.reset();
    // The objects are still held by the sharing object although the conference is gone. They find
    // no controller and so answer undefined rather than the last record they read.
    for (som_asset_t* child : {sound, windows, director})
        EXPECT_TRUE(Kit::callMethod(child, "getState", {}).is_undefined());
    // The new conference brings fresh records, so the mode is "none" again and not the value left
    // by the loop, while the script object keeps its identity.
    join();
    EXPECT_EQ(Kit::getProperty(sharing, "director").get_asset(), director);
    EXPECT_EQ(Kit::callMethod(director, "getState", {}).get_item("mode"), value("none"));
}

TEST_F(MeetingObjectsTest, VolumesAreFlatPairsInRequestOrderForTheKnownAttendeesOnly) {
    attendees = std::make_shared<TestAttendees>();
    // The three levels include a negative one and a zero. Both are real answers and must not be
    // taken for an unknown attendee.
    attendees->levels = {{5, 3}, {7, -1}, {9, 0}};
    EXPECT_EQ(call("getVolumes", {list({})}), list({}));
    // Ids 7 and 5 are known, so the answer is 7, -1, 5, 3: id and level in turn, in request order.
    // "x" and 12 have no level and leave no gap behind.
    EXPECT_EQ(call("getVolumes", {list({value(7), value("x"), value(5), value(12)})}),
              list({value(7), value(-1), value(5), value(3)}));
    // All four entries reach the manager, so the unknown ones are dropped there and not while the
    // script array is being read.
    ASSERT_EQ(attendees->asked.size(), 4u);
    EXPECT_EQ(attendees->asked[1].value(), 0u) << "a text reads as id 0";
    EXPECT_EQ(call("getVolumes", {list({value(9.8)})}), list({value(9), value(0)})) << "a number is cut";
    EXPECT_EQ(call("getVolumes", {value("5")}), list({})) << "not an array: no ids";
}

TEST_F(MeetingObjectsTest, TheMeetingEndDropsTheMeetingsChildrenAndKeepsTheOthers) {
    join();
    // Without a dial-out controller the property would be null and there would be no object to
    // compare, so one is created before the loop.
    meetings->dialout = std::make_shared<Meeting::DialoutController>(true, nullptr);
    // The old objects are held here, as a page would, so that a new one cannot take a freed one's address.
    std::map<std::string, value> renewed;
    for (const char* name : {"invite", "dialout", "rooms", "video"}) {
        // The value holds a reference to the object, and the second read must return the same one:
        // within a meeting these children are created once.
        renewed[name] = property(name);
        ASSERT_TRUE(renewed[name].is_asset()) << name;
        EXPECT_EQ(renewed[name].get_asset(), child(name)) << name;
    }
    const value invite = renewed["invite"];
    const value dialout = renewed["dialout"];
    // These are plain pointers, which is enough here because the meeting object keeps these
    // children after the end of the meeting.
    std::map<std::string, som_asset_t*> kept;
    for (const char* name :
         {"lobby", "audio", "videoCall", "screenSharing", "inMeetingBubble", "statistic", "broadcaster"})
        kept[name] = child(name);

    meeting->onMeetingEnded();
    // Keeps the old controller alive past its replacement. The old script object must then fall
    // silent because the meeting's end cut it off, not because its controller was destroyed.
    const auto previousDialout = meetings->dialout;
    meetings->dialout = std::make_shared<Meeting::DialoutController>(true, nullptr);
    join();
    // After the end and a new join, each of the four names must give a new object, while the
    // second loop expects the remaining children at the same addresses as before.
    for (const auto& [name, held] : renewed) EXPECT_NE(child(name.c_str()), held.get_asset()) << name;
    for (const auto& [name, asset] : kept) EXPECT_EQ(child(name.c_str()), asset) << name;

    // The old dial-out object a page still holds no longer dials and reads no state.
    EXPECT_TRUE(Kit::callMethod(dialout.get_asset(), "getState", {}).is_undefined());
    // The same number is valid for the new object and refused by the old one, so the false comes
    // from the detached object and not from the number. "12" shows that the new object does tell
    // numbers apart.
    EXPECT_EQ(Kit::callMethod(dialout.get_asset(), "isValidNumber", {value("+15551234567")}), value(false));
    EXPECT_EQ(Kit::callMethod(child("dialout"), "isValidNumber", {value("+15551234567")}), value(true));
    EXPECT_EQ(Kit::callMethod(child("dialout"), "isValidNumber", {value("12")}), value(false));
    EXPECT_EQ(keysOf(Kit::callMethod(child("dialout"), "getState", {})),
              (std::vector<std::string>{"error", "progress", "dialout_progress"}));
}

TEST_F(MeetingObjectsTest, TheInvitationShowsItsSixAndSevenKeysAndForwardsItsCommands) {
    join();
    // A reference to the fake's record, so later changes to it are seen by the next getState
    // without any notification.
    auto& state = meetings->conference->invite->state;
    state.meeting_access_info.number_type = OneNumber;
    state.meeting_access_info.dial_in_number_obj.country_id = 7;
    state.meeting_access_info.access_code = "123 456";
    state.dialout_available = true;
    const value map = Kit::callMethod(child("invite"), "getState", {});
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"meeting_access_info", "dialout_available"}));
    const value info = map.get_item("meeting_access_info");
    EXPECT_EQ(keysOf(info), (std::vector<std::string>{"number_type", "dial_in_number_obj", "online_meeting_id",
                                                      "dial_in_number", "access_code", "security_code"}));
    EXPECT_EQ(keysOf(info.get_item("dial_in_number_obj")),
              (std::vector<std::string>{"id", "country_id", "country_code", "country_name", "dial_in_number",
                                        "in_country_format", "international_format"}));
    EXPECT_EQ(info.get_item("number_type"), value("one_number"));
    EXPECT_EQ(info.get_item("dial_in_number_obj").get_item("country_id"), value(7));
    EXPECT_EQ(info.get_item("security_code"), value(""));
    EXPECT_EQ(map.get_item("dialout_available"), value(true));
    // Only 2 and 3 have names of their own in this loop. 0 and the out-of-range 9 both fall back
    // to "toll", so the page always gets a known word.
    for (int type : {0, 2, 3, 9}) {
        state.meeting_access_info.number_type = NumberType(type);
        const char* expected = type == 2 ? "premium" : type == 3 ? "toll_free" : "toll";
        EXPECT_EQ(
            Kit::callMethod(child("invite"), "getState", {}).get_item("meeting_access_info").get_item("number_type"),
            value(expected));
    }

    // Each call shows the invitation and then reports where it was opened from. Without an
    // argument the source is empty, which leaves the space at the end of the expected line.
    call("showInMeetingInvite", {value("attendee_list")});
    call("showInMeetingInvite");
    // Entries may be text or numbers, and both become text, giving "12 34". A bare "12" is not an
    // array, so it reads as an empty list, and the command is still sent without ids.
    Kit::callMethod(child("invite"), "inviteToMeeting", {list({value("12"), value(34)})});
    Kit::callMethod(child("invite"), "inviteToMeeting", {value("12")});
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"invite.show 1", "invite.trackShow attendee_list", "invite.show 1",
                                                     "invite.trackShow ", "invite.inviteToMeeting 12 34",
                                                     "invite.inviteToMeeting"}));
}

TEST_F(MeetingObjectsTest, RecordingDurationAndAddressComeFromTheConference) {
    join();
    const value recording = property("recording");
    EXPECT_EQ(keysOf(recording), (std::vector<std::string>{"on", "progress", "allowed"}));
    EXPECT_EQ(recording.get_item("allowed"), value(false));
    EXPECT_EQ(property("duration"), value(42));
    EXPECT_EQ(property("meetingURL"), value("https://meet.example/x"));
    // A conference may have no recording controller. The property is then undefined, the same
    // answer as outside a meeting, and not a map of false flags.
    meetings->conference->recording = nullptr;
    EXPECT_TRUE(property("recording").is_undefined());
}

TEST_F(MeetingObjectsTest, AudioReadsTheSoftMuteNamesExactly) {
    join();
    som_asset_t* audio = child("audio");
    EXPECT_EQ(Kit::callMethod(audio, "getState", {}).get_item("mode"), value("mute"));
    struct Case {
        value arg;
        int code;
    };
    // The spelling must match exactly; a different case, another type or no value gives code 0.
    // Code 0 is still sent, so an unrecognised name reaches the controller as the value 0 and is
    // not ignored.
    for (const Case& c :
         {Case{value("microphone"), 1}, Case{value("soundsharing"), 2}, Case{value("all"), 3}, Case{value("All"), 0},
          Case{value("none"), 0}, Case{value("Microphone"), 0}, Case{value(3), 0}, Case{value(), 0}}) {
        Kit::callMethod(audio, "setSoftMuteMode", {c.arg});
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"audio.softMute " + std::to_string(c.code)})
            << c.arg.to_json_literal();
    }
    Kit::callMethod(audio, "startAudioCall", {});
    Kit::callMethod(audio, "toggleMute", {});
    // startAudioCall was called without an argument and logs 1, so the lobby flag is on by
    // default.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"audio.start 1", "audio.toggleMuteSelf"}));
    EXPECT_EQ(Kit::callMethod(audio, "isTemporarilyUnmuteAllowed", {}), value(true));
}

TEST_F(MeetingObjectsTest, VideoCallStateAndTheDisableAllReadings) {
    join();
    som_asset_t* video = child("videoCall");
    const value state = Kit::callMethod(video, "getState", {});
    EXPECT_EQ(keysOf(state),
              (std::vector<std::string>{"disabled", "disabledReason", "inMeetingVideoDisabled", "videoInProgress",
                                        "videoStarted", "selfVideoStarted", "withChevron", "audioOnly"}));
    EXPECT_EQ(state.get_item("disabled"), value(false)) << "a ready camera";
    EXPECT_EQ(state.get_item("disabledReason"), value("none"));
    cvn::testing::CallLog log;
    const auto pages = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    // The fake page host is put in place only now, after the conference has started, so the events
    // it collects come from the switches below. The registry is given back before toggleCall.
    registry.set(&Application::Registry::uiHost, pages);
    // Each switch is counted and told to the pages; the value it already has changes nothing.
    struct Case {
        value arg;
        bool disabled;
        bool switched;
    };
    // The cases build on each other, starting from video enabled. true disables it, 0.5 is cut to
    // 0 and enables it again, and the text "true" reads as false, which it already is, so nothing
    // happens. The same pattern then repeats with 1, "yes" and undefined.
    for (const Case& c :
         {Case{value(true), true, true}, Case{value(0.5), false, true}, Case{value("true"), false, false},
          Case{value(1), true, true}, Case{value("yes"), false, true}, Case{value(), false, false}}) {
        pages->events.clear();
        Kit::callMethod(video, "disableInMeetingVideo", {c.arg});
        // The controller is asked directly, so the check does not rely on the script map that the
        // same call path produces.
        EXPECT_EQ(meetings->conference->videoCall->getState().inMeetingVideoDisabled, c.disabled)
            << c.arg.to_json_literal();
        EXPECT_EQ(takeCalls(), c.switched ? std::vector<std::string>{"analytics change_video_view disable_all "}
                                          : std::vector<std::string>{})
            << c.arg.to_json_literal();
        ASSERT_EQ(pages->events.size(), c.switched ? 1u : 0u) << c.arg.to_json_literal();
        if (c.switched) {
            EXPECT_EQ(pages->events[0].first, "meeting-video-call-change");
        }
    }
    registry.restore();
    // The request is only counted by the controller; the log and the page events play no part in
    // this last check.
    Kit::callMethod(video, "toggleCall", {});
    EXPECT_EQ(meetings->conference->videoCall->toggleRequests(), 1u);
}

TEST_F(MeetingObjectsTest, StatisticsRecordAndTheWindowsSwitch) {
    join();
    // The controller is started by hand because the conference fake only constructs it.
    meetings->conference->statistic->startup();
    som_asset_t* statistic = child("statistic");
    const value state = Kit::callMethod(statistic, "getState", {});
    EXPECT_EQ(keysOf(state),
              (std::vector<std::string>{"shown", "statsOut720", "statsOut360", "statsOut180", "statsIn", "statsSS",
                                        "totalInBitrate", "totalOutBitrate", "totalInBytes", "totalOutBytes",
                                        "sourceFrame", "scaledFrame", "sourceRate", "preEncodedRate", "postEncodedRate",
                                        "overuseEnabled", "simulateOveruse", "p2pEnabled"}));
    const std::vector<std::string> streamKeys{"bitrate",    "txBytes",     "txPackets",     "rtxBytes",
                                              "rtxPackets", "resolution",  "framesDecoded", "fps",
                                              "keyFrames",  "deltaFrames", "fractionLost",  "cumulativeLost",
                                              "jitter",     "nackPackets", "nackRequests",  "blackStream"};
    EXPECT_EQ(keysOf(state.get_item("statsOut720")), streamKeys);
    const value in = state.get_item("statsIn");
    ASSERT_TRUE(in.is_array());
    // The incoming list has a fixed length of 25 even when no streams exist. The last slot is a
    // complete record with empty texts, so a page can read any of the slots without testing for
    // it.
    ASSERT_EQ(in.length(), 25u);
    EXPECT_EQ(keysOf(in.get_item(24)), streamKeys);
    EXPECT_EQ(in.get_item(24).get_item("bitrate"), value(""));
    EXPECT_EQ(keysOf(state.get_item("statsSS")),
              (std::vector<std::string>{"inBytes", "outBytes", "inBitrate", "outBitrate"}));
    EXPECT_EQ(state.get_item("shown"), value(false));

    cvn::testing::CallLog log;
    const auto pages = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, pages);
    // Showing twice and closing twice must give one event each, since a repeat changes nothing.
    // That accounts for the two events counted at the end.
    Kit::callMethod(statistic, "show", {});
    Kit::callMethod(statistic, "show", {});
    EXPECT_EQ(Kit::callMethod(statistic, "getState", {}).get_item("shown"), value(true));
    Kit::callMethod(statistic, "close", {});
    Kit::callMethod(statistic, "close", {});
    EXPECT_EQ(Kit::callMethod(statistic, "getState", {}).get_item("shown"), value(false));
    // Without a meeting session the simulation stays off and nothing is told.
    Kit::callMethod(statistic, "setSimulateOveruse", {value(true)});
    EXPECT_EQ(Kit::callMethod(statistic, "getState", {}).get_item("simulateOveruse"), value(false));
    ASSERT_EQ(pages->events.size(), 2u);
    EXPECT_EQ(pages->events[0].first, "meeting-statistic-change");
    EXPECT_EQ(pages->events[1].first, "meeting-statistic-change");
    registry.restore();
}

TEST_F(MeetingObjectsTest, ScreenSharingPolicyAndPreview) {
    join();
    som_asset_t* sharing = child("screenSharing");
    const value state = Kit::callMethod(sharing, "getState", {});
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"visible", "disabled", "withChevron", "mode", "paused",
                                                       "ssPolicy", "managed", "previewEnabled", "previewWindowShown"}));
    EXPECT_EQ(state.get_item("mode"), value("none"));
    EXPECT_EQ(state.get_item("ssPolicy"), value(""));
    // None of these is one of the accepted names: a number, a wrong case, an empty text and a near
    // match. They are dropped before the conference, so its stored policy stays empty.
    for (const value& ignored : {value(1), value("All"), value(""), value("hosts")})
        Kit::callMethod(sharing, "setSSPolicy", {ignored});
    EXPECT_TRUE(takeCalls().empty()) << "only the three exact names are sent";
    struct Policy {
        const char* name;
        const char* wire;
    };
    // Follows the whole round trip. "all" is sent as "hp", the conference keeps that text and
    // reads it back as 3, and the state turns the number into "all" again.
    for (const Policy& p : {Policy{"all", "hp"}, Policy{"team", "ht"}, Policy{"host", "h"}}) {
        Kit::callMethod(sharing, "setSSPolicy", {value(p.name)});
        EXPECT_EQ(takeCalls(),
                  std::vector<std::string>{std::string("conference.setAttribute conference_ss_policy ") + p.wire});
        EXPECT_EQ(Kit::callMethod(sharing, "getState", {}).get_item("ssPolicy"), value(p.name));
    }
    // The integer 1 counts as true and also opens the preview window. The later text "on" reads as
    // false, like other texts passed as flags, so the preview stays off.
    Kit::callMethod(sharing, "enablePreview", {value(1)});
    EXPECT_EQ(Kit::callMethod(sharing, "getState", {}).get_item("previewWindowShown"), value(true));
    Kit::callMethod(sharing, "enablePreview", {});
    const value off = Kit::callMethod(sharing, "getState", {});
    EXPECT_EQ(off.get_item("previewEnabled"), value(false)) << "no argument switches the preview off";
    EXPECT_EQ(off.get_item("previewWindowShown"), value(false));
    Kit::callMethod(sharing, "enablePreview", {value("on")});
    EXPECT_EQ(Kit::callMethod(sharing, "getState", {}).get_item("previewEnabled"), value(false));
}

TEST_F(MeetingObjectsTest, ShareModesWriteTheirNamesAndAnUnknownModeIsNone) {
    // The state is filled in by hand and passed to the writing functions directly, so modes that
    // no running controller would reach can be tried.
    Meeting::IScreenSharingController::State s;
    const char* names[] = {
        "none", "presenting-screen", "presenting-whiteboard", "watching-screen", "watching-whiteboard", "none", "none"};
    for (int mode = 0; mode <= 6; ++mode) {
        // The last round uses -1 in place of 6, so the numbers just above and far outside the
        // known range are both covered. Modes 0 to 4 have their own row in the table, and anything
        // else is "none".
        s.mode = Meeting::IScreenSharingController::State::Mode(mode == 6 ? -1 : mode);
        EXPECT_EQ(OM::screenSharingStateValue(s).get_item("mode"), value(names[mode])) << mode;
    }
    Meeting::VideoCallController::State v;
    const char* reasons[] = {"none", "no-device", "by-user", "by-host", "by-administrator", "by-service", "none"};
    // Here 0 to 5 are named, and 6, the first value past the end, falls back to "none". The cast
    // allows that number without an enumerator.
    for (int reason = 0; reason <= 6; ++reason) {
        v.disabledReason = Meeting::VideoCallController::State::DisabledReason(reason);
        EXPECT_EQ(OM::videoCallStateValue(v).get_item("disabledReason"), value(reasons[reason])) << reason;
    }
}

TEST_F(MeetingObjectsTest, BubbleSpellingsAreExactAndCloseHidesWhilePressOpensTheAttendeeList) {
    join();
    som_asset_t* bubbles = child("inMeetingBubble");
    const value state = Kit::callMethod(bubbles, "getState", {});
    EXPECT_EQ(keysOf(state),
              (std::vector<std::string>{"audioBubble", "uploadBubble", "qaBubbleShown", "waitingListBubbleShown",
                                        "waitingListBubbleMessage", "securityCodeBubbleShown"}));
    EXPECT_EQ(keysOf(state.get_item("audioBubble")), (std::vector<std::string>{"muteShown", "videoShown"}));
    EXPECT_EQ(keysOf(state.get_item("uploadBubble")), (std::vector<std::string>{"uploadSuccess", "uploadProgress"}));

    int events = 0;
    const auto connection = meetings->conference->bubbles->stateChanged.connect([&] { ++events; });
    struct Case {
        const char* type;
        const char* action;
        int events;
        std::vector<std::string> calls;
    };
    // Type and action must both match exactly, so "Audio" and "Close" do nothing. Closing the qa
    // or waiting-list bubble sends one event each, while pressing the waiting-list bubble sends no
    // event and asks for the attendee list to be opened, with an explicit true rather than a
    // switch over.
    for (const Case& c :
         {Case{"Audio", "close", 0, {}}, Case{"audio", "Close", 0, {}}, Case{"audio", "press", 0, {}},
          Case{"upload-status", "close", 0, {}}, Case{"qa", "additional-press", 0, {}},
          // With no hint shown, closing the audio or security-code bubble changes nothing and tells nothing.
          Case{"waiting-list", "press", 0, {"meeting.toggleAttendeeList true"}}, Case{"audio", "close", 0, {}},
          Case{"qa", "close", 1, {}}, Case{"waiting-list", "close", 1, {}}, Case{"security-code", "close", 0, {}},
          Case{"security-code", "close", 0, {}}}) {
        // Reset for each case, so the count covers one action only.
        events = 0;
        Kit::callMethod(bubbles, "action", {value(c.type), value(c.action)});
        EXPECT_EQ(events, c.events) << c.type << " " << c.action;
        EXPECT_EQ(takeCalls(), c.calls) << c.type << " " << c.action;
    }
    // The slot refers to the local counter, while the bubble controller lives on in the conference
    // after the test body ends, so the connection is cut first.
    connection.disconnect();
}

TEST_F(MeetingObjectsTest, TheLobbyHandsOnTheIntegerAndTextReadings) {
    som_asset_t* lobby = child("lobby");
    // The lobby works without a join, because it belongs to the meeting controller and not to the
    // conference.
    EXPECT_EQ(Kit::callMethod(lobby, "getState", {}).get_item("panelId"), value("dial-in"));
    struct Case {
        std::vector<value> args;
        unsigned id;
    };
    // The argument is read as an integer and then made unsigned: "5" is text and gives 0, 2.7 is
    // cut to 2, true is 1, and -1 wraps to 2^32 - 1 = 4294967295.
    for (const Case& c : {Case{{value("5")}, 0}, Case{{value(2.7)}, 2}, Case{{value(true)}, 1}, Case{{}, 0},
                          Case{{value(5)}, 5}, Case{{value(-1)}, 4294967295u}}) {
        Kit::callMethod(lobby, "setDialNumber", c.args);
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"lobby.setDialNumber " + std::to_string(c.id)});
    }
    // The text reading goes the other way and turns the number 42 into "42". The two extra
    // arguments to back are ignored.
    Kit::callMethod(lobby, "selectAudioOption", {value(42)});
    Kit::callMethod(lobby, "back", {value(1), value(2)});
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"lobby.selectAudioOption 42", "lobby.back"}));
}

TEST_F(MeetingObjectsTest, AControllersRuntimeErrorReachesThePageAsAnErrorWithItsText) {
    // Every other lobby command keeps its base behaviour; only back() throws, so the error can
    // come from nowhere else.
    class Throwing final : public Meeting::ILobbyController {
    public:
        bool isShown() const override { return false; }
        boost::signals2::connection connectVisibility(std::function<void(bool)>) override { return {}; }
        void back() override { throw std::runtime_error("lobby is gone"); }
    };
    auto throwing = std::make_shared<Throwing>();
    sciter::om::hasset<OM::Lobby> lobby(new OM::Lobby(throwing));
    // The exception must not pass through the toolkit into the script engine. It is turned into an
    // error value that carries the exception's text.
    const value result = Kit::callMethod(lobby.ptr(), "back", {});
    ASSERT_TRUE(result.is_error_string());
    EXPECT_EQ(result.get_chars(), "lobby is gone");

    // Without a lobby controller there is no lobby object.
    meetings->lobby = nullptr;
    // A second meeting object is made after the lobby was taken away, because the fixture's own
    // object was built while there still was one.
    sciter::om::hasset<OM::Meeting> other(new OM::Meeting(meetings));
    EXPECT_TRUE(Kit::getProperty(other.ptr(), "lobby").is_undefined());
}

// An account whose plan holds the storage figures.
class PlanAccount final : public Controllers::IAccount {
public:
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return true; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    // Returns the path as it came, so no server address is involved. Most of the other members
    // give empty or false answers, as the tests only need the subscription and the signed-in flag.
    std::string webURL(const std::string& path) override { return path; }
    bool isPresenceEnabled() override { return false; }
    const Application::Preferences::HostProfile& getProfile() override { return profile; }
    const Application::Preferences::Identity& getIdentity() override { return identity; }
    std::shared_ptr<WebAPI::TaskWSCall_uploadFile> uploadFile(const std::string&, const std::string&,
                                                              UploadProgress) override {
        return nullptr;
    }
    // Hands out the shared plan itself, so a test sets the plan's fields directly on that object.
    std::shared_ptr<web::Subscription> getSubscription() override { return plan; }
    PersonalNumberInfo personalNumber;
    Application::Preferences::HostProfile profile;
    Application::Preferences::Identity identity;
    std::shared_ptr<web::Subscription> plan;
};

TEST_F(MeetingObjectsTest, BroadcasterReadingsWithoutAndWithItsController) {
    // The broadcaster object is fetched once, before its controller exists, and must find the
    // controller by itself when one is created further down.
    som_asset_t* b = child("broadcaster");
    // Without a controller: the empty answers, and an array for the notifications.
    for (const char* name : {"files", "recordings", "broadcastingResource", "broadcasterStorageDescription"})
        EXPECT_TRUE(Kit::getProperty(b, name).is_undefined()) << name;
    EXPECT_EQ(Kit::getProperty(b, "notifications"), list({}));
    EXPECT_EQ(Kit::getProperty(b, "broadcastingState"), value(""));
    EXPECT_EQ(Kit::getProperty(b, "broadcastingProgress"), value(0));
    EXPECT_EQ(Kit::getProperty(b, "isUploading"), value(false));
    EXPECT_TRUE(Kit::callMethod(b, "resourceByID", {value("x")}).is_undefined());

    meetings->broadcaster = std::make_shared<Meeting::BroadcasterController>();
    meetings->broadcaster->start();
    EXPECT_EQ(keysOf(Kit::callMethod(b, "getState", {})),
              (std::vector<std::string>{"filesLoaded", "recordingsLoaded", "uploadingError"}));
    EXPECT_EQ(Kit::getProperty(b, "broadcastingState"), value("idle"));
    EXPECT_TRUE(Kit::getProperty(b, "broadcastingResource").is_undefined()) << "nothing is being broadcast";
    EXPECT_TRUE(Kit::callMethod(b, "resourceByID", {value("x")}).is_undefined()) << "no loaded list holds it";
    auto* notes = meetings->broadcaster->notificationController();
    // Type 7 has no name and is shown as "none", and the path is reduced to its last part,
    // "a.pdf". The progress of 2147483648 is one more than a signed 32-bit integer can hold.
    notes->notify("a.pdf", Meeting::BroadcasterNotificationController::Notification::Type(7), "/tmp/a.pdf",
                  2147483648u);
    notes->notify("b.pdf", Meeting::BroadcasterNotificationController::Notification::uploading, "b.pdf", 40);
    const value shown = Kit::getProperty(b, "notifications");
    ASSERT_EQ(shown.length(), 2u);
    EXPECT_EQ(shown.get_item(size_t(0)).get_item("id"), value("b.pdf")) << "newest first";
    EXPECT_EQ(keysOf(shown.get_item(size_t(1))), (std::vector<std::string>{"id", "type", "filename", "progress"}));
    EXPECT_EQ(shown.get_item(size_t(1)).get_item("type"), value("none"));
    EXPECT_EQ(shown.get_item(size_t(1)).get_item("filename"), value("a.pdf"));
    // The unsigned 2^31 turns into the smallest signed value. It is written as a subtraction
    // because 2147483648 does not fit an int, so negating that literal would give a wider type.
    EXPECT_EQ(shown.get_item(size_t(1)).get_item("progress"), value(-2147483647 - 1)) << "2^31 is not clipped";

    // The storage figures are the plan's texts, unchanged.
    auto account = std::make_shared<PlanAccount>();
    account->plan = std::make_shared<web::Subscription>();
    account->plan->max_storage_size = "1024";
    account->plan->current_storage_size = "924";
    // The account is process-wide, so it is set back to null once the storage texts have been
    // read; otherwise later tests would find this plan.
    Application::setAccount(account);
    const value storage = Kit::getProperty(b, "broadcasterStorageDescription");
    EXPECT_EQ(keysOf(storage), (std::vector<std::string>{"max_size", "current_size"}));
    EXPECT_EQ(storage.get_item("current_size"), value("924"));
    Application::setAccount(nullptr);

    // Without a conference, start changes nothing (and the controller is not asked).
    value file = value::make_map();
    file.set_item("id", value("f1"));
    Kit::callMethod(b, "start", {file});
    // The controller exists and is started, so an empty current id shows that the command stopped
    // at the check for a conference.
    EXPECT_TRUE(meetings->broadcaster->current().id.empty());
}

TEST_F(MeetingObjectsTest, TheShareButtonIsOfferedByThePolicyAndTheManagedFlagIsThePlansAtStartUp) {
    // The signed-in account; the meeting's plan belongs to it or to another account.
    auto account = std::make_shared<PlanAccount>();
    account->plan = std::make_shared<web::Subscription>();
    // The id that the meeting's plan is compared with: a plan whose user_id is also "owner"
    // belongs to the signed-in account.
    account->plan->user_id = "owner";
    Application::setAccount(account);
    cvn::testing::CallLog log;
    const auto pages = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, pages);
    struct Case {
        const char* planOwner;
        bool managed;
        const char* wire;  // the conference's policy at start-up
        bool visible;
    };
    // With "hp" the button is visible for any owner. With "ht" it is visible only when the plan's
    // owner is the signed-in account, so "someone else" and the empty owner both hide it. With "h"
    // or no policy it is hidden even for the owner. The managed flag varies alongside and is only
    // copied into the state.
    for (const Case& c :
         {Case{"owner", true, "", false}, Case{"owner", true, "h", false}, Case{"owner", false, "hp", true},
          Case{"owner", false, "ht", true}, Case{"someone else", true, "ht", false},
          Case{"someone else", false, "hp", true}, Case{"", false, "ht", false}}) {
        SCOPED_TRACE(std::string(c.planOwner) + " " + c.wire);
        // Each case gets a new conference, because the policy and the plan are taken at start-up.
        // The policy is therefore set before startup() is called.
        join();
        auto plan = std::make_shared<web::Subscription>();
        plan->user_id = c.planOwner;
        plan->managed = c.managed;
        meetings->conference->policy = c.wire;
        meetings->conference->screenSharing->startup(plan, nullptr, rz::types::SessionId(), 0);
        const value state = Kit::callMethod(child("screenSharing"), "getState", {});
        EXPECT_EQ(state.get_item("visible"), value(c.visible));
        EXPECT_EQ(state.get_item("managed"), value(c.managed));
        // A plan changed later is not looked at again.
        plan->managed = !c.managed;
        EXPECT_EQ(Kit::callMethod(child("screenSharing"), "getState", {}).get_item("managed"), value(c.managed));
    }

    // Another policy moves the button once, with one event; the same one again sends none.
    join();
    auto plan = std::make_shared<web::Subscription>();
    // The plan belongs to another account, so in the steps below "team" hides the button and only
    // "all" shows it.
    plan->user_id = "someone else";
    meetings->conference->policy = "h";
    meetings->conference->screenSharing->startup(plan, nullptr, rz::types::SessionId(), 0);
    som_asset_t* sharing = child("screenSharing");
    struct Step {
        const char* policy;
        bool visible;
        size_t events;
    };
    // Starting from "h", hidden: "all" shows the button with one event, and "all" again sends
    // none. "team" hides it for this account. "host" leaves it hidden but still sends an event,
    // since the policy in the state has changed.
    for (const Step& step : {Step{"all", true, 1}, Step{"all", true, 0}, Step{"team", false, 1}, Step{"host", false, 1},
                             Step{"all", true, 1}}) {
        pages->events.clear();
        Kit::callMethod(sharing, "setSSPolicy", {value(step.policy)});
        size_t events = 0;
        // Only screen-sharing events are counted, so other notices to the pages do not disturb the
        // expected number.
        for (const auto& e : pages->events) events += e.first == "meeting-screensharing-change" ? 1 : 0;
        EXPECT_EQ(events, step.events) << step.policy;
        EXPECT_EQ(Kit::callMethod(sharing, "getState", {}).get_item("visible"), value(step.visible)) << step.policy;
    }

    // The button is disabled while the lobby is shown, whatever the signal says.
    struct Lobby {
        bool shown;
        bool said;
        size_t events;
    };
    // The flag is set first and the signal is sent after it, because the controller asks isShown()
    // when the signal arrives. In the second case the signal says false while the lobby is still
    // shown, so the state does not change and no event follows.
    for (const Lobby& l : {Lobby{true, true, 1}, Lobby{true, false, 0}, Lobby{false, false, 1}}) {
        pages->events.clear();
        meetings->lobby->shown = l.shown;
        meetings->lobby->visibility(l.said);
        EXPECT_EQ(pages->events.size(), l.events) << l.shown;
        EXPECT_EQ(Kit::callMethod(sharing, "getState", {}).get_item("disabled"), value(l.shown));
    }
    // Discards the policy lines logged by the steps above, which this test does not compare.
    takeCalls();
    registry.restore();
    Application::setAccount(nullptr);
}

TEST_F(MeetingObjectsTest, FileResourcesAndTheirReadings) {
    web::FileResource document;
    document.id = "d1";
    // Marked as a document but given no pages, to show that the pages entry is then present as a
    // key while its value is undefined.
    document.media.document = true;
    const value written = OM::fileResourceValue(document);
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "created_at", "description", "resource_type", "url",
                                                         "conversion_progress", "icon_type", "size", "conversion_error",
                                                         "duration", "password", "reference_number", "name", "pages",
                                                         "thumbnail_url", "preview_url", "local_url", "media"}));
    EXPECT_TRUE(written.get_item("pages").is_undefined()) << "a document without pages";
    web::FileResourceList empty;
    // An empty list is written as undefined and not as an empty array, so a page must test for it
    // before going through the files.
    EXPECT_TRUE(OM::fileListValue(empty).get_item("files").is_undefined());

    // What start reads: no media map means a non-document with every flag false; numbers by the integer reading.
    value map = value::make_map();
    // The map mixes types on purpose: the number 7 becomes the id "7", 99.9 is cut to 99, and the
    // text "12" is no number for the duration, which becomes 0. Entries that are left out take
    // their defaults.
    map.set_item("id", value(7));
    map.set_item("conversion_progress", value(99.9));
    map.set_item("duration", value("12"));
    map.set_item("resource_password_required", value(true));
    const web::FileResource read = OM::fileResourceFrom(map);
    EXPECT_EQ(read.id, "7");
    EXPECT_EQ(read.conversion_progress, 99);
    EXPECT_EQ(read.duration, 0);
    EXPECT_TRUE(read.resource_password_required);
    EXPECT_FALSE(read.media.document || read.media.audio || read.media.video || read.media.screen_sharing);

    // seek's position: an integer as it is, a number cut, a text or nothing 0.
    struct Case {
        value position;
        int expected;
    };
    // The same reading serves the other numeric arguments: true counts as 1, and text is never
    // parsed, so "12" gives 0.
    for (const Case& c :
         {Case{value(12), 12}, Case{value(12.9), 12}, Case{value("12"), 0}, Case{value(), 0}, Case{value(true), 1}})
        EXPECT_EQ(OM::integerReading(c.position), c.expected) << c.position.to_json_literal();
}

// The post-meeting popups as the screen controller holds them.
class TestPopups final : public Meeting::IPostMeetingPopupController {
public:
    void copyRecordingURL() override { ++copies; }
    const State& getState() const override { return state; }
    void sendPositiveFeedback() override { ++positive; }
    // Stores a copy of the feedback, so the test can look at it after the caller's object is gone.
    void sendNegativeFeedback(Meeting::Feedback& f) override { sent.push_back(f); }
    State state;
    int copies = 0;
    int positive = 0;
    std::vector<Meeting::Feedback> sent;
};

TEST_F(MeetingObjectsTest, PostMeetingPopupReadsTheHeldControllerAndTheFeedbackMap) {
    // Starts as null and is captured by reference in the lambda below. Assigning it later makes
    // the same script object find a controller.
    std::shared_ptr<TestPopups> popups;
    sciter::om::hasset<OM::PostMeetingPopup> object(
        new OM::PostMeetingPopup([&]() -> std::shared_ptr<Meeting::IPostMeetingPopupController> { return popups; }));
    EXPECT_TRUE(Kit::callMethod(object.ptr(), "getState", {}).is_undefined());
    value form = value::make_map();
    form.set_item("issue_audio_poor_quality", value(1));
    // With no controller, both commands must return without effect. The form is kept and sent
    // again later with more entries.
    Kit::callMethod(object.ptr(), "sendNegativeFeedback", {form});
    Kit::callMethod(object.ptr(), "copyRecordingURL", {});

    popups = std::make_shared<TestPopups>();
    // Only one width, deep in the nested content, is set. Finding 320 under media_file_x2 shows
    // that the sizes of the image are not mixed up.
    popups->state.content.image.desktop_vertical.media_file_x2.width = 320;
    const value state = Kit::callMethod(object.ptr(), "getState", {});
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"recording", "content", "busy"}));
    EXPECT_EQ(keysOf(state.get_item("recording")), (std::vector<std::string>{"recordingUrl", "recordingUrlError"}));
    const value content = state.get_item("content");
    EXPECT_EQ(keysOf(content), (std::vector<std::string>{"type", "image", "title", "text", "button_text", "tags"}));
    EXPECT_EQ(keysOf(content.get_item("tags")), std::vector<std::string>{"site_tag"});
    const value vertical = content.get_item("image").get_item("desktop_vertical");
    EXPECT_EQ(keysOf(vertical), (std::vector<std::string>{"impression_pixel", "media_file", "media_file_x2",
                                                          "media_file_x4", "link", "alt", "target"}));
    EXPECT_EQ(keysOf(vertical.get_item("media_file")),
              (std::vector<std::string>{"ext", "width", "height", "url", "mime"}));
    EXPECT_EQ(vertical.get_item("media_file_x2").get_item("width"), value(320));
    EXPECT_TRUE(content.get_item("image").get_item("desktop_horizontal").is_map());

    // These entries join issue_audio_poor_quality, which is still 1 from before the controller
    // existed. Together they cover a number, a text, a fraction and a boolean for the flags, and a
    // number for a text field.
    form.set_item("thumb", value("up"));
    form.set_item("issue_video_poor_quality", value("1"));
    form.set_item("issue_video_not_see_me", value(0.9));
    form.set_item("issue_video_not_see_others", value(true));
    form.set_item("missing_features", value(12));
    Kit::callMethod(object.ptr(), "sendNegativeFeedback", {form});
    // Called without a form, it still sends a feedback record, in which all texts are empty and
    // all flags false.
    Kit::callMethod(object.ptr(), "sendNegativeFeedback", {});
    Kit::callMethod(object.ptr(), "sendPositiveFeedback", {});
    Kit::callMethod(object.ptr(), "copyRecordingURL", {});
    // Two records, and one count each for the other commands below: what was called before the
    // controller existed was not stored up and delivered later.
    ASSERT_EQ(popups->sent.size(), 2u);
    const auto& d = popups->sent[0].data;
    EXPECT_EQ(d.thumb, "up") << "the controller puts down in its place";
    EXPECT_EQ(d.missing_features, "12");
    EXPECT_TRUE(d.issue_audio_poor_quality);
    EXPECT_FALSE(d.issue_video_poor_quality) << "a string is not an integer";
    EXPECT_FALSE(d.issue_video_not_see_me) << "0.9 is cut to 0";
    EXPECT_TRUE(d.issue_video_not_see_others);
    EXPECT_EQ(popups->sent[0].conferenceNumber, 0u);
    const auto& empty = popups->sent[1].data;
    EXPECT_TRUE(empty.thumb.empty() && empty.missing_features.empty() && empty.additional_comment.empty());
    EXPECT_FALSE(empty.issue_audio_not_hear_me || empty.issue_audio_not_hear_others || empty.issue_audio_poor_quality ||
                 empty.issue_video_not_see_me || empty.issue_video_not_see_others || empty.issue_video_poor_quality);
    EXPECT_EQ(popups->positive, 1);
    EXPECT_EQ(popups->copies, 1);
}

TEST_F(MeetingObjectsTest, ScriptOMMakesOneMeetingAndItsEndDropsTheMeetingsChildren) {
    // Points the static source at the fixture's controller. Being static it outlasts this test, so
    // the usual lookup is put back afterwards.
    ScriptOM::meetingController = [this] { return std::static_pointer_cast<Meeting::IMeetingController>(meetings); };
    sciter::om::hasset<ScriptOM> root(new ScriptOM());
    const value first = Kit::getProperty(root.ptr(), "meeting");
    ASSERT_TRUE(first.is_asset());
    EXPECT_EQ(first.get_asset(), Kit::getProperty(root.ptr(), "meeting").get_asset());
    // The conference arrives after the meeting object was created, so the object has to look for
    // it when its children are read.
    join();
    const value invite = Kit::getProperty(first.get_asset(), "invite");
    const value audio = Kit::getProperty(first.get_asset(), "audio");
    // The root passes the end of the meeting on to its meeting object: the invitation is made
    // anew, while the audio object stays. The old invitation is still held in a value, so a new
    // one cannot be given its address.
    root->onMeetingEnded();
    EXPECT_NE(Kit::getProperty(first.get_asset(), "invite").get_asset(), invite.get_asset());
    EXPECT_EQ(Kit::getProperty(first.get_asset(), "audio").get_asset(), audio.get_asset());
    // Released while the fixture's controller and the application still exist, and before a second
    // root is built with a different source.
    root = nullptr;
    ScriptOM::meetingController = [] { return Meeting::getMeetingController(); };

    // With no source function at all the root has no meeting object. Its property is undefined,
    // and the end of a meeting must pass without effect.
    ScriptOM::meetingController = nullptr;
    sciter::om::hasset<ScriptOM> bare(new ScriptOM());
    EXPECT_TRUE(Kit::getProperty(bare.ptr(), "meeting").is_undefined());
    bare->onMeetingEnded();
    ScriptOM::meetingController = [] { return Meeting::getMeetingController(); };
}

}  // namespace
