// The whiteboard window under a private X server, as its presenter meets it: the real whiteboard controller and
// script object over the whiteboard engine's painter, the picture through the real render stream 500, a stroke drawn
// with the mouse through the X test extension, and the picture saved through the page's file dialog and read back.
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "OM/Meeting/Whiteboard.h"

#include "RunningStreams.h"
#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XHints.h"

#include "cvn_libviziano/WhiteBoard/Items.h"
#include "cvn_meetingclient_testing/NullMeetingSession.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {
extern const unsigned char whiteboardWindowPages[];
extern const size_t whiteboardWindowPages_size;
}  // namespace cvn::testing

namespace whiteboard_pages_test {

using namespace cvn::testing;
using Meeting::WhiteboardController;
using sciter::value;

class BoardProbe : public sciter::om::asset<BoardProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    // The value of the last note "<key>=...", or empty.
    std::string valueOf(const std::string& key) const {
        for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
            if (it->rfind(key + "=", 0) == 0) return it->substr(key.size() + 1);
        }
        return {};
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("BoardProbe",
                                {method<&BoardProbe::note>("note"), method<&BoardProbe::shotTaken>("shotTaken"),
                                 method<&BoardProbe::act>("act")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
};

// `screenSharing.shareWindows` with the state the test sets.
class ShareWindowsState : public sciter::om::asset<ShareWindowsState> {
public:
    value getState() {
        value v = value::make_map();
        v.set_item("shareWindowsShown", value(shareWindowsShown));
        v.set_item("whiteboardWindowShown", value(whiteboardWindowShown));
        value a = value::make_map();
        a.set_item("left", value(area[0]));
        a.set_item("top", value(area[1]));
        a.set_item("right", value(area[2]));
        a.set_item("bottom", value(area[3]));
        v.set_item("shareWindowsArea", a);
        return v;
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("ShareWindowsState", {method<&ShareWindowsState::getState>("getState")}, {});
        return def.get();
    }
    bool shareWindowsShown = false;
    bool whiteboardWindowShown = false;
    int area[4] = {0, 0, 0, 0};
};

// `meeting.screenSharing` as far as the whiteboard and share windows read it.
class Sharing : public sciter::om::asset<Sharing> {
public:
    explicit Sharing(OM::Whiteboard::Lookup lookup)
        : whiteboard(new OM::Whiteboard(std::move(lookup))), shareWindows(new ShareWindowsState()) {}
    value get_whiteboard() { return value::wrap_asset(whiteboard.ptr()); }
    value get_shareWindows() { return value::wrap_asset(shareWindows.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Sharing", {},
                                {ro_property<&Sharing::get_whiteboard>("whiteboard"),
                                 ro_property<&Sharing::get_shareWindows>("shareWindows")});
        return def.get();
    }
    sciter::om::hasset<OM::Whiteboard> whiteboard;
    sciter::om::hasset<ShareWindowsState> shareWindows;
};

// `meeting.video` as far as the whiteboard button reads it: the view mode, and what each `changeView` asked.
class VideoState : public sciter::om::asset<VideoState> {
public:
    value getState() {
        value v = value::make_map();
        v.set_item("mode", value(mode));
        v.set_item("before_compact_mode", value(beforeCompact));
        return v;
    }
    value changeView(value args) {
        const std::string asked = args.get_item("mode").is_string() ? args.get_item("mode").get_chars() : "?";
        if (onChange) onChange(asked);
        mode = asked;
        return {};
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "VideoState", {method<&VideoState::getState>("getState"), method<&VideoState::changeView>("changeView")},
            {});
        return def.get();
    }
    std::string mode = "compact";
    std::string beforeCompact = "gallery";
    std::function<void(const std::string&)> onChange;
};

class MeetingObject : public sciter::om::asset<MeetingObject> {
public:
    explicit MeetingObject(OM::Whiteboard::Lookup lookup)
        : sharing(new Sharing(std::move(lookup))), video(new VideoState()) {}
    value get_screenSharing() { return value::wrap_asset(sharing.ptr()); }
    value get_video() { return value::wrap_asset(video.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("MeetingObject", {},
                                {ro_property<&MeetingObject::get_screenSharing>("screenSharing"),
                                 ro_property<&MeetingObject::get_video>("video")});
        return def.get();
    }
    sciter::om::hasset<Sharing> sharing;
    sciter::om::hasset<VideoState> video;
};

class BoardRoot : public sciter::om::asset<BoardRoot> {
public:
    explicit BoardRoot(OM::Whiteboard::Lookup lookup)
        : probe(new BoardProbe()), meeting(new MeetingObject(std::move(lookup))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&BoardRoot::get_probe>("probe"), ro_property<&BoardRoot::get_meeting>("meeting")});
        return def.get();
    }
    sciter::om::hasset<BoardProbe> probe;
    sciter::om::hasset<MeetingObject> meeting;
};

// The session as the whiteboard's render stream reads it: active, with the recording feature and its painter.
class BoardSession final : public NullMeetingSession {
public:
    explicit BoardSession(rz::meeting::MeetingScreenSharingFeature& screen) : m_screen(screen) {}
    rz::meeting::MeetingScreenSharingFeature* screen() override { return &m_screen; }
    bool isActive() const override { return true; }

private:
    rz::meeting::MeetingScreenSharingFeature& m_screen;
};

// The share windows' snapshots as the whiteboard asks for them: counted, never answered.
class CountingProvider final : public Meeting::IWhiteboardSnapshotProvider {
public:
    int created = 0;

private:
    void createWhiteboardSnapshot() override { ++created; }
};

