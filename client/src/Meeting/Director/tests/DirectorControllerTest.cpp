/*
 * Drives the director controller through remote-control sessions on a simulated desktop and
 * compares what it injected, showed and sent. The fixture wires its own fields into the
 * controller's services, so a test changes the surroundings by setting a field and passes time by
 * moving now and calling tick(). Notifications go in through deliver(), and effects come out in
 * input->injections, boxes, notes, stateEvents and sdk(). Many tests start from controlledByPat(),
 * because injection needs both the user's consent and a grant naming the same attendee. The last
 * test checks the key and modifier mappings without the fixture.
 */
#include "Meeting/Director/DirectorControllerLinux.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_remoteinput/TestRemoteInput.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Director::DirectorController;
using Director::DirectorControllerLinux;
using Director::DirectorEventsMapHelper;
using Mode = DirectorController::Mode;
using cvn::remoteinput::LocalInput;
using cvn::remoteinput::TestRemoteInput;
using rz::types::SessionId;
using Kind = TestRemoteInput::Injection::Kind;

constexpr uint32_t kSelf = 11;
constexpr uint32_t kPat = 21;  // the attendee who asks for or is given control
constexpr uint32_t kSam = 22;  // another attendee

// Windows carrying this pid count as our own, which changes what a press on them does.
constexpr uint32_t kOwnPid = 4242;
constexpr uint32_t kOverlay = 900;  // our highlight frame

// Bounds are left, top, right and bottom in desktop coordinates, not a position and a size: {1100,
// 100, 1300, 300} is 200 wide and contains the point 1174,150. Windows go into a stack front to
// back, so an earlier one covers those after it.
cvn::screencapture::TestScreenSource::Window window(uint32_t id, uint32_t pid, cvn::screencapture::Rect r,
                                                    int32_t layer = cvn::screencapture::kLayerNormal) {
    cvn::screencapture::TestScreenSource::Window w;
    w.info.id = id;
    w.info.pid = pid;
    w.info.bounds = r;
    w.info.layer = layer;
    w.info.onScreen = true;
    return w;
}

// The presenter's or the director's client: the controller on the test desktop, a recording SDK feature, the
// meeting events delivering the SDK's notifications, a test clock and the boxes and notifications it shows.
class DirectorControllerTest : public ::testing::Test {
protected:
    // The lambdas read the fixture's fields at each call, so a test can change presenting,
    // captured or now after the controller is built and the next call sees the new value. This
    // client is the presenter by default; tests for the other roles change feature.presenterId.
    void SetUp() override {
        feature.presenter = true;
        feature.presenterId = SessionId(kSelf);
        Director::DirectorServices s;
        s.feature = [this] { return sdkPresent ? &feature : nullptr; };
        s.events = &events;
        s.showYesNoBox = [this](const std::string& text, const std::string& title, auto answer) {
            boxes.push_back(title + ": " + text);
            // The answer is stored and not given, so a box stays open until the test calls
            // answer() with the index the box has in boxes.
            answers.push_back(std::move(answer));
        };
        // The brackets show which texts went through translation. A nameless director gives
        // "[[Attendee] has control]": the word used in place of the name and the sentence around
        // it were both translated.
        s.translate = [](const std::string& t) { return "[" + t + "]"; };
        s.notify = [this](const std::string& text) { notes.push_back(text); };
        s.setMainWindowsClickThrough = [this](bool on) { clickThrough = on; };
        s.attendeeName = [this](SessionId id) -> std::optional<std::string> {
            const auto it = names.find(id.value());
            // No entry means an attendee the meeting does not know. Sam's entry with an empty name
            // is a different case: he is known, gets boxes and can be given control.
            if (it == names.end()) return std::nullopt;
            return it->second;
        };
        s.isSelfHost = [] { return false; };
        s.isPresentingScreen = [this] { return presenting; };
        s.isSelfShared = [this] { return selfShared; };
        s.nowMs = [this] { return now; };
        s.every = [this](uint32_t period, std::function<void()> step) {
            auto task = std::make_shared<Task>(Task{period, std::move(step)});
            // Only a weak pointer is kept here, so the holder returned to the controller is what
            // keeps the task alive. Once the controller drops it, tick() no longer steps it.
            tasks.push_back(task);
            return std::shared_ptr<void>(task);
        };
        s.input = input;
        s.clipboard = clipboard;
        s.screen = screen;
        // Index 1 picks the Right monitor of the list below, whose left edge is at 1024. The
        // director's coordinates are relative to that monitor, so x 10 is injected at 1034.
        s.selectedMonitor = [] { return 1; };
        s.isActiveWindowShared = [this] { return activeShared; };
        s.ourAppSelected = [this] { return ourAppShared; };
        s.desktopShared = [this] { return desktopShared; };
        s.isWindowCaptured = [this](uint32_t w) { return captured.count(w) != 0; };
        s.overlayWindows = [] { return std::vector<uint32_t>{kOverlay}; };
        s.ownPid = kOwnPid;
        screen->monitorList = {{"Left", {0, 0, 1024, 768}}, {"Right", {1024, 0, 2048, 768}}};
        director = Director::createDirectorControllerLinux(std::move(s));
        changes = director->stateChanged.connect([this] { ++stateEvents; });
        director->startup(sharing, attendees);
    }
    // Shuts the controller down while the loop, the events and the feature it works with still
    // exist.
    void TearDown() override { director->shutdown(); }

