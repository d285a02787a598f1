// The meeting object from page script in WebKitGTK: what the pages see outside a meeting, one object per read,
// and a controller's runtime error as the page's TypeError.
#include "WebKitFixture.h"

#include "OM/Meeting/Meeting.h"

#include "Application/App.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Director/DirectorController.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/IScreenSharingParts.h"
#include "Meeting/ScreenSharing/Si2sController.h"
#include "Meeting/ScreenSharing/SoundSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"

#include "Si2sFixture.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn::testing {
// The array's bound is not known here, so sizeof cannot give its length; the length comes as a
// symbol of its own, and the fixture's constructor takes the two together.
extern const unsigned char meetingPages[];
extern const size_t meetingPages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;
using sciter::value;

// The lobby the page talks to when there is no meeting. back() throws, so that the error has to
// cross from native code into the page's script, while the two setters write down their arguments
// as they arrive after conversion from script values.
class ThrowingLobby final : public Meeting::ILobbyController {
public:
    bool isShown() const override { return false; }
    // A default-made connection belongs to no signal: the slot is dropped and never runs, and
    // disconnecting it later does nothing.
    boost::signals2::connection connectVisibility(std::function<void(bool)>) override { return {}; }
    void back() override { throw std::runtime_error("lobby is gone"); }
    void setDialNumber(unsigned int id) override { calls.push_back("setDialNumber " + std::to_string(id)); }
    void selectAudioOption(const std::string& option) override { calls.push_back("selectAudioOption " + option); }
    std::vector<std::string> calls;
};

// An idle controller: meeting and conference are null and every request to start or stop is
// refused. Only the lobby is real, so the page can still reach lobby calls while all that hangs on
// a conference is absent.
class NoMeeting final : public Meeting::IMeetingController {
public:
    Meeting::MeetingState getMeetingState() override { return Meeting::Idle; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    Meeting::IConference* getConference() override { return nullptr; }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    bool stop(Meeting::StopMeeting) override { return false; }
    // Hands out the same object each time, so whatever the page calls through it ends up in the
    // one list the test reads afterwards.
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return lobby; }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }
    // Held by its concrete type, since the recorded calls are not part of the lobby interface.
    std::shared_ptr<ThrowingLobby> lobby = std::make_shared<ThrowingLobby>();
};

// A conference's screen sharing with children that hold their first records.
class PageSharing final : public Meeting::IScreenSharingController {
public:
    // Like the getters below, this returns a stored member and makes nothing new, so the page can
    // compare objects across reads without the native side changing under it.
    std::shared_ptr<Meeting::IWhiteboardController> getWhiteboardController() override { return board; }
    std::shared_ptr<Meeting::ISoundSharingController> getSoundSharingController() override { return sound; }
    std::shared_ptr<Meeting::IShareWindowsController> getShareWindowsController() override { return windows; }
    std::shared_ptr<Director::DirectorController> getDirectorController() override { return director; }
    std::shared_ptr<Meeting::ISi2sController> getSi2sController() override { return selection; }
    // A selection without a capture module: it lists nothing.
    si2s_fixture::Owner owner;
    // The controller is given the owner's address, so owner has to stay declared above it: members
    // are built in order of declaration and destroyed in reverse.
    std::shared_ptr<Meeting::Si2sController> selection =
        std::make_shared<Meeting::Si2sController>(&owner, Meeting::Si2sController::Services());
    // Without a session: no painter.
    std::shared_ptr<Meeting::WhiteboardController> board = std::make_shared<Meeting::WhiteboardController>();
    std::shared_ptr<Meeting::SoundSharingController> sound = std::make_shared<Meeting::SoundSharingController>();
    std::shared_ptr<Meeting::IShareWindowsController> windows = std::make_shared<Meeting::IShareWindowsController>();
    std::shared_ptr<Director::DirectorController> director = Director::createDirectorController();
};