// The remote control the surface drives, recording what it sends.
class RecordingRemote final : public Meeting::RemoteControlInput {
public:
    bool directing() override { return on; }
    boost::signals2::connection connectChanged(std::function<void()> handler) override {
        return changed.connect(std::move(handler));
    }
    void sendMouseEvent(int32_t kind, int32_t button, int32_t clicks, int32_t x, int32_t y, int32_t m) override {
        sent.push_back("mouse " + std::to_string(kind) + " " + std::to_string(button) + " " + std::to_string(clicks) +
                       " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(m));
    }
    void sendWheelEvent(int32_t dx, int32_t dy, int32_t m) override {
        sent.push_back("wheel " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(m));
    }
    void sendKeyEvent(const std::string& text, int32_t code, bool down, bool, int32_t m) override {
        sent.push_back("key '" + text + "' " + std::to_string(code) + (down ? " down " : " up ") + std::to_string(m));
    }
    void set(bool directing) {
        on = directing;
        changed();
    }
    std::vector<std::string> take() { return std::exchange(sent, {}); }

    bool on = false;
    boost::signals2::signal<void()> changed;
    std::vector<std::string> sent;
};

// The real image provider under a name of the test's, so that the test holds the behaviour the page made.
class HeldProviderFactory final : public sciter::behavior_factory {
public:
    HeldProviderFactory() : sciter::behavior_factory("held-image-provider") {}
    sciter::event_handler* create(HELEMENT) override {
        made = new sciter::UIImageProvider();
        return made;
    }
    sciter::UIImageProvider* made = nullptr;
};

void fireEvent(std::u16string name) {
    post_to_main_thread([name] {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = name;
        SciterFireEvent(&evt, true, nullptr);
    });
}

struct Rgba {
    int r, g, b, a;
};

// One pixel of a decoded picture.
Rgba pixbufAt(GdkPixbuf* pixbuf, int x, int y) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* p =
        gdk_pixbuf_read_pixels(pixbuf) + size_t(y) * size_t(gdk_pixbuf_get_rowstride(pixbuf)) + size_t(x) * channels;
    return {p[0], p[1], p[2], channels == 4 ? p[3] : 255};
}

