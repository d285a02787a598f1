// The share-selection window under a private X server, over the real selection controller and its script object
// on the capture test backend with two monitors: the tiles a user sees, Continue enabled by a choice, and the
// chooser's list of the test windows.
#include "Meeting/ScreenSharing/Si2sController.h"
#include "OM/Meeting/Si2s.h"

#include "Si2sFixture.h"
#include "WebKitFixture.h"

#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace cvn::testing {
// A const at namespace scope has internal linkage by default, so extern is what makes these two
// names refer to one shared definition. The fixture's constructor passes the pair on as address
// and size.
extern const unsigned char si2sWindowPages[];
extern const size_t si2sWindowPages_size;
}  // namespace cvn::testing

namespace si2s_pages_test {

using namespace cvn::testing;
using Meeting::Si2sController;
using sciter::value;

// Carries messages both ways between page script and test. Script reaches note, shotTaken and act
// through the passport, while has() stays on the C++ side. The test reads the notes and fills in
// the actions.
class Si2sProbe : public sciter::om::asset<Si2sProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    // Runs the action stored under this name and returns its result. An unknown name returns
    // false, and because find() is used instead of operator[], asking for one does not add an
    // empty function that would throw when called.
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    // Matches a whole note, not a prefix: after note("ok:a b"), has("ok:a") is still false. The
    // texts in the tests must therefore equal the page's wording exactly.
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // The definition is static because get() hands out a pointer that is used after this
        // method returns. It is built on the first call and shared by every instance, so nothing
        // specific to one object may go into it.
        static passport_def def("Si2sProbe",
                                {method<&Si2sProbe::note>("note"), method<&Si2sProbe::shotTaken>("shotTaken"),
                                 method<&Si2sProbe::act>("act")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
};

// `meeting.screenSharing` as far as the window reads it: no preview wanted, no sound sharing, the selection.
class Sharing : public sciter::om::asset<Sharing> {
public:
    explicit Sharing(OM::Si2s::Lookup lookup) : si2s(new OM::Si2s(std::move(lookup))) {}
    // Builds a new map on each call, so a map the script already holds does not follow later
    // changes to previewWindowShown. The script has to call getState() again after a change event.
    value getState() {
        value v = value::make_map();
        v.set_item("previewEnabled", value(false));
        v.set_item("previewWindowShown", value(previewWindowShown));
        return v;
    }
    value get_si2s() { return value::wrap_asset(si2s.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Sharing", {method<&Sharing::getState>("getState")},
                                {ro_property<&Sharing::get_si2s>("si2s")});
        return def.get();
    }
    sciter::om::hasset<OM::Si2s> si2s;
    // Written directly by the test. Setting it notifies nobody, so the change event has to be
    // fired separately afterwards.
    bool previewWindowShown = false;
};

// `screen` as far as the main window's share windows read it.
class ScreenState : public sciter::om::asset<ScreenState> {
public:
    value getState() {
        value v = value::make_map();
        v.set_item("si2sWindowShown", value(si2sWindowShown));
        return v;
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("ScreenState", {method<&ScreenState::getState>("getState")}, {});
        return def.get();
    }
    bool si2sWindowShown = false;
};

// Passes the lookup down to Sharing and gives script the middle link of the path
// meeting.screenSharing.si2s.
class MeetingObject : public sciter::om::asset<MeetingObject> {
public:
    explicit MeetingObject(OM::Si2s::Lookup lookup) : sharing(new Sharing(std::move(lookup))) {}
    value get_screenSharing() { return value::wrap_asset(sharing.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("MeetingObject", {}, {ro_property<&MeetingObject::get_screenSharing>("screenSharing")});
        return def.get();
    }
    sciter::om::hasset<Sharing> sharing;
};

// The object registered as the global asset, from which script reaches everything else. Its
// getters wrap the same child objects each time, so a flag the test sets through root->screen is
// what script sees at its next getState().
class Si2sRoot : public sciter::om::asset<Si2sRoot> {
public:
    explicit Si2sRoot(OM::Si2s::Lookup lookup)
        : probe(new Si2sProbe()), meeting(new MeetingObject(std::move(lookup))), screen(new ScreenState()) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&Si2sRoot::get_probe>("probe"), ro_property<&Si2sRoot::get_meeting>("meeting"),
             ro_property<&Si2sRoot::get_screen>("screen")});
        return def.get();
    }
    sciter::om::hasset<Si2sProbe> probe;
    sciter::om::hasset<MeetingObject> meeting;
    sciter::om::hasset<ScreenState> screen;
};

