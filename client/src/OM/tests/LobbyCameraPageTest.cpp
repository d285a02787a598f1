// The lobby's camera page in the lobby window under a private X server, over the real meeting, lobby, camera and
// stream objects: the program's cameras controller over two listed cameras, the self view's stream as the engine
// would feed it, and a lobby that starts and stops its camera request as the lobby controller does.
#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Settings/VideoDevices.h"
#include "Streams/IStreamsController.h"
#include "UI/UIHost.h"
#include "Video/Devices/VideoCapture.h"
#include "Video/Devices/VideoDevicesController.h"
#include "async/TaskList.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "WebKitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {
// The array has no bound here, so its length comes in a second symbol; the fixture's constructor
// takes the two together.
extern const unsigned char settingsWindowPages[];
extern const size_t settingsWindowPages_size;
}  // namespace cvn::testing

namespace lobby_camera_page_test {

using namespace cvn::testing;
using sciter::value;

// The ids are what the rest of the test compares: the action "chose-b" looks for "cam-b" in the
// controller's state, so an id changed here must change there too.
class TwoCameras final : public Devices::DevicesMonitor {
public:
    std::vector<vz::ViE::Device> getVideoDevices() const override {
        return {vz::ViE::Device("cam-a", "Camera A"), vz::ViE::Device("cam-b", "Camera B")};
    }
};

// The self view: while the engine captures, a picture of one green goes to the bound page elements every 40 ms,
// from a thread of its own.
class GreenSelfView final : public Streams::Stream {
public:
    // The base is given stream id 256, the same number SelfViewOnly answers to. The thread starts
    // in the body, when all members have been built, because run() uses them at once.
    explicit GreenSelfView(FakeVideoFeature& feature) : Stream(256, nullptr), m_feature(feature) {
        m_thread = std::thread([this] { run(); });
    }
    ~GreenSelfView() override {
        // Stop first, then join: the thread reads the members and m_feature until run() returns,
        // and a std::thread destroyed while joinable ends the process. The wait is about one 40 ms
        // sleep at most, plus a frame being delivered.
        m_stop = true;
        m_thread.join();
    }
    void addDestination(Streams::RenderDestination* d) override {
        // run() holds this lock while it draws, so once removeDestination() has returned no frame
        // is on its way to that element and it may be destroyed. The mutex is not recursive: a
        // destination must not add or remove itself from within render_frame(). Adding one twice
        // keeps a single entry.
        std::lock_guard<std::mutex> guard(m_lock);
        m_destinations.insert(d);
    }
    void removeDestination(Streams::RenderDestination* d) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_destinations.erase(d);
    }

private:
    // Capturing: the engine's last capture call started it.
    bool capturing() {
        // The feature's call log is read backwards and the first start or stop met decides: after
        // start, stop, start the answer is true, and an empty log gives false. This lock is
        // released on return, before run() takes m_lock, so the two are not held together by this
        // thread.
        std::lock_guard<std::mutex> guard(m_feature.lock);
        for (auto call = m_feature.calls.rbegin(); call != m_feature.calls.rend(); ++call) {
            if (call->rfind("startVideoCapturing ", 0) == 0) return true;
            if (call->rfind("stopVideoCapturing", 0) == 0) return false;
        }
        return false;
    }
    void run() {
        // One picture of 320 x 180 x 4 = 230400 bytes, filled once and sent again for each frame.
        std::vector<uint8_t> argb(size_t(320) * 180 * 4);
        // Blue 60, green 170 and red 20 read back from a screenshot as Rgb {20, 170, 60}, the
        // colour the look "live" waits for; change the two together.
        for (size_t i = 0; i < argb.size(); i += 4) {
            // B, G, R, A.
            argb[i] = 60;
            argb[i + 1] = 170;
            argb[i + 2] = 20;
            argb[i + 3] = 255;
        }
        // Bounded far beyond the test's own bounds.
        for (uint32_t n = 1; !m_stop && n < 20000; ++n) {
            // 19999 rounds of 40 ms make about 800 seconds, against the 180 the test waits for its
            // page. Rounds without a capture count too.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            if (!capturing()) continue;
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto* d : m_destinations)
                if (d->is_alive()) d->render_frame(320, 180, argb.data(), uint32_t(argb.size()));
        }
    }

    // Held by reference and read from the thread, so the feature must outlive this stream.
    FakeVideoFeature& m_feature;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::set<Streams::RenderDestination*> m_destinations;  // Guarded by m_lock.
    std::thread m_thread;
};