bool sameColour(const Rgb& a, const Rgba& b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

class WhiteboardPagesTest : public WebKitFixture {
protected:
    WhiteboardPagesTest() : WebKitFixture(whiteboardWindowPages, whiteboardWindowPages_size) {}

    void configure(cvn::uikit::WebKitKit::Options& options) override {
        // The user names a file in the save dialog.
        options.fileChooser = [this](void*, const cvn::uikit::WebKitKit::Options::FileRequest& rq,
                                     std::function<void(std::vector<std::string>)> answer) {
            fileRequests.push_back(rq.mode);
            answer({savedPath.string()});
        };
    }

    void SetUp() override {
        WebKitFixture::SetUp();
        if (HasFatalFailure()) return;
        savedPath = std::filesystem::path(::testing::TempDir()) / ("whiteboard-" + std::to_string(::getpid()) + ".png");
        std::filesystem::remove(savedPath);
        feature.presenter = true;
        session = boost::make_shared<BoardSession>(feature);
        cvn::testing::RunningStreams::Options streamsOptions;
        streamsOptions.session = [this] { return boost::shared_ptr<rz::meeting::MeetingSession>(session); };
        streamsOptions.events = &events;
        streams = std::make_unique<cvn::testing::RunningStreams>(std::move(streamsOptions));

        WhiteboardController::Services services;
        services.screen = [this] { return &feature; };
        services.isSelfHost = [this] { return selfHost; };
        services.selfId = [] { return rz::types::SessionId{130}; };
        services.ownerMode = [this] { return ownerMode; };
        services.trackInMeeting = [this](const std::string& action, const std::string& label, const std::string&) {
            log.record("track " + action + " " + label);
        };
        services.requestFileName = [] { fireEvent(u"request-file-name"); };
        services.whiteboardStream = [this](bool start) {
            if (const auto stream = streams->controller().getStream(cvn::testing::RunningStreams::kWhiteboard))
                start ? stream->start() : stream->stop();
        };
        services.events = &events;
        controller = std::make_shared<WhiteboardController>(services);
        controller->stateChanged.connect([] { fireEvent(u"meeting-screensharing-whiteboard-change"); });
        controller->startup({}, 0);
        Meeting::setWhiteboardBehaviourLookup([this] { return controller; });
    }

    void TearDown() override {
        Meeting::setWhiteboardBehaviourLookup({});
        if (controller) controller->shutdown();
        controller.reset();
        streams.reset();
        std::filesystem::remove(savedPath);
        WebKitFixture::TearDown();
    }

    // The first and the last size the page asked of the whiteboard, once it has.
    bool askedSize(int* width, int* height) const {
        for (const auto& call : log.calls()) {
            if (std::sscanf(call.c_str(), "setWhiteboardSize %d %d", width, height) == 2) return true;
        }
        return false;
    }
    bool lastAskedSize(int* width, int* height) const {
        const auto calls = log.calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (std::sscanf(it->c_str(), "setWhiteboardSize %d %d", width, height) == 2) return true;
        }
        return false;
    }

    static std::string notes(const BoardProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    std::filesystem::path savedPath;
    std::vector<std::string> fileRequests;
    CallLog log;
    RecordingScreenFeature feature{log};
    boost::shared_ptr<BoardSession> session;
    Meeting::MeetingEvents events;
    std::unique_ptr<cvn::testing::RunningStreams> streams;
    std::shared_ptr<WhiteboardController> controller;
    int32_t ownerMode = WhiteboardController::kPresentingWhiteboard;
    bool selfHost = true;
};

// X keysyms of the keys the tests type.
constexpr unsigned long kXControlL = 0xffe3, kXEscape = 0xff1b, kXa = 0x61, kXc = 0x63;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The surface in a real page under real pointer and key input: the picture's fit and the pointer's mapping, remote
// control's buttons, wheel and keys, a chosen tool taking over, and the surface going during a press.
TEST_F(WhiteboardPagesTest, TheSurfaceTakesRealPointerAndKeysForToolsAndRemoteControl) {
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this] { return controller; }));
    BoardProbe& probe = *root->probe;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    auto remote = std::make_shared<RecordingRemote>();
    Meeting::setRemoteControlBehaviourLookup([remote] { return remote; });
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-whiteboard-input.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe.has("step:input"); }, 60)) << notes(probe);
    int bx = 0, by = 0, bw = 0, bh = 0;
    ASSERT_EQ(std::sscanf(probe.valueOf("board").c_str(), "%d,%d,%d,%d", &bx, &by, &bw, &bh), 4) << notes(probe);
    ASSERT_EQ(bw, 400);
    ASSERT_EQ(bh, 300);
    const auto place = xWindowPlace(xvfb.display(), kit->nativeWindowIdForTesting(hwnd));
    ASSERT_EQ(place.size(), 4u);
    const std::string& display = xvfb.display();
    const auto moveTo = [&](int x, int y) { return xMoveTo(display, place[0] + bx + x, place[1] + by + y); };
    const auto waitSent = [&](size_t n) { return runUntil([&] { return remote->sent.size() >= n; }, 20); };

    // Remote control with no tool: the surface has the focus, and a move tells the presenter the board point.
    remote->set(true);
    struct Point {
        int x, y;
        std::string board;  // empty: outside the picture
    };
    struct Row {
        uint32_t frameWidth, frameHeight;
        rz::types::Rect area;
        Point anchor;
        std::vector<Point> points;
    };
    const Row rows[] = {
        // 1600x900 in 400x300: the picture (0, 37, 400, 225) at 0.25.
        {1600,
         900,
         {0, 0, 1600, 900},
         {200, 150, "800,452"},
         {{200, 20, ""}, {0, 37, "0,0"}, {399, 261, "1596,896"}, {200, 263, ""}}},
        {1700, 940, {100, 40, 1600, 900}, {200, 150, "900,492"}, {{0, 37, "100,40"}}},
        // 1000x1000 in 400x300: the picture (50, 0, 300, 300) at 0.3.
        {1000, 1000, {0, 0, 1000, 1000}, {200, 150, "500,500"}, {{50, 0, "0,0"}, {49, 0, ""}, {349, 299, "996,996"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("area " + std::to_string(r.area.width) + "x" + std::to_string(r.area.height));
        streams->controller().areaChanged(500, r.frameWidth, r.frameHeight, r.area);
        for (const auto& p : r.points) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            remote->take();
            ASSERT_TRUE(moveTo(p.x, p.y));
            if (!p.board.empty()) {
                ASSERT_TRUE(waitSent(1));
                EXPECT_EQ(remote->sent.back(), "mouse 0 0 0 " + p.board + " 0");
                continue;
            }
            // Nothing for the point outside before the anchor's move.
            ASSERT_TRUE(moveTo(r.anchor.x, r.anchor.y));
            ASSERT_TRUE(waitSent(1));
            EXPECT_EQ(remote->take(), std::vector<std::string>{"mouse 0 0 0 " + r.anchor.board + " 0"});
        }
    }

    // Buttons and the wheel at the picture's middle (the first area again).
    streams->controller().areaChanged(500, 1600, 900, {0, 0, 1600, 900});
    ASSERT_TRUE(moveTo(200, 150));
    ASSERT_TRUE(waitSent(1));
    remote->take();
    const struct {
        const char* what;
        unsigned button;
        int clicks;
        std::vector<std::string> sent;
    } presses[] = {
        {"left", 1, 1, {"mouse 1 0 1 800,452 0", "mouse 2 0 1 800,452 0"}},
        {"right", 3, 1, {"mouse 1 1 1 800,452 0", "mouse 2 1 1 800,452 0"}},
        {"middle", 2, 1, {"mouse 1 2 1 800,452 0", "mouse 2 2 1 800,452 0"}},
        {"wheel up", 4, 1, {"wheel 0 1 0"}},
        {"wheel down", 5, 1, {"wheel 0 -1 0"}},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.what);
        ASSERT_TRUE(xClickButton(display, p.button));
        const auto notMoves = [&] {
            std::vector<std::string> out;
            for (const auto& e : remote->sent)
                if (e.rfind("mouse 0 ", 0) != 0) out.push_back(e);
            return out;
        };
        // A move where the pointer stands may come with the press.
        EXPECT_TRUE(runUntil([&] { return notMoves().size() >= p.sent.size(); }, 20));
        EXPECT_EQ(notMoves(), p.sent);
        remote->take();
    }
    // Two clicks at once are a double click.
    ASSERT_TRUE(xClickButton(display, 1));
    ASSERT_TRUE(xClickButton(display, 1));
    ASSERT_TRUE(runUntil([&] { return contains(remote->sent, "mouse 1 0 2 800,452 0"); }, 20))
        << ::testing::PrintToString(remote->sent);
    ASSERT_TRUE(runUntil([&] { return remote->sent.size() >= 5; }, 20));
    remote->take();

    // Keys: a control shortcut goes at once and its character never reaches the page; a plain letter goes with its
    // character, which the page hears too; Escape goes at once.
    const struct {
        const char* what;
        std::vector<unsigned long> keys;
        std::vector<std::string> last;
    } chords[] = {
        {"control C", {kXControlL, kXc}, {"key '' 67 down 18", "key '' 67 up 18"}},
        {"a", {kXa}, {"key 'a' 65 down 0", "key 'a' 65 up 0"}},
        {"escape", {kXEscape}, {"key '' 256 down 0", "key '' 256 up 0"}},
    };
    for (const auto& c : chords) {
        SCOPED_TRACE(c.what);
        remote->take();
        ASSERT_TRUE(xKeyChord(display, c.keys));
        ASSERT_TRUE(runUntil(
            [&] {
                const auto& sent = remote->sent;
                return sent.size() >= 2 && std::equal(c.last.begin(), c.last.end(), sent.end() - 2);
            },
            20))
            << ::testing::PrintToString(remote->sent);
    }
    EXPECT_TRUE(probe.has("page-key:a")) << notes(probe);
    EXPECT_FALSE(probe.has("page-key:c")) << notes(probe);
    EXPECT_FALSE(probe.has("page-key:Escape")) << notes(probe);

    // A chosen tool takes the pointer while the user directs: a stroke on the board, nothing to the presenter, and
    // keys reach the page.
    feature.painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 130, 1600, 900, 0xFFFFFFFF));
    controller->screenSharingRequestedPainterReady(feature.painter);
    controller->setTool(WhiteboardController::State::Tool::Pen);
    const auto inked = [&](int x, int y) {
        Utils::LockGuard lock(feature.painter->image.lock);
        const auto* row = reinterpret_cast<const uint32_t*>(feature.painter->image.pixels.row(y));
        return (row[x] & 0xFFFFFF) != 0xFFFFFF;
    };
    remote->take();
    ASSERT_TRUE(
        xDragAlong(display, {{place[0] + bx + 100, place[1] + by + 150}, {place[0] + bx + 300, place[1] + by + 150}}));
    EXPECT_TRUE(runUntil([&] { return inked(800, 452); }, 20)) << "the stroke's middle on the board";
    EXPECT_FALSE(inked(800, 600));
    ASSERT_TRUE(xKeyChord(display, {kXEscape}));
    EXPECT_TRUE(runUntil([&] { return probe.has("page-key:Escape"); }, 20)) << notes(probe);
    EXPECT_TRUE(remote->take().empty());

    // The surface goes during a press: the stroke ends there, and the surface that comes back starts none until
    // pressed again.
    ASSERT_TRUE(moveTo(100, 60));
    ASSERT_TRUE(xButton(display, 1, true));
    ASSERT_TRUE(moveTo(140, 60));
    ASSERT_TRUE(runUntil([&] { return inked(480, 92); }, 20)) << "the held stroke";
    probe.shots.push_back("input");
    ASSERT_TRUE(runUntil([&] { return probe.has("step:removed"); }, 30)) << notes(probe);
    ASSERT_TRUE(moveTo(180, 60));
    ASSERT_TRUE(xButton(display, 1, false));
    probe.shots.push_back("removed");
    ASSERT_TRUE(runUntil([&] { return probe.has("step:back"); }, 30)) << notes(probe);
    // The test plays stream 500's part: the new surface hears its area as the stream's next report.
    streams->controller().areaChanged(500, 1600, 900, {0, 0, 1600, 900});
    ASSERT_TRUE(moveTo(100, 250));
    ASSERT_TRUE(xButton(display, 1, true));
    ASSERT_TRUE(moveTo(220, 250));
    ASSERT_TRUE(moveTo(300, 250));
    ASSERT_TRUE(xButton(display, 1, false));
    EXPECT_TRUE(runUntil([&] { return inked(1040, 852); }, 20)) << "a new stroke on the surface that came back";
    EXPECT_FALSE(inked(640, 92)) << "no stroke after the surface went";
    probe.shots.push_back("back");
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 30)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;

    window = nullptr;
    Meeting::setRemoteControlBehaviourLookup({});
    SciterReleaseGlobalAsset(root.ptr());
}