// Posts the event instead of raising it inside the caller, so code that changes state finishes
// before listeners run. The lambda copies the pointer and not the text, so name must still be
// valid when the task runs; the callers here pass string literals.
void fireEvent(const char16_t* name) {
    post_to_main_thread([name] {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = name;
        SciterFireEvent(&evt, true, nullptr);
    });
}

class Si2sPagesTest : public WebKitFixture {
protected:
    Si2sPagesTest() : WebKitFixture(si2sWindowPages, si2sWindowPages_size) {}

    void SetUp() override {
        WebKitFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so the failure has to be
        // checked here before building on a half-made environment.
        if (HasFatalFailure()) return;
        // Installed before the capture thread is created, so that the thread's capture can get
        // this scripted source instead of the real screen.
        VZDesktopCapture::setSourceFactoryForTesting([] {
            auto source = std::make_unique<cvn::screencapture::TestScreenSource>();
            // Rectangles are left, top, right, bottom. The monitors sit side by side and meet at x
            // = 1000, so a window's x position decides which one it belongs to.
            source->monitorList = {{"Left", {0, 0, 1000, 800}}, {"Right", {1000, 0, 2000, 800}}};
            const std::tuple<uint32_t, const char*, int32_t> windows[] = {
                {1, "Editor", 100}, {2, "Viewer", 1100}, {3, "Notes", 1300}};
            for (const auto& [id, title, x] : windows) {
                cvn::screencapture::TestScreenSource::Window w;
                // Each window is 300 by 300. Editor spans x 100 to 400 on Left; Viewer spans 1100
                // to 1400 and Notes 1300 to 1600, so both lie on Right and overlap by 100.
                w.info = {id, 100, "app", title, "/usr/bin/app", 0, {x, 10, x + 300, 310}, true};
                source->stack.push_back(w);
            }
            return source;
        });
        thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(thread);
        // Built on the thread's own capture object, so the module has to be let go before the
        // thread is destroyed.
        module = boost::make_shared<si2s_fixture::CaptureModule>(thread->capture());
        Si2sController::Services services;
        // Reads the member at the time of the call instead of keeping a copy, so the controller's
        // services do not hold the module alive by themselves.
        services.capture = [this] { return module; };
        controller = std::make_shared<Si2sController>(&owner, services);
        // The host's event for each change, after the script call that made it has returned.
        controller->stateChanged.connect([] { fireEvent(u"meeting-screensharing-si2s-change"); });
        // Runs after the listener is connected, so changes signalled by startup() and show() are
        // also posted to the pages.
        controller->startup();
        controller->show(Si2sController::State::Mode::Start, "");
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, hence the null checks. The
    // order reverses the setup: controller, module, global thread pointer, thread, factory. Each
    // goes before what it was built on, and the global pointer is cleared before the thread it
    // names is destroyed.
    void TearDown() override {
        if (controller) controller->shutdown();
        controller.reset();
        module.reset();
        if (thread) {
            VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
            VZDesktopCaptureThread::destroyInstance(thread);
        }
        VZDesktopCapture::setSourceFactoryForTesting({});
        WebKitFixture::TearDown();
    }

    static std::string notes(const Si2sProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    // A raw pointer whose lifetime runs from createInstance() to destroyInstance(). It stays null
    // if SetUp stops early, which is what TearDown tests for.
    VZDesktopCaptureThread* thread = nullptr;
    boost::shared_ptr<si2s_fixture::CaptureModule> module;
    // Declared before the controller, which is given its address, so it is also destroyed after
    // it. It records the requests it receives as strings such as "start 1".
    si2s_fixture::Owner owner;
    std::shared_ptr<Si2sController> controller;
};

TEST_F(Si2sPagesTest, SelectionWindowOffersBothMonitorsAndTheTestWindowsAndAChoiceEnablesContinue) {
    // The lookup returns the fixture's controller at each call, so script works on the same
    // controller that the test inspects at the end.
    sciter::om::hasset<Si2sRoot> root(new Si2sRoot([this] { return controller; }));
    Si2sProbe& probe = *root->probe;
    // Registered before the window is created, so the page's script finds its objects from the
    // moment it loads.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-si2s.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb blue{61, 143, 216};
    const Rgb grey{196, 203, 209};
    const Rgb edge{208, 213, 217};
    // Nothing chosen: Continue greyed, the tiles with their plain edge.
    expectColours(hwnd, probe, "nothing-chosen", {{"continue", grey}, {"tile-edge", edge}});
    // The second monitor chosen: its tile edged blue, Continue blue.
    expectColours(hwnd, probe, "monitor-chosen", {{"continue", blue}, {"tile-edge", blue}});
    // The chooser before a monitor is chosen: the grey placeholder of the preview.
    expectColours(hwnd, probe, "chooser", {{"preview", {230, 233, 236}}});

    // The page drives this scenario itself and notes "done" at the end. Waiting for that note
    // first means the checks below see the complete list.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    for (const auto& note : probe.notes) {
        // rfind with position 0 can match only at the start: "fail:x" gives 0, while "ok:x" gives
        // npos. This is a prefix test that does not scan the whole note.
        EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    }
    // The absence of "fail:" notes is not enough, since a check that never ran leaves no note at
    // all. Each expected "ok:" note is therefore required by name.
    for (const char* name : {"both monitors, the chooser and the whiteboard are offered; Continue waits for a choice",
                             "choosing the second monitor marks its tile and enables Continue",
                             "the chooser lists the test windows under their monitors",
                             "choosing a monitor in the chooser previews it and enables Continue"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // The last Continue asked the screen sharing to present the chosen monitor and closed the selection.
    EXPECT_TRUE(
        runUntil([&] { return std::find(owner.calls.begin(), owner.calls.end(), "start 1") != owner.calls.end(); }, 30))
        << ::testing::PrintToString(owner.calls);
    EXPECT_EQ(controller->getState().mode, Si2sController::State::Mode::None);
    // Indices count from zero, so 1 is the monitor named Right, the same one as in "start 1".
    EXPECT_EQ(module->selectedMonitorIdx(), 1u);

    // The test drops its window before the global asset is released. The root itself lives on
    // until its own handle leaves scope.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

class PreviewWindow : public sciter::window {
public:
    // Static because its address goes to the base constructor, which runs before any non-static
    // member of this class would be initialised.
    static constexpr SciterRect kFrame{0, 0, 320, 200};
    PreviewWindow() : sciter::window(SW_TITLEBAR | SW_CONTROLS, &kFrame) {
        bind();
        load_file(u"this://app/meeting/preview.htm");
    }
};

// The preview window's own page at the size the main window opens it: the grey placeholder inside a white margin
// until a monitor is chosen, then in its place the dark video surface of that monitor's live preview stream (its
// frames are the streams' to deliver), and the placeholder again once the monitor is let go.
TEST_F(Si2sPagesTest, PreviewWindowShowsThePlaceholderUntilAMonitorIsChosenThenThatMonitorsStream) {
    sciter::om::hasset<Si2sRoot> root(new Si2sRoot([this] { return controller; }));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PreviewWindow> window(new PreviewWindow());
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb white{255, 255, 255};
    const Rgb placeholder{230, 233, 236};
    const Rgb video{0, 0, 0};
    // Points of the window: a corner of the margin, the area above the placeholder's text, the area's centre.
    using Point = std::pair<int, int>;
    // In a 320 by 200 window, areaCorner lies 4 pixels from the right and bottom edges and must
    // stay white, which shows that the video stops short of the margin there. The centre is
    // sampled only while video is expected.
    const Point margin{3, 3}, upper{40, 30}, centre{160, 100}, areaCorner{316, 196};
    // Selects or releases the monitor with index 1 directly on the controller, without a click in
    // a page. The preview learns of it through the posted change event.
    const auto monitor = [this](bool on) {
        controller->selectShareObject({Si2sController::SharedObjectType::Monitor, 1, false}, on);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::pair<Point, Rgb>> expected;
        // The source of the page's video element; empty for none.
        std::string source;
    };
    // The steps build on each other: the third releases what the second selected, so they cannot
    // be reordered or run separately.
    const Step steps[] = {
        {"nothing chosen: the placeholder", [] {}, {{margin, white}, {upper, placeholder}}, ""},
        {"the second monitor chosen: its stream fills the area",
         [&] { monitor(true); },
         {{margin, white}, {upper, video}, {centre, video}, {areaCorner, white}},
         "351"},
        {"the monitor let go: the placeholder again",
         [&] { monitor(false); },
         {{margin, white}, {upper, placeholder}},
         ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        std::string seen;
        const bool shown = runUntil(
            [&] {
                // The page repaints some time after the controller changes, so each poll takes a
                // new capture. Clearing the text with it means a failure reports the last capture
                // only.
                const auto capture = kit->captureWindowForTesting(hwnd);
                seen.clear();
                bool all = true;
                for (const auto& [point, colour] : step.expected) {
                    const Rgb c = pixelAt(capture, point.first, point.second);
                    seen += std::to_string(point.first) + "," + std::to_string(point.second) + "=" +
                            std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " ";
                    // The loop does not stop at the first mismatch, so the failure text lists the
                    // colour at every sampled point.
                    all = all && near(c, colour);
                }
                return all;
            },
            kColourWaitSeconds);
        EXPECT_TRUE(shown) << seen;
        std::vector<std::string> sources;
        bool answered = false;
        // The answer arrives through a callback, so the flag is polled before the result is read.
        // Comparing with a one-element list also requires exactly one answer, and a missing video
        // element gives an empty string.
        kit->evaluateInWindowsForTesting(
            "(function(){var e=document.querySelector('.preview-area.video-stream');"
            "return e?e.getAttribute('src'):'';})()",
            [&](std::vector<std::string> texts) {
                sources = std::move(texts);
                answered = true;
            });
        ASSERT_TRUE(runUntil([&] { return answered; }, kColourWaitSeconds));
        EXPECT_EQ(sources, std::vector<std::string>{step.source});
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The main window opens the selection and preview windows as the screen and the screen sharing ask, and closes them.
TEST_F(Si2sPagesTest, MainWindowOpensAndClosesTheSelectionAndPreviewWindows) {
    sciter::om::hasset<Si2sRoot> root(new Si2sRoot([this] { return controller; }));
    Si2sProbe& probe = *root->probe;
    // These references name the same objects that script reads through the root, so a flag set
    // here shows up in the page's next getState().
    ScreenState& screen = *root->screen;
    Sharing& sharing = *root->meeting->sharing;
    // The comma operator finishes the assignment before fireEvent() is called, so the flag already
    // has its new value when the posted event reaches the page.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"si2s-shown", [&] { screen.si2sWindowShown = true, fireEvent(u"screen-si2s-change"); }},
        {"preview-shown", [&] { sharing.previewWindowShown = true, fireEvent(u"preview-window-change"); }},
        {"si2s-hidden", [&] { screen.si2sWindowShown = false, fireEvent(u"screen-si2s-change"); }},
        {"preview-hidden", [&] { sharing.previewWindowShown = false, fireEvent(u"preview-window-change"); }},
    };
    for (const auto& [name, step] : steps) {
        // The init-capture copies the function, so the stored action depends on neither the loop's
        // binding nor the array. Returning true lets script tell a step that ran from an unknown
        // name, for which act() returns false. The map is filled before the page loads and can ask
        // for a step.
        probe.actions[name] = [step = step] {
            step();
            return true;
        };
    }
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/checked-selection-windows.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    for (const auto& note : probe.notes) {
        EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    }
    // One note stands for the whole sequence of four steps, so the page's "fail:" notes above are
    // what tell which part went wrong.
    EXPECT_TRUE(probe.has("ok:each window opens and closes with its flag")) << notes(probe);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace si2s_pages_test