// A streams controller with one stream: id 256 leads to the self view, while registrations for
// another id are dropped and getStream() gives null for it.
class SelfViewOnly final : public Streams::IStreamsController {
public:
    explicit SelfViewOnly(FakeVideoFeature& feature) : selfView(std::make_shared<GreenSelfView>(feature)) {}
    void registerDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id == 256) selfView->addDestination(d);
    }
    void unregisterDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id == 256) selfView->removeDestination(d);
    }
    // Nothing to start or stop here: the self view's thread runs from its construction and follows
    // the engine's capture calls by itself.
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override { return id == 256 ? selfView : nullptr; }
    std::shared_ptr<GreenSelfView> selfView;
};

// The lobby on its camera page: "toggleCapture" starts or stops its camera request, and a refused start shows in
// its record's errors, as the lobby controller keeps them.
class CameraLobby final : public Meeting::ILobbyController, public Video::VideoCapture {
public:
    explicit CameraLobby(std::function<std::shared_ptr<Video::VideoDevicesController>()> devices)
        : VideoCapture(std::move(devices)) {}
    bool isShown() const override { return true; }
    boost::signals2::connection connectVisibility(std::function<void(bool)> slot) override {
        return visibility.connect(std::move(slot));
    }
    // The record is built anew at each call with the capture errors read at that moment, so a
    // refused start shows the next time the page asks. The fixed panel id keeps the lobby on its
    // camera page.
    value scriptState() const override {
        value v = value::make_map();
        v.set_item("panelId", value("choose-video-options"));
        v.set_item("shown", value(true));
        v.set_item("audioOption", value("voip"));
        v.set_item("noAudioInProgress", value(false));
        v.set_item("voipInProgress", value(false));
        value errors = value::make_map();
        errors.set_item("capture_unknown", value(VideoCapture::errors().captureUnknown));
        errors.set_item("capture_already_used", value(VideoCapture::errors().captureAlreadyUsed));
        v.set_item("videoErrors", errors);
        v.set_item("name", value("Ada Lovelace"));
        return v;
    }
    void toggleCapture() override {
        // Noted before anything is started or stopped, because isCaptureStarted() is what tells
        // the two apart and the calls below are there to change it.
        toggles.push_back(isCaptureStarted() ? "stop" : "start");
        initializeCapture();
        if (isCaptureStarted())
            stopCapture();
        else
            startCapture();
        changed();
    }
    // Kept in the same list as the camera's toggles, so a join the page should not have asked for
    // breaks the comparison with start, stop, start at the end of the test.
    void continueWithVoIP() override { toggles.push_back("join"); }

    // The event carries no data: whoever hears it has to read scriptState() for the news.
    static void changed() { fireInPages("meeting-lobby-change", sciter::value()); }

    std::vector<std::string> toggles;
    boost::signals2::signal<void(bool)> visibility;

protected:
    // The refusal reaches the lobby outside toggleCapture(), whose own changed() has gone out by
    // then, so the page needs an event of its own to show the error.
    void handleCaptureStartFailed() override { changed(); }
};