// The whiteboard object from page script: outside a meeting, then in one with the presenter's painter.
TEST_F(WhiteboardPagesTest, TheWhiteboardObjectFromPageScript) {
    bool inMeeting = false;
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this, &inMeeting] { return inMeeting ? controller : nullptr; }));
    BoardProbe& probe = *root->probe;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    CountingProvider provider;
    controller->addWhiteboardSnapshotProvider(&provider);
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-whiteboard-object.htm"));
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe.has("step:outside"); }, 60)) << notes(probe);
    EXPECT_EQ(provider.created, 0);
    EXPECT_TRUE(log.calls().empty()) << ::testing::PrintToString(log.calls());

    inMeeting = true;
    feature.painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 130, 64, 48, 0xFFFFFFFF));
    controller->screenSharingRequestedPainterReady(feature.painter);
    const size_t before = log.calls().size();
    probe.shots.push_back("outside");
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 60)) << notes(probe);
    for (const char* ok :
         {"ok:outside a meeting every call gives undefined", "ok:in a meeting the state has the eight keys in order",
          "ok:tool names are exact", "ok:saving the tool twice then restoring leaves none",
          "ok:a colour is kept as given, and the toolbar stays closed for the presenter",
          "ok:sizes with a zero side are ignored", "ok:a snapshot is asked for and the call returns at once"})
        EXPECT_TRUE(probe.has(ok)) << ok << "\n" << notes(probe);
    // Only the size with both sides reached the whiteboard; the busy provider was asked once.
    auto calls = log.calls();
    calls.erase(calls.begin(), calls.begin() + long(before));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("setWhiteboardSize", 0) == 0; }),
              1)
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(contains(calls, "setWhiteboardSize 700 500")) << ::testing::PrintToString(calls);
    EXPECT_EQ(provider.created, 1);
    controller->removeWhiteboardSnapshotProvider(&provider);

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The image provider in a real page: an 800x600 element's snapshot is its picture as shown, 1,920,000 bytes, handed
// over once; the provider attached last answers, and once it goes the one before answers again.
TEST_F(WhiteboardPagesTest, ImageProvidersSnapshotTheirElementsLastAttachedFirst) {
    HeldProviderFactory held;
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this] { return controller; }));
    BoardProbe& probe = *root->probe;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-image-provider.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe.has("step:large"); }, 60)) << notes(probe);
    ASSERT_NE(held.made, nullptr);

    std::vector<Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot> got;
    const auto keep = [&got](Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot s) { got.push_back(s); };
    held.made->requestWhiteboardSnapshot(keep);
    held.made->requestWhiteboardSnapshot(keep);
    ASSERT_TRUE(runUntil([&] { return !got.empty(); }, 30));
    runUntil([] { return false; }, 1);
    ASSERT_EQ(got.size(), 1u) << "delivered once";
    EXPECT_EQ(got[0].width, 800u);
    EXPECT_EQ(got[0].height, 600u);
    EXPECT_EQ(got[0].size, 1'920'000u);
    ASSERT_NE(got[0].pixels, nullptr);
    for (const size_t at : {size_t(0), size_t(400 * 800 + 300), size_t(800 * 600 - 1)}) {
        const uint8_t* px = got[0].pixels + at * 4;
        EXPECT_TRUE(cvn::testing::near({px[2], px[1], px[0]}, {0x33, 0x66, 0xcc}))
            << at << ": " << int(px[2]) << "," << int(px[1]) << "," << int(px[0]);
    }
    std::free(got[0].pixels);

    // Through the whiteboard: the provider attached last answers, the one before it once that goes.
    const auto savedSize = [&]() -> std::string {
        std::filesystem::remove(savedPath);
        const int asked = int(fileRequests.size());
        controller->getWhiteboardSnapshot();
        if (!runUntil([&] { return int(fileRequests.size()) > asked; }, 30))
            return "none " + ::testing::PrintToString(log.lines({"[WhiteboardController]", "[uikit]"}));
        if (!runUntil([&] { return std::filesystem::exists(savedPath) && std::filesystem::file_size(savedPath) > 0; },
                      30))
            return "none";
        GdkPixbuf* decoded = gdk_pixbuf_new_from_file(savedPath.c_str(), nullptr);
        if (!decoded) return "undecodable";
        const Rgba c = pixbufAt(decoded, gdk_pixbuf_get_width(decoded) / 2, gdk_pixbuf_get_height(decoded) / 2);
        const std::string size = std::to_string(gdk_pixbuf_get_width(decoded)) + "x" +
                                 std::to_string(gdk_pixbuf_get_height(decoded)) + " " + (c.r > c.b ? "red" : "blue");
        g_object_unref(decoded);
        return size;
    };
    EXPECT_EQ(savedSize(), "800x600 blue");
    probe.shots.push_back("large");
    ASSERT_TRUE(runUntil([&] { return probe.has("step:small"); }, 30)) << notes(probe);
    EXPECT_EQ(savedSize(), "120x80 red");
    probe.shots.push_back("small");
    ASSERT_TRUE(runUntil([&] { return probe.has("step:small-gone"); }, 30)) << notes(probe);
    EXPECT_EQ(savedSize(), "800x600 blue");
    probe.shots.push_back("small-gone");
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 30)) << notes(probe);

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