    // An SDK notification, as the SDK delivers it: through the adaptors, on the main loop.
    void deliver(const std::function<void(rz::ScreenSharingNotificationsNullDelegate&)>& call) {
        call(events.screenSharing);
        // Draining the loop here lets a test assert right after the delivery.
        loop.runPending();
    }
    // In these tests 2 grants control to the named director and 4 ends it. Which side this client
    // is on is not part of the call but follows from feature.presenterId, so that has to be set
    // first.
    void status(uint32_t director, unsigned value) {
        deliver([&](auto& d) { d.screenSharingDirectorPromoteStatus(SessionId(), SessionId(director), value); });
    }
    void answer(size_t i, const std::string& a) {
        // The function is copied out before it runs: an answer that led to another box would
        // append to answers and could move the stored function while it is executing.
        auto fn = answers.at(i);
        fn(a);
    }
    // The user agreed to hand control to Pat, and the grant arrived: mode dependant.
    void controlledByPat() {
        director->promoteControl(SessionId(kPat));
        // The newest box is the one just opened, whatever boxes the test has shown before.
        answer(answers.size() - 1, "yes");
        status(kPat, 2);
        ASSERT_EQ(director->getState().mode, Mode::Dependant);
        // Everything the grant itself caused is cleared, including the recorded promote call that
        // sdk() reads and discards. What a test sees afterwards comes from its own steps.
        input->injections.clear();
        notes.clear();
        stateEvents = 0;
        sdk();
    }
    void key(const std::string& text, int code, bool down, unsigned modifiers) {
        deliver([&](auto& d) { d.screenSharingDirectorKeyboardEvent(text, code, down, false, modifiers); });
    }
    // Event 0 is a move, 1 a press, 2 a release and 3 a drag. Buttons count from 0 for the left
    // one, and x and y are relative to the shared monitor.
    void mouse(int event, int button, int x, int y) {
        deliver([&](auto& d) { d.screenSharingDirectorMouseEvent(event, button, 1, x, y, 0); });
    }
    // The scheduler's beats: every live task steps.
    void tick() {
        // Periods are ignored and the clock is not moved, so a test that depends on time sets now
        // before calling this. The locked pointer keeps a task alive through its own step even if
        // that step makes the controller drop it.
        for (auto& weak : tasks)
            if (auto t = weak.lock()) t->step();
    }
    std::vector<std::string> sdk() {
        auto calls = log.calls();
        // Returns only the calls recorded since the previous read, so reading also consumes. A
        // test that wants to ignore earlier calls reads once and throws the result away.
        std::vector<std::string> out(calls.begin() + long(seenCalls), calls.end());
        seenCalls = calls.size();
        return out;
    }

    struct Task {
        uint32_t period;
        std::function<void()> step;
    };

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::RecordingScreenFeature feature{log};
    Meeting::MeetingEvents events;
    std::shared_ptr<TestRemoteInput> input = std::make_shared<TestRemoteInput>();
    std::shared_ptr<cvn::remoteinput::TestClipboard> clipboard = std::make_shared<cvn::remoteinput::TestClipboard>();
    std::shared_ptr<cvn::screencapture::TestScreenSource> screen =
        std::make_shared<cvn::screencapture::TestScreenSource>();
    std::shared_ptr<Meeting::ScreenSharingController> sharing = std::make_shared<Meeting::ScreenSharingController>();
    std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees =
        std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId(kSelf), std::list<SessionId>{});
    // The attendee 99 used in some tests is left out on purpose of this map's lookup, so it has no
    // name at all.
    std::map<uint32_t, std::string> names{{kSelf, "Me"}, {kPat, "Pat"}, {kSam, ""}};
    bool sdkPresent = true;
    bool presenting = true;
    bool selfShared = false;
    bool activeShared = true;
    bool ourAppShared = false;
    bool desktopShared = false;
    bool clickThrough = false;
    // Ids of the windows that count as shared. It starts empty, so a test that expects an ordinary
    // press on the editor window has to add 400 first.
    std::set<uint32_t> captured;
    // Milliseconds, moved only by the tests. It stands still between events, so ages such as that
    // of the window list are exact to the millisecond.
    uint64_t now = 1'000'000;
    std::vector<std::weak_ptr<Task>> tasks;
    std::vector<std::string> boxes;
    std::vector<std::function<void(const std::string&)>> answers;
    std::vector<std::string> notes;
    int stateEvents = 0;
    size_t seenCalls = 0;
    // Declared after the loop, the events and the feature it reaches through raw pointers and
    // captured references, so the fixture's reference goes before they do. The connection below it
    // is destroyed earlier still and cannot count into a dead field.
    std::shared_ptr<DirectorControllerLinux> director;
    boost::signals2::scoped_connection changes;
};

// While a box the user opened is waiting for an answer, further requests and offers from the user
// open no second one, so four calls leave one box. Answering it frees the way for the next, and a
// "no" sends nothing to the SDK.
TEST_F(DirectorControllerTest, AskingForControlShowsOneBoxAndAsksThePresenterOnYes) {
    director->requestControl(SessionId(kPat));
    director->requestControl(SessionId(kPat));
    director->promoteControl(SessionId(kPat));
    director->requestControl(SessionId(99));  // unknown: never a box
    ASSERT_EQ(boxes, (std::vector<std::string>{"[Make a selection]: [Are you sure to request control on Pat PC?]"}));
    answer(0, "yes");
    EXPECT_EQ(sdk(), (std::vector<std::string>{"directorRequest 21"}));

    director->promoteControl(SessionId(kPat));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "[Allow control]: [Are you sure you want to allow Pat to have control of your computer?]");
    answer(1, "no");
    EXPECT_TRUE(sdk().empty());
}