// The link between the page's script and the test. The page writes down what it found with note()
// and has the test do something with act(). After it has noted "shot:<name>", shotTaken() tells it
// when the test has finished with that screenshot.
class CameraProbe : public sciter::om::asset<CameraProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // An unknown name answers false, just as an action that is not yet satisfied does, so a
    // misspelt action looks to the page like one that never comes true.
    bool act(std::string name) {
        auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Built at the first call and shared by all probes. Script sees just the three methods
        // listed; has() is for the C++ side.
        static passport_def def("CameraProbe",
                                {method<&CameraProbe::note>("note"), method<&CameraProbe::act>("act"),
                                 method<&CameraProbe::shotTaken>("shotTaken")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
};

// The object the page finds under the global name "ScriptOM". It offers the real meeting and video
// device objects next to the test's probe, and its hasset members keep them alive for as long as
// the root lives.
class CameraRoot : public sciter::om::asset<CameraRoot> {
public:
    CameraRoot(std::shared_ptr<Meeting::IMeetingController> meetings,
               std::shared_ptr<Video::VideoDevicesController> devices)
        : probe(new CameraProbe()),
          meeting(new OM::Meeting(std::move(meetings))),
          videoDevices(new OM::VideoDevices(std::move(devices))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    value get_videoDevices() { return value::wrap_asset(videoDevices.ptr()); }
    std::string get_appName() { return "Corvana"; }
    std::string get_appTag() { return "plenaro"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&CameraRoot::get_probe>("probe"), ro_property<&CameraRoot::get_meeting>("meeting"),
             ro_property<&CameraRoot::get_videoDevices>("videoDevices"),
             ro_property<&CameraRoot::get_appName>("appName"), ro_property<&CameraRoot::get_appTag>("appTag")});
        return def.get();
    }
    sciter::om::hasset<CameraProbe> probe;
    sciter::om::hasset<OM::Meeting> meeting;
    sciter::om::hasset<OM::VideoDevices> videoDevices;
};

class LobbyCameraPageTest : public WebKitFixture {
protected:
    LobbyCameraPageTest() : WebKitFixture(settingsWindowPages, settingsWindowPages_size) {}
    static std::string notes(const CameraProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }
};

TEST_F(LobbyCameraPageTest, TheLobbysCameraPageShowsTheSelfViewAndItsCameraMenu) {
    CallLog log;
    auto meetings = std::make_shared<FakeMeetingController>(log);
    Application::App::Environment appEnv;
    appEnv.meeting = [m = meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
    Application::installApp(std::make_unique<Application::App>(std::move(appEnv)));
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, std::make_shared<PagesUIHost>(&fireInPages));

    Meeting::MeetingEvents events;
    FakeVideoFeature feature;
    Video::VideoDevicesController::Environment env;
    // The controller gets the address of a local object, so devices->stop() must run while the
    // feature still exists; the undo below sees to that, being declared later and so destroyed
    // earlier.
    env.video = [&feature]() -> rz::meeting::MeetingVideoFeature* { return &feature; };
    env.monitor = [] { return std::static_pointer_cast<Devices::DevicesMonitor>(std::make_shared<TwoCameras>()); };
    env.translate = [](const std::string& text) { return text; };
    env.listenVideo = events.video.listening();
    auto devices = std::make_shared<Video::VideoDevicesController>(env);
    devices->start();
    auto streams = std::make_shared<SelfViewOnly>(feature);
    Streams::setStreams(streams);
    // The scheduler's beat, which confirms a camera's start.
    const auto beat = loop->addRepeatingTimer(std::chrono::milliseconds(100), [] {
        if (async::active_tasks() != 0) async::heartbit();
    });

    auto conference = std::make_shared<FakeConference>(log);
    auto lobby = std::make_shared<CameraLobby>([devices] { return devices; });
    meetings->conference = conference;
    meetings->lobby = lobby;
    meetings->state = Meeting::InMeeting;
    meetings->controllerState.lobbyShown = true;
    // Undone however the test ends, after the window and the page's objects below have gone.
    const std::shared_ptr<void> undo(nullptr, [&](void*) {
        loop->removeTimer(beat);
        lobby->cleanupCapture();
        Streams::setStreams(nullptr);
        streams.reset();
        devices->stop();
        async::force_clear();
        registry.restore();
        Application::resetForTesting();
    });

    sciter::om::hasset<CameraRoot> root(new CameraRoot(meetings, devices));
    CameraProbe& probe = *root->probe;
    // The engine's refusal, given straight to the cameras controller as if the start had failed.
    probe.actions["refuse"] = [&] {
        devices->videoStartCaptureDeviceFailure(true);
        return true;
    };
    probe.actions["chose-b"] = [&] { return devices->getState().currentDeviceId == "cam-b"; };
    // Set before the window is made, so the page's script has its ScriptOM from its first line.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-lobby-camera.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // What each screenshot must show at a point of the preview box (from its top-left corner, in parts of its size,
    // and pixels inward): without a camera, the box's dark floor right into its corners, a rectangle like the
    // camera's picture and not an oval cut out of the page; with it, the camera's green picture in the middle.
    struct Look {
        double across;
        double down;
        int inset;
        Rgb colour;
    };
    const std::map<std::string, Look> looks = {{"camera-off", {0, 0, 2, {17, 20, 22}}},
                                               {"live", {0.5, 0.5, 0, {20, 170, 60}}}};
    // Kept outside the predicate, which runs many times, so each note is handled once.
    size_t handled = 0;
    std::vector<std::string> seenShots;
    std::string seen;
    const bool finished = runUntil(
        [&] {
            for (; handled < probe.notes.size(); ++handled) {
                const std::string& n = probe.notes[handled];
                if (n.rfind("shot:", 0) != 0) continue;
                const std::string name = n.substr(5);
                const auto boxes = reportedPageBoxes(probe.notes);
                const auto& b = boxes.at("preview");
                const auto look = looks.find(name);
                if (look == looks.end()) {
                    ADD_FAILURE() << "no look for the shot " << name;
                    // The page is let go on rather than left waiting until the 180 seconds are
                    // over; the name stays out of seenShots, so the order check fails as well.
                    probe.shots.push_back(name);
                    continue;
                }
                const Look& want = look->second;
                // For a preview at 100,50 of 400 x 225, "live" looks at 100 + 200 = 300 and 50 +
                // 112 = 162, its middle, and "camera-off" at 102,52, two pixels inside the corner.
                const int x = b[0] + int(want.across * b[2]) + want.inset;
                const int y = b[1] + int(want.down * b[3]) + want.inset;
                // A wait within the outer wait: the loop keeps turning, so the page can still
                // paint and the self view still deliver while screenshots are taken again.
                const bool painted = runUntil(
                    [&] {
                        const auto shot = kit->captureWindowForTesting(hwnd);
                        const Rgb c = pixelAt(shot, x, y);
                        seen =
                            name + ": " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
                        return near(c, want.colour);
                    },
                    kColourWaitSeconds);
                EXPECT_TRUE(painted) << seen << "\n" << notes(probe);
                seenShots.push_back(name);
                probe.shots.push_back(name);
            }
            return probe.has("done");
        },
        180);
    ASSERT_TRUE(finished) << notes(probe);
    EXPECT_EQ(seenShots, (std::vector<std::string>{"camera-off", "live"}));
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name : {"the lobby window has its fixed size, centred on the work area",
                             "the avatar and the name until the camera starts",
                             "Start video starts the camera and the preview shows its picture",
                             "the camera menu lists both cameras and a choice reaches the cameras controller",
                             "a refused camera shows the avatar again and holds the video button"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // The whole list is compared, so a press too many, or a press that did not arrive, fails too.
    EXPECT_EQ(lobby->toggles, (std::vector<std::string>{"start", "stop", "start"}));

    // The window closes before the global object is released, so no page script is left that could
    // reach for the root.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
}

}  // namespace lobby_camera_page_test