TEST_F(WhiteboardPagesTest, PresenterDrawsWithTheMouseAndSavesWhatTheWindowShows) {
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this] { return controller; }));
    BoardProbe& probe = *root->probe;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-whiteboard.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The surface gives the whiteboard its size; the presenter's painter of that size arrives as the engine makes it.
    int width = 0, height = 0;
    ASSERT_TRUE(runUntil([&] { return askedSize(&width, &height); }, 60)) << notes(probe);
    ASSERT_GT(width, 200);
    ASSERT_GT(height, 100);
    feature.painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 130, width, height, 0xFFFFFFFF));
    controller->screenSharingRequestedPainterReady(feature.painter);
    ASSERT_TRUE(controller->getState().visible);

    const Rgb blue{61, 143, 216};
    const Rgb white{255, 255, 255};
    const Rgb pen{0x27, 0x73, 0xa7};
    // The pen chosen: its button blue, the mouse's not, the surface white.
    expectColours(hwnd, probe, "pen-chosen", {{"pen", blue}, {"mouse", {230, 233, 236}}, {"board", white}});
    ASSERT_EQ(controller->getState().tool, WhiteboardController::State::Tool::Pen);
    // The toolbar took its share of the window: the engine's picture follows the size the surface asked for last.
    ASSERT_TRUE(lastAskedSize(&width, &height));
    feature.painter->resize(width, height);

    // A stroke across the surface with the mouse, where the user sees it.
    int bx = 0, by = 0, bw = 0, bh = 0;
    ASSERT_EQ(std::sscanf(probe.valueOf("board").c_str(), "%d,%d,%d,%d", &bx, &by, &bw, &bh), 4) << notes(probe);
    const auto place = xWindowPlace(xvfb.display(), kit->nativeWindowIdForTesting(hwnd));
    ASSERT_EQ(place.size(), 4u);
    const int y = bh / 2;
    const int x0 = bw / 4, x1 = bw * 3 / 4;
    ASSERT_TRUE(
        xDragAlong(xvfb.display(), {{place[0] + bx + x0, place[1] + by + y}, {place[0] + bx + x1, place[1] + by + y}}));
    const auto shownAt = [&](int x, int yy) {
        const auto capture = kit->captureWindowForTesting(hwnd);
        return pixelAt(capture, bx + x, by + yy);
    };
    std::string seen;
    const bool drawn = runUntil(
        [&] {
            const Rgb c = shownAt((x0 + x1) / 2, y);
            seen = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
            return cvn::testing::near(c, pen);
        },
        30);
    EXPECT_TRUE(drawn) << "the stroke's middle shows " << seen << "\n" << ::testing::PrintToString(log.calls());
    EXPECT_TRUE(cvn::testing::near(shownAt(x0 / 2, y), white)) << "left of the stroke";
    EXPECT_TRUE(cvn::testing::near(shownAt((x0 + x1) / 2, y + 30), white)) << "below the stroke";
    const auto calls = log.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "track start_draw whiteboard"), calls.end());
    probe.shots.push_back("drawn");

    // Save: the page asks for a file and the whiteboard writes the surface as the window shows it.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 60)) << notes(probe);
    ASSERT_TRUE(
        runUntil([&] { return std::filesystem::exists(savedPath) && std::filesystem::file_size(savedPath) > 0; }, 60))
        << notes(probe);
    EXPECT_EQ(fileRequests, std::vector<std::string>{"save"});
    GError* error = nullptr;
    GdkPixbuf* decoded = gdk_pixbuf_new_from_file(savedPath.c_str(), &error);
    ASSERT_TRUE(decoded) << (error ? error->message : "");
    // The surface's box in whole pixels (the page noted it rounded).
    EXPECT_NEAR(gdk_pixbuf_get_width(decoded), bw, 1);
    EXPECT_NEAR(gdk_pixbuf_get_height(decoded), bh, 1);
    const struct {
        const char* what;
        int x, y;
    } points[] = {{"the stroke's middle", (x0 + x1) / 2, y},
                  {"left of the stroke", x0 / 2, y},
                  {"below the stroke", (x0 + x1) / 2, y + 30},
                  {"the corner", 2, 2}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        const Rgb shown = shownAt(p.x, p.y);
        const Rgba saved = pixbufAt(decoded, p.x, p.y);
        EXPECT_TRUE(sameColour(shown, saved)) << "shown " << shown.r << "," << shown.g << "," << shown.b << " saved "
                                              << saved.r << "," << saved.g << "," << saved.b;
        EXPECT_EQ(saved.a, 255);
    }
    g_object_unref(decoded);
    for (const auto& note : probe.notes) {
        EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The main window opens the whiteboard window and the drawing layer as the share windows' state asks, and closes
// them.
TEST_F(WhiteboardPagesTest, MainWindowOpensAndClosesTheDrawingLayerAndTheWhiteboardWindow) {
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this] { return controller; }));
    BoardProbe& probe = *root->probe;
    ShareWindowsState& state = *root->meeting->sharing->shareWindows;
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"whiteboard-shown", [&] { state.whiteboardWindowShown = true; }},
        {"whiteboard-hidden", [&] { state.whiteboardWindowShown = false; }},
        {"share-shown", [&] { state.shareWindowsShown = true; }},
        {"share-hidden", [&] { state.shareWindowsShown = false; }},
        {"both-shown", [&] { state.shareWindowsShown = state.whiteboardWindowShown = true; }},
        {"both-hidden", [&] { state.shareWindowsShown = state.whiteboardWindowShown = false; }},
    };
    for (const auto& [name, step] : steps) {
        probe.actions[name] = [step = step] {
            step();
            fireEvent(u"share-windows-change");
            return true;
        };
    }
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-share-windows.htm"));
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 120)) << notes(probe);
    for (const auto& note : probe.notes) {
        EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    }
    EXPECT_TRUE(probe.has("ok:each window opens and closes with its flag")) << notes(probe);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The drawing layer of a presented screen: its window lies on the shared area, shows nothing of its own until the