// The root object that page script reads its globals from. Both children are made once in the
// constructor and held for the root's whole life, so each read of a property wraps the same native
// object.
class PageRoot : public sciter::om::asset<PageRoot> {
public:
    // The controller is moved on into the meeting object; a test that wants to look at it
    // afterwards keeps its own shared pointer.
    explicit PageRoot(std::shared_ptr<Meeting::IMeetingController> meetings)
        : probe(new Probe()), meeting(new OM::Meeting(std::move(meetings))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    // What the program does on "meeting-end".
    void endMeeting() { meeting->onMeetingEnded(); }
    // The passport is a local static, built on the first call and then shared by the roots of all
    // three tests. It may describe members but must hold nothing that belongs to one instance.
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // endMeeting is offered as a method because no test calls it from C++: the page itself
        // chooses the moment, and can compare what it read before with what it reads after. The
        // two properties have no setter.
        static passport_def def(
            "ScriptOM", {method<&PageRoot::endMeeting>("endMeeting")},
            {ro_property<&PageRoot::get_probe>("probe"), ro_property<&PageRoot::get_meeting>("meeting")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<OM::Meeting> meeting;
};

class MeetingPageTest : public WebKitFixture {
protected:
    MeetingPageTest() : WebKitFixture(meetingPages, meetingPages_size) {}
};

TEST_F(MeetingPageTest, OutsideAMeetingTheGettersAnswerUndefinedOrNullAndErrorsAreTypeErrors) {
    auto meetings = std::make_shared<NoMeeting>();
    sciter::om::hasset<PageRoot> root(new PageRoot(meetings));
    // Set before the window is made, so that the root is already in place when the page's script
    // starts.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/index.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    // A reference into the object that root holds, good only as long as root is.
    Probe& probe = *root->probe;

    // The page notes its results one by one and "done" after them, so the notes are read only once
    // that has come. Running out of time ends the test here.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    // rfind with position 0 looks at the start of the text only: "fail: x" gives 0 and fails the
    // test, while "ok: no fail: here" gives npos and passes.
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // A check that never ran leaves no "fail:" note either, so each expected name must also be
    // present as "ok:".
    for (const char* name : {"one meeting object", "outside a meeting", "the state has its keys",
                             "a runtime error is a TypeError with its text", "the lobby reads its arguments"})
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << all;
    // Numbers are cut toward zero; a text has no integer reading.
    EXPECT_EQ(meetings->lobby->calls,
              (std::vector<std::string>{"setDialNumber 2", "setDialNumber 0", "selectAudioOption 42"}));

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    Application::resetForTesting();
}

TEST_F(MeetingPageTest, InAConferenceTheAttendeeListIsOneObjectUntilTheMeetingEnds) {
    CallLog log;
    auto meetings = std::make_shared<FakeMeetingController>(log);
    meetings->conference = std::make_shared<FakeConference>(log);
    // Kept in a local as well, so that the controller's own state can be read after the page has
    // finished with it.
    auto list = std::make_shared<Meeting::Attendee::AttendeeListController>(nullptr);
    meetings->conference->attendeeList = list;
    sciter::om::hasset<PageRoot> root(new PageRoot(meetings));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/attendees.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe& probe = *root->probe;

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name : {"one list object per meeting", "rows walked by index", "the state as the panel draws it",
                             "new objects after the meeting ends"})
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << all;
    // Read from the native controller and not from what the page was told: after the page's run no
    // panel may be left open in it.
    EXPECT_EQ(list->state.panel, Meeting::Attendee::AttendeeListController::State::Panel::None);

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    Application::resetForTesting();
}

TEST_F(MeetingPageTest, TheSharingChildrenReadTheirRecordsInAConferenceAndOutliveTheMeeting) {
    CallLog log;
    auto meetings = std::make_shared<FakeMeetingController>(log);
    meetings->conference = std::make_shared<FakeConference>(log);
    meetings->conference->realScreenSharing = std::make_shared<PageSharing>();
    // The children look the conference up through the application, as in the program.
    Application::App::Environment env;
    // The lambda holds its own shared pointer, so the controller lives as long as the application
    // can ask for it. The cast only widens to the interface and shares the same ownership.
    env.meeting = [meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(meetings); };
    Application::installApp(std::make_unique<Application::App>(std::move(env)));
    sciter::om::hasset<PageRoot> root(new PageRoot(meetings));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/sharing.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe& probe = *root->probe;

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name : {"the selection record", "the whiteboard record", "the sound record", "the window record",
                             "the director record", "the same objects after the meeting ends"})
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << all;

    // The window goes first, while the root its page uses is still set; then the root is released.
    // The application comes last, so that the one installed above does not reach into the next
    // test.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    Application::resetForTesting();
}

}  // namespace
