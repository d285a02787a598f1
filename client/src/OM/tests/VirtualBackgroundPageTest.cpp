// The background object from page script in WebKitGTK: the settings panel's calls reach the controller and its
// state reads back with its keys in their published order.
#include "WebKitFixture.h"

#include "OM/Settings/VirtualBackground.h"

#include "Composition/Composition.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/IVideoAddonController.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char virtualBackgroundPages[];
extern const size_t virtualBackgroundPages_size;
}  // namespace cvn::testing

namespace virtual_background_page_test {

using namespace cvn::testing;
using sciter::value;
namespace fs = std::filesystem;

// An installer that is already installed and idle, so no install step stands between the page and
// the effects. Its one trace is the count of cancels.
class PageInstaller final : public Video::IAddonInstaller {
public:
    bool isInstalled() override { return true; }
    bool isLoading() override { return false; }
    bool isLaunching() override { return false; }
    void cancel() override { ++cancels; }
    bool updateAddon(bool) override { return true; }
    int cancels = 0;
};

// Accepts each effect and keeps it as "type:path" in order of arrival, so that the test can
// compare the whole sequence. stopAddon raises the stopped signal before it returns.
class PageAddon final : public Video::IVideoAddonController {
public:
    bool isVisible() const override { return true; }
    bool isAllowed() const override { return true; }
    bool applyEffect(const Video::Effect& e) override {
        applied.push_back(std::to_string(e.type) + ":" + e.path);
        return true;
    }
    void stopAddon() override { m_signals.stopped(); }
    Video::VideoAddonSignals& signals() override { return m_signals; }
    std::vector<std::string> applied;

private:
    Video::VideoAddonSignals m_signals;
};

// The global object the page script sees, with the test's probe and the real background object as
// read-only properties. It holds a reference to both, so they live at least as long as the root.
class BackgroundRoot : public sciter::om::asset<BackgroundRoot> {
public:
    explicit BackgroundRoot(std::shared_ptr<Video::VirtualBackgroundController> controller)
        : probe(new Probe()), background(new OM::VirtualBackground(std::move(controller))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_background() { return value::wrap_asset(background.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Static because the caller gets a pointer into it, which must stay valid after the call.
        static passport_def def("ScriptOM", {},
                                {ro_property<&BackgroundRoot::get_probe>("probe"),
                                 ro_property<&BackgroundRoot::get_background>("virtualBackground")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<OM::VirtualBackground> background;
};

class VirtualBackgroundPageTest : public WebKitFixture {
protected:
    VirtualBackgroundPageTest() : WebKitFixture(virtualBackgroundPages, virtualBackgroundPages_size) {}
};

TEST_F(VirtualBackgroundPageTest, TheSettingsPanelsCallsReachTheControllerAndItsStateReadsBackInOrder) {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/cvn_vb_page_XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    fs::create_directories(folder / "default");
    // The content is three letters, not an image: the test checks the tile's path, not its look.
    std::ofstream(folder / "default" / "beach.png") << "png";
    auto installer = std::make_shared<PageInstaller>();
    auto addon = std::make_shared<PageAddon>();
    // Stands in for the saved settings. The callbacks below hold it by reference, so it is
    // declared before the controller and outlives it.
    std::string stored;
    Video::VirtualBackgroundServices s;
    s.installer = installer;
    s.addon = addon;
    s.folder = folder.string();
    s.readChoice = [&stored] { return stored; };
    s.storeChoice = [&stored](const std::string& id) { stored = id; };
    // Returns the text unchanged, so the controller's words do not depend on a language.
    s.translate = [](const std::string& text) { return text; };
    // Runs the work inline, so it is finished when the controller's call to this service returns.
    s.toMainThread = [](std::function<void()> fn) { fn(); };
    auto controller = std::make_shared<Video::VirtualBackgroundController>(std::move(s));
    controller->initialize();
    controller->UIUpdateVirtualBackground();

    sciter::om::hasset<BackgroundRoot> root(new BackgroundRoot(controller));
    // Registered before the window is created, so the page's script finds the object from its
    // first line.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/index.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe& probe = *root->probe;

    // The page runs the steps itself and notes each result in the probe; the test only waits for
    // its last note.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    // rfind from position 0 returns 0 only for a note that begins with "fail:"; a note such as
    // "ok:one object" gives npos and passes.
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // The absence of failures is not enough: a step that never ran leaves no note, so each one is
    // asked for by name.
    for (const char* name : {"one object", "the state has its keys in order", "a choice and its state",
                             "no error, no words", "cancel chooses none"})
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << all;
    const std::string tile = (folder / "default" / "beach.png").string();
    EXPECT_TRUE(probe.has("tile:" + tile)) << all;
    // An exact match of the sequence: a repeated, missing or reordered effect fails here, as does
    // a tile path that differs from the file's full path.
    EXPECT_EQ(addon->applied, (std::vector<std::string>{"2:", "3:" + tile, "0:"}));
    EXPECT_EQ(installer->cancels, 1);
    // stored began empty, so this shows that the last choice went through storeChoice.
    EXPECT_EQ(stored, "none");

    // Takes things down from the user inwards: the window, the global object, the root, the
    // controller, then the folder it was given.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    // Drops the test's own reference; probe refers into the root and must not be used after this.
    root = nullptr;
    controller.reset();
    fs::remove_all(folder);
    Application::resetForTesting();
}

}  // namespace virtual_background_page_test