// A request from another attendee does not wait for the box already open, unlike the user's own
// actions. The "yes" given to it counts as consent just as promoteControl's does, which is why the
// grant to Pat is accepted afterwards.
TEST_F(DirectorControllerTest, AnIncomingRequestIsShownEvenOverABoxAndTheHoldersOwnRequestEndsControl) {
    director->promoteControl(SessionId(kSam));
    deliver([](auto& d) { d.screenSharingDirectorRequest(SessionId(kPat), SessionId()); });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1],
              "[Allow control]: [Pat requests to get remote control over your keyboard and mouse. Do you agree?]");
    answer(1, "yes");
    EXPECT_EQ(sdk(), (std::vector<std::string>{"directorPromote 21"}));
    status(kPat, 2);
    ASSERT_EQ(director->getState().mode, Mode::Dependant);

    deliver([](auto& d) { d.screenSharingDirectorRequest(SessionId(kPat), SessionId()); });
    // The holder asking again is answered with status 4, the value that ends control, and without
    // a box.
    EXPECT_EQ(sdk(), (std::vector<std::string>{"directorPromoteStatus 0 4"}));
    EXPECT_EQ(boxes.size(), 2u);

    // Not presenting a screen: requests are not for us.
    presenting = false;
    deliver([](auto& d) { d.screenSharingDirectorRequest(SessionId(kSam), SessionId()); });
    EXPECT_EQ(boxes.size(), 2u);
}