// presenter's painter is there, then the strokes drawn on it with the mouse where they were drawn.
TEST_F(WhiteboardPagesTest, ShareLayerCoversTheSharedAreaAndShowsTheStrokesDrawnOnIt) {
    ownerMode = WhiteboardController::kPresentingScreen;
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this] { return controller; }));
    BoardProbe& probe = *root->probe;
    ShareWindowsState& state = *root->meeting->sharing->shareWindows;
    const std::vector<int> area{200, 150, 600, 450};
    state.shareWindowsShown = true;
    std::copy(area.begin(), area.end(), state.area);
    const int width = area[2] - area[0];
    const int height = area[3] - area[1];
    // The presenter's painter over the screen: transparent but for the strokes.
    probe.actions["painter"] = [&] {
        feature.painter =
            RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 130, width, height, 0x00000000));
        controller->screenSharingRequestedPainterReady(feature.painter);
        controller->setTool(WhiteboardController::State::Tool::Pen);
        return true;
    };
    // The share windows give the saved pictures of a presented screen: the layer adds no picture of its own.
    CountingProvider captured;
    controller->addWhiteboardSnapshotProvider(&captured);
    // The layer shows the screen through itself, which takes a compositing desktop.
    std::string error;
    ASSERT_TRUE(xvfb.startCompositor(&error)) << error;
    ASSERT_TRUE(runUntil([] { return cvn::uikit::WebKitKit::desktopCompositesForTesting(); }, 60));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-share.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const unsigned long xid = kit->nativeWindowIdForTesting(hwnd);
    ASSERT_NE(xid, 0u);

    // Where the X server holds the window: on the area, its size.
    ASSERT_TRUE(runUntil([&] { return probe.has("shot:placed"); }, 60)) << notes(probe);
    const std::vector<int> place{area[0], area[1], width, height};
    EXPECT_TRUE(runUntil([&] { return xWindowPlace(xvfb.display(), xid) == place; }, 30))
        << ::testing::PrintToString(xWindowPlace(xvfb.display(), xid));
    const int y = height / 2;
    const Rgb before = pixelAt(kit->captureWindowForTesting(hwnd), width / 2, y);
    controller->getWhiteboardSnapshot();
    EXPECT_EQ(captured.created, 1) << "the picture asked of the share windows";
    probe.shots.push_back("placed");

    ASSERT_TRUE(runUntil([&] { return probe.has("shot:drawn"); }, 60)) << notes(probe);
    ASSERT_TRUE(controller->getState().visible);
    ASSERT_TRUE(xDragAlong(xvfb.display(), {{area[0] + 60, area[1] + y}, {area[0] + 340, area[1] + y}}));
    const Rgb pen{0x27, 0x73, 0xa7};
    Rgb middle{};
    EXPECT_TRUE(runUntil(
        [&] { return cvn::testing::near(middle = pixelAt(kit->captureWindowForTesting(hwnd), width / 2, y), pen); },
        30))
        << "the stroke's middle shows " << middle.r << "," << middle.g << "," << middle.b;
    const Rgb below = pixelAt(kit->captureWindowForTesting(hwnd), width / 2, y + 40);
    EXPECT_TRUE(cvn::testing::near(below, before)) << "below the stroke the layer shows what it showed before";
    const auto calls = log.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "track start_draw screenshare"), calls.end());
    probe.shots.push_back("drawn");

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 60)) << notes(probe);
    for (const auto& note : probe.notes) {
        EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    }
    EXPECT_TRUE(probe.has("ok:the layer shows no surface before the whiteboard is there")) << notes(probe);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    controller->removeWhiteboardSnapshotProvider(&captured);
}