// Each row delivers one status and then an end, and checks the role's mode, notice and number of
// state changes. The third attendee shows that a grant between two others still fires one state
// change although the mode stays None, while a grant to nobody and an unknown status fire none.
TEST_F(DirectorControllerTest, StatusesSetTheModeForEachRole) {
    struct Case {
        const char* name;
        bool selfPresents;
        uint32_t director;
        unsigned status;
        Mode mode;
        std::vector<std::string> notes;
        int events;
    };
    const Case cases[] = {
        {"presenter, control granted", true, kPat, 2, Mode::Dependant, {"[Pat has control]"}, 1},
        {"presenter, nameless director", true, kSam, 2, Mode::Dependant, {"[[Attendee] has control]"}, 1},
        {"director, control granted", false, kSelf, 2, Mode::Director, {"[You have control]"}, 1},
        {"a third attendee", false, kPat, 2, Mode::None, {}, 1},
        {"granted to nobody", true, 0, 2, Mode::None, {}, 0},
        {"an unknown status", true, kPat, 3, Mode::None, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 99 presenting, this client is either the director or a bystander, depending on whom
        // the status names.
        feature.presenterId = SessionId(c.selfPresents ? kSelf : 99);
        // A presenter's grant is refused without prior consent, so the user agrees to this
        // director first. In the other roles nothing on this computer is handed over and no
        // consent is needed.
        if (c.selfPresents && c.director) {
            director->promoteControl(SessionId(c.director));
            answer(answers.size() - 1, "yes");
        }
        notes.clear();
        stateEvents = 0;
        status(c.director, c.status);
        EXPECT_EQ(director->getState().mode, c.mode);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(stateEvents, c.events);
        // Watching local input and letting clicks through belong to the controlled computer only;
        // the directing side does neither.
        EXPECT_EQ(input->watching(), c.mode == Mode::Dependant);
        EXPECT_EQ(clickThrough, c.mode == Mode::Dependant);
        // The end is delivered even where no control was granted, and must leave the same cleared
        // state. It also resets the controller for the next row.
        status(c.director, 4);
        EXPECT_EQ(director->getState().mode, Mode::None);
        EXPECT_EQ(director->getDirectorId(), SessionId());
        EXPECT_FALSE(input->watching());
        EXPECT_FALSE(clickThrough);
    }
    // The ends seen by each side.
    feature.presenterId = SessionId(kSelf);
    // The mode is already None here, so these notices depend on the roles in the feature and the
    // status, not on control having been held.
    notes.clear();
    status(kPat, 4);
    feature.presenterId = SessionId(99);
    status(kSelf, 4);
    EXPECT_EQ(notes, (std::vector<std::string>{"[You have control]", "[Presenter have control]"}));
}

// What is missing is logged as a failure, and nothing changes.
TEST_F(DirectorControllerTest, MissingCollaboratorsAreLoggedAsFailures) {
    cvn::testing::LogCapture capture;
    // A separate set of events shows that the failed startup registered nothing: its directorView
    // stays null, while the fixture's own events still serve the fixture's controller.
    Meeting::MeetingEvents otherEvents;
    Director::DirectorServices bare;
    bare.events = &otherEvents;
    const auto inert = Director::createDirectorControllerLinux(std::move(bare));
    inert->startup(nullptr, attendees);
    EXPECT_TRUE(
        capture.contains(Log::FLT, "[DirectorController] no valid ScreenSharingController or AttendeeManager found"));
    EXPECT_EQ(otherEvents.screenSharing.directorView.get(), nullptr);

    // The feature disappears after startup, as when the session ends. The box can still be opened
    // and answered, but the "yes" sends no promote call and the later grant changes neither mode
    // nor state.
    sdkPresent = false;
    director->promoteControl(SessionId(kPat));
    answer(0, "yes");
    status(kPat, 2);
    EXPECT_TRUE(capture.contains(Log::FLT, "no valid RZ screen feature found"));
    EXPECT_EQ(director->getState().mode, Mode::None);
    EXPECT_EQ(stateEvents, 0);
    EXPECT_TRUE(sdk().empty());
}

// Consent is bound to one attendee. The user agrees to Sam and the grant names Pat, so it is
// refused with a warning, and mouse, key and wheel input that follows finds no mode that injects.
TEST_F(DirectorControllerTest, AGrantTheUserDidNotAgreeToIsIgnoredAndInjectsNothing) {
    cvn::testing::LogCapture capture;
    director->promoteControl(SessionId(kSam));
    answer(0, "yes");
    status(kPat, 2);  // not the attendee the user agreed to
    EXPECT_EQ(director->getState().mode, Mode::None);
    EXPECT_EQ(stateEvents, 0);
    EXPECT_FALSE(input->watching());
    EXPECT_TRUE(capture.contains(Log::WRN, "without the user's consent"));
    mouse(1, 0, 10, 10);
    key("a", 0, true, 0);
    deliver([](auto& d) { d.screenSharingDirectorScrollWheelEvent(0, 3, 0); });
    EXPECT_TRUE(input->injections.empty());
}

// Another attendee's offer while Pat controls this computer changes nothing: Pat stays its director.
TEST_F(DirectorControllerTest, AnOfferWhileControlledLeavesTheGrantedDirector) {
    controlledByPat();
    cvn::testing::LogCapture capture;
    // The same notification outside a control session does set the director's id, as
    // TheDirectorLeaving shows; during one it must not replace the attendee the user agreed to.
    deliver([](auto& d) { d.screenSharingDirectorPromote(SessionId(), SessionId(kSam)); });
    EXPECT_EQ(director->getState().mode, Mode::Dependant);
    EXPECT_EQ(director->getDirectorId(), SessionId(kPat));
    EXPECT_TRUE(capture.contains(Log::WRN, "while this computer is controlled"));
}

TEST_F(DirectorControllerTest, InputIsInjectedInModeDependantOnlyWithOneEscapeAfterTheFirst) {
    // Being the director is checked first: input arriving in that mode is not injected, since it
    // is the other computer that is being controlled.
    feature.presenterId = SessionId(99);
    status(kSelf, 2);
    ASSERT_EQ(director->getState().mode, Mode::Director);
    mouse(1, 0, 10, 10);
    key("a", 0, true, 0);
    EXPECT_TRUE(input->injections.empty());
    status(kSelf, 4);
    feature.presenterId = SessionId(kSelf);

    controlledByPat();
    // The shared editor, in front, fills the right monitor.
    screen->stack = {window(400, 66, {1024, 0, 2048, 768})};
    // The editor is both in front and shared, so presses on it need no Activate before them.
    screen->active = 400;
    captured = {400};
    using I = TestRemoteInput::Injection;
    mouse(1, 0, 10, 20);  // on the right monitor, the shared one
    mouse(3, 0, 30, 40);
    mouse(2, 0, 30, 40);
    // The first press moves the pointer to 1034,20, presses button 1 and then taps Escape once to
    // close popups. The drag and the release each inject a motion at 1054,40 but no further
    // Escape, since that happens once and is not repeated for each event.
    const std::vector<I> click = {{Kind::Motion, 1034, 20, 0, false, 0}, {Kind::Button, 0, 0, 1, true, 0},
                                  {Kind::Key, 0, 0, XK_Escape, true, 0}, {Kind::Key, 0, 0, XK_Escape, false, 0},
                                  {Kind::Motion, 1054, 40, 0, false, 0}, {Kind::Motion, 1054, 40, 0, false, 0},
                                  {Kind::Button, 0, 0, 1, false, 0}};
    EXPECT_EQ(input->injections, click);

    struct Case {
        const char* name;
        std::function<void()> input;
        std::vector<I> injected;
    };
    // The rows run in order and share the held keys, so they can't be shuffled. Shift pressed for
    // "A" is released by the next row, whose modifiers are 0, and Command gives way to Control in
    // the copy shortcut. A release carries no text, so the symbol comes from what was pressed for
    // that key code. The wheel's sign picks button 4 or 5 and its size does not matter: +120 and
    // -3 are one click each. Buttons 1 and 3 become X buttons 3 and 8, as X uses 4 to 7 for
    // scrolling.
    const Case cases[] = {
        {"right button", [&] { mouse(1, 1, 0, 0); }, {{Kind::Motion, 1024, 0}, {Kind::Button, 0, 0, 3, true}}},
        {"fourth button", [&] { mouse(1, 3, 0, 0); }, {{Kind::Motion, 1024, 0}, {Kind::Button, 0, 0, 8, true}}},
        {"wheel +120",
         [&] { deliver([](auto& d) { d.screenSharingDirectorScrollWheelEvent(5, 120, 0); }); },
         {{Kind::Button, 0, 0, 4, true}, {Kind::Button, 0, 0, 4, false}}},
        {"wheel -3",
         [&] { deliver([](auto& d) { d.screenSharingDirectorScrollWheelEvent(0, -3, 0); }); },
         {{Kind::Button, 0, 0, 5, true}, {Kind::Button, 0, 0, 5, false}}},
        {"horizontal wheel only",
         [&] { deliver([](auto& d) { d.screenSharingDirectorScrollWheelEvent(4, 0, 0); }); },
         {}},
        {"letter with text", [&] { key("a", 0, true, 0); }, {{Kind::Key, 0, 0, 'a', true}}},
        {"its release", [&] { key("", 0, false, 0); }, {{Kind::Key, 0, 0, 'a', false}}},
        {"shifted text",
         [&] { key("A", 0, true, 1); },
         {{Kind::Key, 0, 0, XK_Shift_L, true}, {Kind::Key, 0, 0, 'A', true}}},
        {"text outside the keymap",
         [&] { key("é", 14, true, 0); },
         {{Kind::Key, 0, 0, XK_Shift_L, false}, {Kind::Key, 0, 0, 0xE9, true}}},
        {"Return ignores its text", [&] { key("\r", 36, true, 0); }, {{Kind::Key, 0, 0, XK_Return, true}}},
        {"Command with text types the key",
         [&] { key("q", 12, true, 4); },
         {{Kind::Key, 0, 0, XK_Super_L, true}, {Kind::Key, 0, 0, XK_q, true}}},
        {"copy shortcut is Control alone",
         [&] { key("", 8, true, 0x4 | 0x10); },
         {{Kind::Key, 0, 0, XK_Control_L, true}, {Kind::Key, 0, 0, XK_Super_L, false}, {Kind::Key, 0, 0, XK_c, true}}},
        {"a key without a symbol", [&] { key("", 200, true, 0x2); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input->injections.clear();
        c.input();
        EXPECT_EQ(input->injections, c.injected);
    }

    // The active window is not shared: keys are dropped.
    activeShared = false;
    input->injections.clear();
    key("z", 6, true, 0x2);
    EXPECT_TRUE(input->injections.empty());
}

// The wheel goes by the application in front, not by the window under the pointer. The captured
// set stays empty here, so scrolling does not depend on a window being marked as shared.
TEST_F(DirectorControllerTest, TheWheelScrollsOnlyWhileTheApplicationInFrontHasAWindowOnTheSharedMonitor) {
    controlledByPat();
    mouse(0, 0, 0, 0);  // the shared monitor is the right one; the Escape comes now
    using cvn::screencapture::kLayerNotification;
    using I = TestRemoteInput::Injection;
    const std::vector<I> scrolled = {{Kind::Button, 0, 0, 5, true}, {Kind::Button, 0, 0, 5, false}};
    struct Case {
        const char* name;
        std::vector<cvn::screencapture::TestScreenSource::Window> stack;
        uint32_t active;
        bool scrolls;
    };
    // Window 400 is active, so pid 66 is the application in front and any of its ordinary windows
    // on the right monitor will do. Bounds of {0, 0, 300, 300} lie wholly on the left monitor. A
    // notification does not count as such a window, and active 0 means no application is in front.
    const Case cases[] = {
        {"the front window on the shared monitor", {window(400, 66, {1500, 100, 1700, 300})}, 400, true},
        {"another window of the front application there",
         {window(401, 66, {1500, 100, 1700, 300}), window(400, 66, {0, 0, 300, 300})},
         400,
         true},
        {"the front application only on the other monitor",
         {window(500, 77, {1500, 100, 1700, 300}), window(400, 66, {0, 0, 300, 300})},
         400,
         false},
        {"only a notification of the front application there",
         {window(401, 66, {1500, 100, 1700, 300}, kLayerNotification), window(400, 66, {0, 0, 300, 300})},
         400,
         false},
        {"no application in front", {window(400, 66, {1500, 100, 1700, 300})}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->stack = c.stack;
        screen->active = c.active;
        // One millisecond beyond the 300 for which a window list is reused, so the new stack is
        // read and not the previous row's.
        now += 301;
        input->injections.clear();
        deliver([](auto& d) { d.screenSharingDirectorScrollWheelEvent(0, -3, 0); });
        EXPECT_EQ(input->injections, c.scrolls ? scrolled : std::vector<I>{});
    }
}

// Window 500 is not shared but lies over the shared editor. A real press would land on 500, so the
// press is posted straight to 400 and no pointer motion is injected.
TEST_F(DirectorControllerTest, APressOverAWindowThatIsNotSharedGoesToTheSharedApplicationBelowAlone) {
    controlledByPat();
    mouse(0, 0, 0, 0);  // the Escape comes now
    // Front to back: our highlight frame, another application's unshared window, the shared editor, another
    // unshared window.
    screen->stack = {window(kOverlay, kOwnPid, {1024, 0, 2048, 768}), window(500, 77, {1100, 100, 1300, 300}),
                     window(400, 66, {1024, 0, 1600, 600}), window(600, 88, {1700, 600, 1900, 700})};
    screen->active = 500;  // the unshared window's application is in front
    captured = {400};
    using I = TestRemoteInput::Injection;
    struct Case {
        const char* name;
        int x, y;
        std::vector<I> injected;
    };
    // Adding 1024 to x gives the point tested. 1174,150 is in 500 with 400 below it; 1034,10 is in
    // 400 alone; 1724,650 is in 600 with nothing shared below, so the press is dropped; 1924,100
    // is under the highlight frame only, which is skipped. Window 500 stays active throughout, so
    // both presses for 400 begin with an Activate.
    const Case cases[] = {
        {"over the unshared window", 150, 150, {{Kind::Activate, 0, 0, 400}, {Kind::Post, 1174, 150, 1, true, 400}}},
        {"on the shared window",
         10,
         10,
         {{Kind::Activate, 0, 0, 400}, {Kind::Motion, 1034, 10}, {Kind::Button, 0, 0, 1, true}}},
        {"on an unshared window alone", 700, 650, {}},
        {"on the bare desktop", 900, 100, {{Kind::Motion, 1924, 100}, {Kind::Button, 0, 0, 1, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input->injections.clear();
        mouse(1, 0, c.x, c.y);
        EXPECT_EQ(input->injections, c.injected);
    }
}

// The window on top decides what happens to the press, by its layer and owner as well as by
// whether it is shared. A modal panel of ours blocks the press even when the highlight frame lies
// over it, because the frame is skipped when looking for the window hit.
TEST_F(DirectorControllerTest, APressOverOurModalPanelOrAnUnsharedFloatingWindowIsDropped) {
    controlledByPat();
    mouse(0, 0, 0, 0);  // the Escape comes now
    using cvn::screencapture::kLayerDesktop;
    using cvn::screencapture::kLayerDock;
    using cvn::screencapture::kLayerFloating;
    using cvn::screencapture::kLayerModalPanel;
    using I = TestRemoteInput::Injection;
    using W = cvn::screencapture::TestScreenSource::Window;
    // Each case's windows lie over the press at 100,100 of the right monitor, in front of the shared editor.
    const cvn::screencapture::Rect over{1100, 50, 1300, 300};
    const W editor = window(400, 66, {1024, 0, 2048, 768});
    const std::vector<I> injected = {{Kind::Motion, 1124, 100}, {Kind::Button, 0, 0, 1, true}};
    // Used when another application's normal window covers the editor: the editor is activated and
    // gets the press as a message of its own, without a motion.
    const std::vector<I> toTheEditorAlone = {{Kind::Activate, 0, 0, 400}, {Kind::Post, 1124, 100, 1, true, 400}};
    struct Case {
        const char* name;
        std::vector<W> above;
        std::vector<I> injected;
        bool ourAppShared = false;
        bool desktopShared = false;
        uint32_t active = 400;
    };
    // An unshared floating palette drops the press, although a normal window in the same place
    // lets it go to the editor below. Our own unshared windows and a dock don't stop it. With our
    // windows shared, the file chooser is a valid target and is activated first, because 400 was
    // in front. The last row differs from the first only in having nothing in front, which adds
    // the Activate.
    const Case cases[] = {
        {"nothing above", {}, injected},
        {"our file chooser", {window(300, kOwnPid, over, kLayerModalPanel)}, {}},
        {"our box behind the highlight frame",
         {window(kOverlay, kOwnPid, over, kLayerFloating), window(300, kOwnPid, over, kLayerModalPanel)},
         {}},
        {"our highlight frame", {window(kOverlay, kOwnPid, over, kLayerFloating)}, injected},
        {"our own window, not shared", {window(301, kOwnPid, over)}, injected},
        {"our own floating window, not shared", {window(302, kOwnPid, over, kLayerFloating)}, injected},
        {"our file chooser, our windows shared",
         {window(300, kOwnPid, over, kLayerModalPanel)},
         {{Kind::Activate, 0, 0, 300}, {Kind::Motion, 1124, 100}, {Kind::Button, 0, 0, 1, true}},
         true},
        {"another application's floating palette", {window(500, 77, over, kLayerFloating)}, {}},
        {"another application's window, in front", {window(500, 77, over)}, toTheEditorAlone, false, false, 500},
        {"a panel", {window(700, 99, over, kLayerDock)}, injected},
        {"the editor not in front",
         {},
         {{Kind::Activate, 0, 0, 400}, {Kind::Motion, 1124, 100}, {Kind::Button, 0, 0, 1, true}},
         false,
         false,
         0},
    };
    captured = {400};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->stack = c.above;
        screen->stack.push_back(editor);
        screen->active = c.active;
        ourAppShared = c.ourAppShared;
        desktopShared = c.desktopShared;
        // Moves past the list's maximum age of 300 ms so that this row's stack is read.
        now += 301;
        input->injections.clear();
        mouse(1, 0, 100, 100);
        EXPECT_EQ(input->injections, c.injected);
        // Lets the button go so that no row starts with one held; the next clear() discards what
        // the release injected.
        mouse(2, 0, 100, 100);
    }

    // On the desktop's own background: dropped while the desktop is not shared, pressed as it is when it is.
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "desktop shared" : "desktop not shared");
        screen->stack = {window(800, 55, {1024, 0, 2048, 768}, kLayerDesktop)};
        desktopShared = shared;
        now += 301;
        input->injections.clear();
        mouse(1, 0, 100, 100);
        EXPECT_EQ(input->injections, shared ? injected : std::vector<I>{});
        mouse(2, 0, 100, 100);
    }
}

// Reading the desktop's windows is limited by age, so a burst of presses works from one snapshot.
// The price is that a window opened in the meantime is noticed only by the first press after the
// snapshot has aged out.
TEST_F(DirectorControllerTest, TheWindowsAreReadOnceForAllPressesWithinThreeTenthsOfASecond) {
    controlledByPat();
    mouse(0, 0, 0, 0);  // the Escape comes now
    using I = TestRemoteInput::Injection;
    const std::vector<I> injected = {{Kind::Motion, 1124, 100}, {Kind::Button, 0, 0, 1, true}};
    screen->stack = {window(400, 66, {1024, 0, 2048, 768})};
    screen->active = 400;
    captured = {400};
    // This press reads the window list, and the ages below count from here.
    mouse(1, 0, 100, 100);
    mouse(2, 0, 100, 100);
    // Our file chooser opens over the editor; presses within the list's age still see the editor alone.
    screen->stack.insert(screen->stack.begin(),
                         window(300, kOwnPid, {1024, 0, 1500, 500}, cvn::screencapture::kLayerModalPanel));
    struct Case {
        uint64_t after;  // ms since the list was read
        bool injected;
    };
    // At 100 and 300 ms the first list is still used and the press goes through. At 301 ms the
    // list is read again and contains the chooser, so the press is dropped; the 500 ms row sees
    // the chooser as well.
    for (const Case c : {Case{100, true}, Case{300, true}, Case{301, false}, Case{500, false}}) {
        SCOPED_TRACE(c.after);
        const uint64_t read = now;
        now = read + c.after;
        input->injections.clear();
        mouse(1, 0, 100, 100);
        EXPECT_EQ(input->injections, c.injected ? injected : std::vector<I>{});
        mouse(2, 0, 100, 100);
        // Back to the time of the first read, so that each offset counts from there and not from
        // the previous row.
        now = read;
    }
}

TEST_F(DirectorControllerTest, ThePresentersOwnInputTakesControlBackUntilTwoSecondsOfQuiet) {
    controlledByPat();
    EXPECT_TRUE(clickThrough);
    // Motion alone must be persistent to count: twenty reports do nothing and the twenty-first
    // takes control back. A key, used further down, counts with a single report.
    for (int i = 0; i < 20; ++i) input->playLocalInput(LocalInput::Motion);
    EXPECT_TRUE(sdk().empty());  // one report of motion in 21
    // Gives the director a held button, so there is something to release when the presenter takes
    // over.
    mouse(1, 0, 5, 5);
    input->playLocalInput(LocalInput::Motion);
    EXPECT_EQ(sdk(), (std::vector<std::string>{"presenterTakeControl 21"}));
    // What the director held is let go, and the presenter's own windows take clicks.
    EXPECT_EQ(input->injections.back(), (TestRemoteInput::Injection{Kind::Button, 0, 0, 1, false, 0}));
    EXPECT_FALSE(clickThrough);
    // Until control is given back, the director's input is dropped although the mode has not
    // ended.
    input->injections.clear();
    mouse(1, 0, 5, 5);
    key("a", 0, true, 0);
    EXPECT_TRUE(input->injections.empty());

    struct Step {
        uint64_t at;  // ms after the presenter's first input
        bool ownInput;
        std::vector<std::string> sdk;
    };
    const uint64_t t0 = now;
    // The key at 1500 restarts the quiet period, so control returns at 1500 + 2000 = 3500 and not
    // at 2000. At 3499 only 1999 ms have been quiet. The release is sent once, so the beat at 4000
    // adds nothing.
    const Step steps[] = {{500, false, {}},  {1500, true, {}},  // control stays with the presenter
                          {3000, false, {}}, {3499, false, {}}, {3500, false, {"presenterReleaseControl 21"}},
                          {4000, false, {}}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        now = t0 + s.at;
        if (s.ownInput) input->playLocalInput(LocalInput::Key);
        // The clock and any local input have to be in place before the beat, because the step
        // compares the time with the last activity.
        tick();
        EXPECT_EQ(sdk(), s.sdk);
    }
    EXPECT_TRUE(clickThrough);
    mouse(1, 0, 5, 5);
    EXPECT_FALSE(input->injections.empty());

    // A presenter sharing our own windows keeps them clickable.
    status(kPat, 4);
    selfShared = true;
    controlledByPat();
    EXPECT_FALSE(clickThrough);
}

// A key or button left down on the desktop after control ends would stay stuck for the presenter,
// so each way of ending has to release them. Every row takes control afresh, which also shows that
// a new grant works after the previous end.
TEST_F(DirectorControllerTest, WhatTheDirectorHoldsIsLetGoWhenControlEnds) {
    using I = TestRemoteInput::Injection;
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"control ended", [&] { status(kPat, 4); }},
        {"the director left", [&] { attendees->participantLeft(SessionId(kPat)); }},
        {"presenting stopped", [&] { deliver([](auto& d) { d.screenSharingPresentingStopped(); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controlledByPat();
        key("", 56, true, 0x1);  // Shift held
        key("x", 7, true, 0x1);
        mouse(1, 1, 0, 0);
        input->injections.clear();
        c.end();
        EXPECT_EQ(director->getState().mode, Mode::None);
        std::vector<I> released = input->injections;
        // The order of the releases is not part of the contract, so they are sorted by code:
        // button 3, then 'x', then Shift. Shift arrived both as a key and as a modifier bit and is
        // still released only once.
        std::sort(released.begin(), released.end(), [](const I& a, const I& b) { return a.code < b.code; });
        EXPECT_EQ(released, (std::vector<I>{{Kind::Button, 0, 0, 3, false},
                                            {Kind::Key, 0, 0, 'x', false},
                                            {Kind::Key, 0, 0, XK_Shift_L, false}}));
        // Nothing comes of input that still arrives.
        input->injections.clear();
        key("y", 16, true, 0);
        EXPECT_TRUE(input->injections.empty());
    }
}

TEST_F(DirectorControllerTest, TheDirectorLeaving) {
    controlledByPat();
    // Another attendee leaving must not end Pat's control.
    attendees->participantLeft(SessionId(kSam));
    EXPECT_EQ(director->getState().mode, Mode::Dependant);
    attendees->participantLeft(SessionId(kPat));
    EXPECT_EQ(director->getState().mode, Mode::None);
    EXPECT_EQ(stateEvents, 1);
    EXPECT_FALSE(input->watching());

    // A director who did not control this machine only leaves its id behind.
    deliver([](auto& d) { d.screenSharingDirectorPromote(SessionId(), SessionId(kSam)); });
    ASSERT_EQ(director->getDirectorId(), SessionId(kSam));
    stateEvents = 0;
    attendees->participantLeft(SessionId(kSam));
    // The id is cleared so that it does not name someone who has left, but the mode was None all
    // along and no state change is fired.
    EXPECT_EQ(director->getDirectorId(), SessionId());
    EXPECT_EQ(stateEvents, 0);
}

TEST_F(DirectorControllerTest, TheClipboardIsExchangedAsPlainTextWhileControlLasts) {
    int type = -1;
    std::vector<unsigned char> data, extra;
    const auto bytes = [](const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); };
    // Copied before control begins: neither reading nor writing works then, so the text stays on
    // this computer until Pat is given control.
    clipboard->copyElsewhere("secret");
    tick();
    director->getClipboard(type, data, extra);
    EXPECT_EQ(type, 0);
    EXPECT_TRUE(data.empty());
    director->setClipboard(1, bytes("from nobody"), {});
    EXPECT_TRUE(clipboard->writes().empty());

    controlledByPat();
    // The poll's first beat within control. The text copied earlier can now be fetched by the
    // director, but no SDK call announces it, as the empty sdk() further down confirms.
    tick();
    director->getClipboard(type, data, extra);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(data, bytes("secret"));
    EXPECT_EQ(extra, bytes("NSStringPboardType"));

    cvn::testing::LogCapture capture;
    struct Case {
        const char* contentType;
        bool written;
    };
    const Case cases[] = {{"", true},
                          {"NSStringPboardType", true},
                          {"public.utf8-plain-text", true},
                          {"UTF8_STRING", true},
                          {"public.png", false},
                          {"text/html", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        // The count is taken for each row, so a refused format shows as no write at all and not as
        // a write of something else.
        const size_t before = clipboard->writes().size();
        director->setClipboard(1, bytes("peer text"), bytes(c.contentType));
        EXPECT_EQ(clipboard->writes().size(), before + (c.written ? 1 : 0));
        // Lets the poll see the change just written. It has to recognise it as the peer's own, or
        // the text would be announced back to the director it came from.
        tick();
    }
    EXPECT_TRUE(capture.contains(Log::WRN, "not plain text"));
    // The peer's writes are not sent back; a copy made here goes to the director.
    feature.directorId = SessionId(kPat);
    EXPECT_TRUE(sdk().empty());
    clipboard->copyElsewhere("local copy");
    tick();
    EXPECT_EQ(sdk(), (std::vector<std::string>{"directorClipboardData 21"}));
    // A second beat without a new copy reports nothing: one copy is announced once.
    tick();
    EXPECT_TRUE(sdk().empty());

    // Once control ends, a copy is never reported, then or later.
    status(kPat, 4);
    // Copied with control ended. The next session must not treat it as a new copy when its poll
    // starts.
    clipboard->copyElsewhere("after");
    tick();
    controlledByPat();
    tick();
    EXPECT_TRUE(sdk().empty());
}

TEST_F(DirectorControllerTest, TheDirectorsViewInputIsSentToThePresenter) {
    // Input is addressed to the feature's presenter, which is why the recorded calls name 21.
    feature.presenterId = SessionId(kPat);
    director->sendMouseEvent(DirectorController::MouseEvent::Pressed, 1, 2, 30, 40, 0x1);
    director->sendWheelEvent(1, -1, 0);
    director->sendKeyEvent("c", 'C', true, false, 0x2 | 0x10);
    director->sendKeyEvent("", 256, false, false, 0);
    // The kit's key codes are converted on the way out: 'C' becomes 8 and 256, Escape, becomes 53.
    // Modifiers are passed on as they are, so 0x2 | 0x10 is recorded as 18.
    EXPECT_EQ(sdk(), (std::vector<std::string>{
                         "directorMouseData 21 1 1 2 30 40 1", "directorScrollWheelData 21 1 -1 0",
                         "directorKeyboardData 21 \"c\" 8 down 18", "directorKeyboardData 21 \"\" 53 up 0"}));
}

TEST(DirectorEventsMapHelperTest, ModifiersAndKeyCodes) {
    struct Mods {
        unsigned bits;
        int key;
        uint32_t flags;
    };
    // Key code 0 is the A key, so "no key" has to be -1. The shortcut bit replaces all the other
    // modifiers by Control for keys such as C and A; for B it has no effect and Shift remains, and
    // without a key it adds nothing.
    const Mods mods[] = {
        {0x1, -1, DirectorEventsMapHelper::kShift},
        {0x2 | 0x8, -1, DirectorEventsMapHelper::kControl | DirectorEventsMapHelper::kOption},
        {0x4, 5, DirectorEventsMapHelper::kCommand},
        {0x10 | 0x4 | 0x1, 8, DirectorEventsMapHelper::kControl},  // C: Control alone
        {0x10 | 0x2, 0, DirectorEventsMapHelper::kControl},        // A
        {0x10 | 0x1, 11, DirectorEventsMapHelper::kShift},         // B: the bit is ignored
        {0x10, -1, 0},
    };
    for (const auto& m : mods) {
        SCOPED_TRACE(std::to_string(m.bits) + "/" + std::to_string(m.key));
        EXPECT_EQ(DirectorEventsMapHelper::getPlatformModifiers(m.bits, m.key), m.flags);
    }
    struct Key {
        int kit;
        int travelling;
        uint32_t keysym;
    };
    // Each row goes through both conversions, kit code to travelling code to symbol. Upper and
    // lower case letters share a code and come out as the lower-case symbol, so 'c' gives 8 and
    // then XK_c. An unknown key gives -1, which the second step turns into 0.
    const Key keys[] = {{'A', 0, XK_a},          {'c', 8, XK_c},       {'1', 18, XK_1},
                        {' ', 49, XK_space},     {256, 53, XK_Escape}, {257, 36, XK_Return},
                        {259, 51, XK_BackSpace}, {262, 124, XK_Right}, {290, 122, XK_F1},
                        {343, 55, XK_Super_L},   {999, -1, 0}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.kit);
        EXPECT_EQ(DirectorEventsMapHelper::getUniversalKeyCode(k.kit, 0), k.travelling);
        EXPECT_EQ(DirectorEventsMapHelper::getPlatformKeyCode(k.travelling), k.keysym);
    }
}

}  // namespace