// A watcher in compact view presses the meeting toolbar's whiteboard button: the view returns to the mode compact
// view replaced, then the drawing toolbar shows on the main screen-share slot; a second press hides it.
TEST_F(WhiteboardPagesTest, WatcherWhiteboardButtonLeavesCompactViewAndTogglesTheSlotToolbar) {
    ownerMode = WhiteboardController::kWatchingScreen;
    feature.presenter = false;
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this] { return controller; }));
    BoardProbe& probe = *root->probe;
    VideoState& video = *root->meeting->video;
    // What each change of view found: the toolbar must still be as it was.
    std::vector<std::string> views;
    video.onChange = [&](const std::string& mode) {
        views.push_back(mode + (controller->getState().toolbarVisible ? " toolbar" : " no-toolbar"));
    };
    feature.painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::RemotePainter(2, 131, 640, 360));
    controller->screenSharingRequestedPainterReady(feature.painter);
    ASSERT_TRUE(controller->getState().visible);
    ASSERT_FALSE(controller->getState().presenting);
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-whiteboard-button.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb bar{43, 48, 52};
    const Rgb pressed{81, 85, 89};
    const Rgb stage{27, 31, 34};  // the slot's own background
    const Rgb drawingBar{242, 244, 246};
    expectColours(hwnd, probe, "up", {{"button", bar}, {"band", stage}});
    probe.shots.push_back("up");
    expectColours(hwnd, probe, "toolbar-shown", {{"button", pressed}, {"band", drawingBar}, {"mouse", {61, 143, 216}}});
    EXPECT_TRUE(controller->getState().toolbarVisible);
    probe.shots.push_back("toolbar-shown");
    expectColours(hwnd, probe, "toolbar-hidden", {{"button", bar}, {"band", stage}});
    EXPECT_FALSE(controller->getState().toolbarVisible);
    probe.shots.push_back("toolbar-hidden");

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 60)) << notes(probe);
    for (const auto& note : probe.notes) {
        EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    }
    // Compact view was left once, before the toolbar showed; out of it the second press changes no view.
    EXPECT_EQ(views, std::vector<std::string>{"gallery no-toolbar"});
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// A watcher who is not a host, allowed to draw by the presenter: the drawing layer lies over the watched screen on the
// main slot, transparent; the pen picked on the slot's toolbar with the mouse, a stroke drawn across the screen shows
// in the watcher's colour and becomes the record the painter sends to the presenter; the layer goes with the
// whiteboard.
TEST_F(WhiteboardPagesTest, WatcherDrawsOnTheLayerOverTheWatchedScreen) {
    ownerMode = WhiteboardController::kWatchingScreen;
    feature.presenter = false;
    selfHost = false;
    sciter::om::hasset<BoardRoot> root(new BoardRoot([this] { return controller; }));
    BoardProbe& probe = *root->probe;
    RefObj::Ptr<WhiteBoard::RemotePainter> painter(new WhiteBoard::RemotePainter(2, 131, 640, 360));
    probe.actions["painter"] = [&] {
        feature.painter = painter;
        controller->screenSharingRequestedPainterReady(feature.painter);
        controller->screenSharingWhiteboardAllowed(true);
        return controller->getState().visible;
    };
    probe.actions["toolbar"] = [&] {
        controller->showToolbar(true);
        return controller->getState().toolbarVisible;
    };
    probe.actions["stopped"] = [&] {
        controller->screenSharingStreamStopped(rz::types::SessionId{131});
        return !controller->getState().visible;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-whiteboard-layer.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const Rgb stage{27, 31, 34};  // the slot's own background under a screen without frames
    expectColours(hwnd, probe, "no-layer", {{"middle", stage}, {"below", stage}});

    // The layer's box is the painter's board: a point of the layer is that point of the board.
    int lx = 0, ly = 0, lw = 0, lh = 0;
    ASSERT_TRUE(runUntil([&] { return !probe.valueOf("box:layer").empty(); }, 60)) << notes(probe);
    ASSERT_EQ(std::sscanf(probe.valueOf("box:layer").c_str(), "%d,%d,%d,%d", &lx, &ly, &lw, &lh), 4);
    ASSERT_GT(lw, 300);
    ASSERT_GT(lh, 200);
    painter->resize(lw, lh);

    // The pen, picked with the mouse on the slot's toolbar.
    const auto place = xWindowPlace(xvfb.display(), kit->nativeWindowIdForTesting(hwnd));
    ASSERT_EQ(place.size(), 4u);
    ASSERT_TRUE(runUntil([&] { return probe.has("pen-shown"); }, 60)) << notes(probe);
    int px = 0, py = 0, pw = 0, ph = 0;
    ASSERT_EQ(std::sscanf(probe.valueOf("box:pen").c_str(), "%d,%d,%d,%d", &px, &py, &pw, &ph), 4) << notes(probe);
    ASSERT_TRUE(xClickAt(xvfb.display(), place[0] + px + pw / 2, place[1] + py + ph / 2));
    ASSERT_TRUE(runUntil([&] { return probe.has("shot:pen"); }, 60)) << notes(probe);
    ASSERT_EQ(controller->getState().tool, WhiteboardController::State::Tool::Pen);
    const std::string colour = controller->getState().color;
    ASSERT_EQ(colour.size(), 7u);
    const auto hex = [&](int at) { return int(std::strtol(colour.substr(size_t(at), 2).c_str(), nullptr, 16)); };
    const Rgb pen{hex(1), hex(3), hex(5)};
    ASSERT_FALSE(cvn::testing::near(pen, stage));
    const auto shown = [&](int x, int y) { return pixelAt(kit->captureWindowForTesting(hwnd), lx + x, ly + y); };
    EXPECT_TRUE(cvn::testing::near(shown(lw / 2, lh / 2), stage)) << "the layer is transparent before a stroke";

    const int y = lh / 2;
    ASSERT_TRUE(xDragAlong(xvfb.display(), {{place[0] + lx + lw / 4, place[1] + ly + y},
                                            {place[0] + lx + lw * 3 / 4, place[1] + ly + y}}));
    // The watcher's strokes are a see-through overlay until the presenter takes them in: the stroke's middle shows
    // the painter's pixel there, in the watcher's colour, laid over the screen.
    uint32_t argb = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            Utils::LockGuard guard(painter->image.lock);
            argb = painter->image.pixels.row(y)[lw / 2];
            return (argb >> 24) != 0;
        },
        30))
        << ::testing::PrintToString(log.calls());
    EXPECT_EQ(argb & 0xFFFFFFu, uint32_t(std::strtoul(colour.c_str() + 1, nullptr, 16))) << "the stroke's colour";
    const int alpha = int(argb >> 24);
    const auto over = [&](int c, int s) { return (c * alpha + s * (255 - alpha)) / 255; };
    const Rgb expected{over(pen.r, stage.r), over(pen.g, stage.g), over(pen.b, stage.b)};
    ASSERT_FALSE(cvn::testing::near(expected, stage)) << "a stroke too faint to tell, alpha " << alpha;
    Rgb middle{};
    EXPECT_TRUE(runUntil([&] { return cvn::testing::near(middle = shown(lw / 2, y), expected); }, 30))
        << "the stroke's middle shows " << middle.r << "," << middle.g << "," << middle.b << ", the pen " << colour
        << " at alpha " << alpha << " over the screen is " << expected.r << "," << expected.g << "," << expected.b;
    EXPECT_TRUE(cvn::testing::near(shown(lw / 2, y + 40), stage)) << "below the stroke the screen shows through";
    EXPECT_TRUE(cvn::testing::near(shown(lw / 8, y), stage)) << "left of the stroke";
    const auto calls = log.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "track start_draw screenshare"), calls.end())
        << ::testing::PrintToString(calls);
    // What the painter has for the presenter: the stroke as a path record.
    WhiteBoard::ItemBuffer record;
    ASSERT_TRUE(painter->flushChangedItem(record));
    ASSERT_GE(record.length(), WhiteBoard::kItemHeaderSize);
    EXPECT_EQ(record.data()[0] | record.data()[1] << 8, int(WhiteBoard::kPath));
    probe.shots.push_back("pen");

    // Save, clicked on the slot's toolbar: the file is the watched screen with the stroke, as the window shows it,
    // and the pen is back once the dialog has answered.
    ASSERT_TRUE(runUntil([&] { return probe.has("save-shown"); }, 60)) << notes(probe);
    int sx = 0, sy = 0, sw = 0, sh = 0;
    ASSERT_EQ(std::sscanf(probe.valueOf("box:save").c_str(), "%d,%d,%d,%d", &sx, &sy, &sw, &sh), 4) << notes(probe);
    ASSERT_TRUE(xClickAt(xvfb.display(), place[0] + sx + sw / 2, place[1] + sy + sh / 2));
    ASSERT_TRUE(
        runUntil([&] { return std::filesystem::exists(savedPath) && std::filesystem::file_size(savedPath) > 0; }, 60))
        << ::testing::PrintToString(log.lines({"[WhiteboardController]", "[uikit]"})) << notes(probe);
    EXPECT_EQ(fileRequests, std::vector<std::string>{"save"});
    GError* error = nullptr;
    GdkPixbuf* decoded = gdk_pixbuf_new_from_file(savedPath.c_str(), &error);
    ASSERT_TRUE(decoded) << (error ? error->message : "");
    EXPECT_NEAR(gdk_pixbuf_get_width(decoded), lw, 1);
    EXPECT_NEAR(gdk_pixbuf_get_height(decoded), lh, 1);
    const Rgba strokeSaved = pixbufAt(decoded, lw / 2, y);
    const Rgba belowSaved = pixbufAt(decoded, lw / 2, y + 40);
    g_object_unref(decoded);
    EXPECT_TRUE(sameColour(expected, strokeSaved))
        << "the stroke saved as " << strokeSaved.r << "," << strokeSaved.g << "," << strokeSaved.b;
    EXPECT_TRUE(sameColour(stage, belowSaved))
        << "below the stroke saved as " << belowSaved.r << "," << belowSaved.g << "," << belowSaved.b;
    EXPECT_TRUE(runUntil([&] { return controller->getState().tool == WhiteboardController::State::Tool::Pen; }, 10));
    probe.shots.push_back("saved");

    // The whiteboard's stream ends: the layer and its stroke go, the screen shows again.
    expectColours(hwnd, probe, "gone", {{"middle", stage}, {"below", stage}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 60)) << notes(probe);
    for (const auto& note : probe.notes) {
        EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    }
    for (const char* ok : {"ok:without the whiteboard the screen has no drawing layer",
                           "ok:the layer lies on the watched screen's box", "ok:the pen chosen on the slot's toolbar",
                           "ok:the stroke's path is on the layer", "ok:the slot's toolbar offers Save"}) {
        EXPECT_TRUE(probe.has(ok)) << ok << "\n" << notes(probe);
    }
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace whiteboard_pages_test
