#include "Video/Addon/VirtualBackgroundController.h"

#include "Utils/Signals/SignalSlots.h"
#include "Video/Addon/CityHash.h"
#include "Video/Addon/StandInAddonInstaller.h"
#include "Video/IVideoAddonController.h"
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace virtual_background_test {

namespace fs = std::filesystem;
using Video::VirtualBackgroundController;

// The update manager's installer, driven by the test; it notes what it was asked.
class InstallerDouble final : public Video::IAddonInstaller {
public:
    // These flags change only when a test sets them: neither updateAddon nor a raised signal
    // touches them. A test can therefore raise complete(true) while isInstalled() still answers
    // false.
    bool installed = false;
    bool loading = false;
    bool launching = false;
    bool startsUpdate = true;
    int updates = 0;
    int cancels = 0;
    bool isInstalled() override { return installed; }
    bool isLoading() override { return loading; }
    bool isLaunching() override { return launching; }
    void cancel() override { ++cancels; }
    bool updateAddon(bool force) override {
        // Checked on each request, so a test fails if the controller ever asks the installer
        // without force.
        EXPECT_TRUE(force);
        ++updates;
        return startsUpdate;
    }
};

// The add-on controller's side: accepts or refuses effects and reports stopped from stopAddon.
class AddonDouble final : public Video::IVideoAddonController {
public:
    bool allowed = true;
    bool visible = true;
    // The answer of applyEffect. Set to false, it plays an add-on that refuses the effect, which
    // makes the controller fall back to another choice.
    bool accepts = true;
    int stops = 0;
    std::vector<std::string> applied;  // as "type:path"
    bool isVisible() const override { return visible; }
    bool isAllowed() const override { return allowed; }
    bool applyEffect(const Video::Effect& e) override {
        // Noted before the answer is given, so a refused effect is in the list too. None is noted
        // as "0:", blur as "2:" and an image as "3:" followed by its path.
        applied.push_back(std::to_string(e.type) + ":" + e.path);
        return accepts;
    }
    void stopAddon() override {
        ++stops;
        // Raised inside the call, so the controller's handler for a stopped add-on has finished by
        // the time its own call to stopAddon returns.
        m_signals.stopped();
    }
    Video::VideoAddonSignals& signals() override { return m_signals; }

private:
    Video::VideoAddonSignals m_signals;
};

class VirtualBackgroundControllerTest : public ::testing::Test {
protected:
    // Builds the folder first, since the controller gets its path, then the services, then the
    // controller. The main-thread hop, the streams and the video listeners stay empty here, so
    // these tests also cover a controller that has to do without them.
    VirtualBackgroundControllerTest() {
        char pattern[] = "/tmp/cvn_vb_XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a string literal.
        m_root = ::mkdtemp(pattern);
        m_folder = m_root / "virtual_backgrounds";
        fs::create_directories(m_folder / "default");
        Video::VirtualBackgroundServices s;
        s.installer = m_installer;
        s.addon = m_addon;
        s.folder = m_folder.string();
        s.readChoice = [this] { return m_stored; };
        s.storeChoice = [this](const std::string& id) { m_stored = id; };
        s.settingsShown = [this] { return m_settingsShown; };
        s.captureStarted = [] { return true; };
        // Marks what went through the catalog.
        s.translate = [](const std::string& text) { return "tr:" + text; };
        // The controller gets bare pointers to these two signals. They are declared before m_vb,
        // and members are destroyed in reverse order, so the controller goes first.
        s.logInChanged = &m_logIn;
        s.subscriptionChanged = &m_subscription;
        m_vb = std::make_shared<VirtualBackgroundController>(std::move(s));
        m_vb->initialize();
        // Connected after initialize, so m_notified leaves out whatever was told during it. Tests
        // compare the count before and after a step and don't rely on its absolute value.
        m_vb->stateChanged.connect([this] { ++m_notified; });
    }
    ~VirtualBackgroundControllerTest() override { fs::remove_all(m_root); }

    // The content is no real picture: the tests need only a file with the right name. The parent
    // folder must exist, as an output stream doesn't create one.
    void touch(const fs::path& path) { std::ofstream(path) << "img"; }
    // Reduces the tiles to their kind and file name in the order shown, for example
    // "user:photo.JPG", so that expectations don't depend on the random temporary folder.
    std::vector<std::string> tileNames() const {
        std::vector<std::string> names;
        for (const auto& t : m_vb->getState().tiles)
            names.push_back((t.isCustom ? "user:" : "builtin:") + fs::path(t.img_url).filename().string());
        return names;
    }
    // Refers to the controller's live state, not a copy: a reference kept across a call shows the
    // values after it.
    const VirtualBackgroundController::State& state() const { return m_vb->getState(); }

    fs::path m_root;
    fs::path m_folder;
    Util::Signal<void(bool)> m_logIn;
    Util::Signal<void()> m_subscription;
    // Stands for the stored preference. Tests read it to see what was saved and write it directly
    // to set up what the next start will find.
    std::string m_stored;
    bool m_settingsShown = true;
    int m_notified = 0;
    std::shared_ptr<InstallerDouble> m_installer = std::make_shared<InstallerDouble>();
    std::shared_ptr<AddonDouble> m_addon = std::make_shared<AddonDouble>();
    std::shared_ptr<VirtualBackgroundController> m_vb;
};

// The untouched state comes first, while the folder is still empty and no list has been asked for.
// The listing then gets more candidates than there is room for.
TEST_F(VirtualBackgroundControllerTest, FreshStateAndListing) {
    const auto& s = state();
    EXPECT_FALSE(s.ready);
    EXPECT_TRUE(s.disabled);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.selected, "none");
    EXPECT_EQ(s.install_progress, 0);
    EXPECT_EQ(s.error, 0);
    EXPECT_FALSE(s.disabled_custom);
    EXPECT_FALSE(s.not_supported);
    EXPECT_TRUE(s.tiles.empty());

    touch(m_folder / "default" / "office.jpg");
    // With photo.JPG these make seven usable images of the user's own against a limit of five, so
    // the list holds 1 built-in + 5 own = 6 tiles.
    for (int i = 0; i < 6; ++i) touch(m_folder / ("u" + std::to_string(i) + ".png"));
    touch(m_folder / "photo.JPG");
    touch(m_folder / "photo.gif");
    // A folder with an image's name: the extension alone must not make it a tile.
    fs::create_directories(m_folder / "x.png");
    m_installer->installed = true;
    m_vb->UIUpdateVirtualBackground();
    const auto names = tileNames();
    ASSERT_EQ(names.size(), 6u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "builtin:office.jpg");
    // Which five of the seven images are shown is left open, so the loop checks only their kind
    // and that the GIF and the folder are not among them.
    for (size_t i = 1; i < names.size(); ++i) {
        EXPECT_EQ(names[i].rfind("user:", 0), 0u);
        EXPECT_NE(names[i], "user:photo.gif");
        EXPECT_NE(names[i], "user:x.png");
    }
    // Five own images are shown, so the limit is reached and adding another is disabled.
    EXPECT_TRUE(state().disabled_custom);
    EXPECT_TRUE(state().ready);
    EXPECT_FALSE(state().disabled);

    // Without photo.gif's and x.png's company a JPG in capitals is listed too.
    for (int i = 0; i < 6; ++i) fs::remove(m_folder / ("u" + std::to_string(i) + ".png"));
    // The GIF and the folder named x.png are still on disk, so the exact list below proves that
    // both are skipped. One own image is under the limit of five, which allows adding again.
    m_vb->UIUpdateVirtualBackground();
    EXPECT_EQ(tileNames(), (std::vector<std::string>{"builtin:office.jpg", "user:photo.JPG"}));
    EXPECT_FALSE(state().disabled_custom);
}

TEST_F(VirtualBackgroundControllerTest, AddedImagesAreNamedByTheirFileName) {
    // Lies beside the backgrounds folder, not in it, so the source pictures never show up as tiles
    // themselves.
    const fs::path elsewhere = m_root / "pictures";
    fs::create_directories(elsewhere / "old");
    touch(elsewhere / "Beach.JPG");
    touch(elsewhere / "old" / "Beach.JPG");
    m_vb->UIAddCustomVirtualBackground((elsewhere / "Beach.JPG").string());
    // The name is the hash of the file name without its folder, plus the extension in its original
    // case. For "Beach.JPG" that gives "11247321539381590941.JPG", whichever folder the picture
    // came from; this is why the second picture below lands on the first one's name.
    const std::string stored = std::to_string(Video::CityHash64("Beach.JPG")) + ".JPG";
    EXPECT_TRUE(fs::exists(m_folder / stored));
    EXPECT_EQ(tileNames(), std::vector<std::string>{"user:" + stored});
    EXPECT_TRUE(state().ui_started);
    // The same file name from another folder replaces the first copy.
    m_vb->UIAddCustomVirtualBackground((elsewhere / "old" / "Beach.JPG").string());
    EXPECT_EQ(tileNames(), std::vector<std::string>{"user:" + stored});
    // A file that can't be copied changes nothing.
    const int before = m_notified;
    m_vb->UIAddCustomVirtualBackground((elsewhere / "missing.png").string());
    EXPECT_EQ(m_notified, before);
}

// Only an image shown as one of the user's own tiles may be deleted. The rows share one
// controller, so the row that removes the chosen image has to come last.
TEST_F(VirtualBackgroundControllerTest, RemovingImages) {
    m_installer->installed = true;
    touch(m_folder / "default" / "office.jpg");
    touch(m_folder / "mine.png");
    m_vb->UIUpdateVirtualBackground();
    // A tile is identified by the full path of its image, and the same text is what select and
    // remove take.
    const std::string mine = (m_folder / "mine.png").string();
    const std::string office = (m_folder / "default" / "office.jpg").string();

    struct Case {
        const char* name;
        std::string id;
        bool accepts;
        bool fileGone;
        // The choice expected after the removal. Null marks a row in which the request must be
        // ignored, and then the test checks that no notification was sent.
        const char* selected;
    };
    touch(m_root / "other.png");
    // The add-on counts as installed, so the choice takes effect at once and no installation
    // starts. The last row depends on this image being the chosen one.
    m_vb->UISelectVirtualBackground(mine);
    ASSERT_EQ(state().selected, mine);
    const Case cases[] = {
        {"a built-in image stays", office, true, false, nullptr},
        {"a file that is no tile", (m_root / "other.png").string(), true, false, nullptr},
        // The chosen image: blur instead, or none when the add-on refuses it.
        {"the chosen image", mine, false, true, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_addon->accepts = c.accepts;
        const int before = m_notified;
        m_vb->UIRemoveCustomVirtualBackground(c.id);
        // Compares the disk with the row: a refused request must leave the file where it is, even
        // when the path is valid and the file exists.
        EXPECT_EQ(!fs::exists(c.id), c.fileGone);
        if (c.selected) {
            EXPECT_EQ(state().selected, c.selected);
        } else {
            EXPECT_EQ(m_notified, before) << "nothing happened, nothing told";
        }
    }
    // The double notes refused effects as well, so the rejected blur is visible here. It is also
    // the last entry: falling back to none sends no further "0:" to the add-on.
    EXPECT_EQ(m_addon->applied.back(), "2:") << "blur was asked for";
}

// Follows one choice from the request through download and installation until the add-on gets it.
// The installer's signals are raised by hand, so the state can be checked between the stages.
TEST_F(VirtualBackgroundControllerTest, ChoosingBeforeTheAddonIsInstalledInstallsItFirst) {
    // This file is never created. The choice is carried as a path through the whole installation,
    // and the add-on double doesn't open it.
    const std::string image = (m_folder / "beach.png").string();
    m_vb->UISelectVirtualBackground("none");
    EXPECT_EQ(m_installer->updates, 0) << "none never installs";

    // The choice is stored before the add-on is there, so it is known when the installation ends.
    // Progress 1 means that an installation has begun, since 0 stands for none running.
    m_vb->UISelectVirtualBackground(image);
    EXPECT_EQ(m_stored, image);
    EXPECT_EQ(m_addon->stops, 1) << "the running add-on stops before the installation";
    EXPECT_EQ(m_installer->updates, 1);
    EXPECT_TRUE(state().disabled);
    EXPECT_EQ(state().install_progress, 1);
    EXPECT_EQ(m_addon->applied, std::vector<std::string>{"0:"}) << "only none so far";

    struct Progress {
        uint64_t loaded, total;
        int32_t shown;
    };
    // The values follow 1 + loaded * 100 / total, with a total of 0 counted as 1. So 50 of 100
    // gives 1 + 50 = 51, a finished download gives 101, and 7 of an unknown total gives 1 + 700 =
    // 701: there is no upper bound to rely on.
    for (const Progress p : {Progress{0, 0, 1}, Progress{50, 100, 51}, Progress{100, 100, 101}, Progress{7, 0, 701}}) {
        m_installer->loadProgress(p.loaded, p.total);
        EXPECT_EQ(state().install_progress, p.shown) << p.loaded << "/" << p.total;
    }
    // Downloaded while the installer launches: nothing until it completes.
    m_installer->launching = true;
    m_installer->load(true);
    EXPECT_TRUE(state().disabled);
    // The double's installed flag is still false, so the remembered image has to be applied on the
    // strength of this signal. Progress returns to 0 and the controls are enabled again.
    m_installer->complete(true);
    EXPECT_FALSE(state().disabled);
    EXPECT_EQ(state().install_progress, 0);
    EXPECT_EQ(m_addon->applied.back(), "3:" + image);
    EXPECT_EQ(state().selected, image);
}

// The three ways an installation can fail must end alike: error 2, one cancel to clear up,
// controls disabled and the choice kept. Cancelling by the user differs, as it drops the choice
// and enables the controls.
TEST_F(VirtualBackgroundControllerTest, InstallFailuresAndCancel) {
    struct Case {
        const char* name;
        std::function<void(InstallerDouble&)> fail;
    };
    const Case cases[] = {
        {"download fails", [](InstallerDouble& i) { i.load(false); }},
        {"installation fails", [](InstallerDouble& i) { i.complete(false); }},
        {"installer can't start", [](InstallerDouble& i) { i.startFailure(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row, so that the check below counts the cancel of this failure alone.
        m_installer->cancels = 0;
        m_vb->UISelectVirtualBackground("blur");
        c.fail(*m_installer);
        EXPECT_EQ(state().error, 2);
        // The text has no "tr:" in front, so this message did not pass through translate. The same
        // words reported for the add-on's errors 1 and 5 in the next test do carry it.
        EXPECT_EQ(m_vb->errorMessage(),
                  "Something went wrong. Please reinstall the virtual background or contact customer support if the "
                  "problem persists");
        EXPECT_EQ(m_installer->cancels, 1);
        EXPECT_TRUE(state().disabled);
        EXPECT_EQ(state().selected, "blur") << "kept for the next installation";
    }
    // Starts from the error left by the last row: asking for a new installation clears it, and the
    // cancel that follows has a running installation to end.
    m_vb->UIReinstallAddon();
    EXPECT_EQ(state().error, 0);
    m_vb->UICancelInstall();
    EXPECT_EQ(state().selected, "none");
    EXPECT_FALSE(state().disabled);
    // A report may still arrive after the cancel. If it were taken, 50 of 100 would show as 51 and
    // the page would display an installation that no longer runs.
    m_installer->loadProgress(50, 100);
    EXPECT_EQ(state().install_progress, 0) << "a cancelled download's progress is ignored";
}

// The add-on's codes are not the codes shown in the state: 1 and 5 become error 2 and keep the
// choice, 6 becomes error 1 and turns the effect off, and 3 changes nothing. A black self view
// becomes error 4 and also turns the effect off.
TEST_F(VirtualBackgroundControllerTest, AddonErrorsAndABlackSelfView) {
    m_installer->installed = true;
    struct Case {
        const char* name;
        std::function<void()> event;
        int32_t error;
        const char* selected;
        std::string message;
    };
    const std::string reinstall =
        "tr:Something went wrong. Please reinstall the virtual background or contact customer support if the problem "
        "persists";
    const Case cases[] = {
        {"error 1", [&] { m_addon->signals().error(1); }, 2, "blur", reinstall},
        {"error 5", [&] { m_addon->signals().error(5); }, 2, "blur", reinstall},
        {"error 3", [&] { m_addon->signals().error(3); }, 0, "blur", ""},
        {"error 6", [&] { m_addon->signals().error(6); }, 1, "none",
         "tr:Virtual Background doesn\u2019t seem to be compatible with your hardware and/or OS. Please contact "
         "customer service if the problem persists."},
        {"black, settings closed",
         [&] {
             // The loop has already reported a first frame with the settings shown. This row
             // closes them and reports another, after which a black picture must no longer count
             // against the effect.
             m_settingsShown = false;
             m_vb->onFirstFrame(256);
             m_vb->onBlackScreenChanged(256, true);
         },
         0, "blur", ""},
        {"black, another stream", [&] { m_vb->onBlackScreenChanged(300, true); }, 0, "blur", ""},
        {"black self view", [&] { m_vb->onBlackScreenChanged(256, true); }, 4, "none",
         "tr:Something went wrong. Please try another image or contact customer support if the problem persists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts clean: the previous error is cleared, and blur is chosen again because
        // some rows end with none.
        m_vb->clearErrors();
        m_vb->UISelectVirtualBackground("blur");
        // Set back before the first frame is reported, since the row with closed settings leaves
        // it false and the rows after it need a running preview.
        m_settingsShown = true;
        m_vb->onFirstFrame(256);
        c.event();
        EXPECT_EQ(state().error, c.error);
        EXPECT_EQ(state().selected, c.selected);
        EXPECT_EQ(m_vb->errorMessage(), c.message);
    }
}

// Tells apart what keeps a choice and what drops it: a stopped add-on and a refresh keep it, while
// using it without an installed add-on turns it off.
TEST_F(VirtualBackgroundControllerTest, RefreshAndTheStoredChoice) {
    m_installer->installed = true;
    m_vb->UISelectVirtualBackground("blur");
    // The add-on stops (idle): the choice is no longer in use, and a refresh keeps it.
    m_addon->stopAddon();
    EXPECT_FALSE(state().ui_started);
    m_vb->UIUpdateVirtualBackground();
    EXPECT_EQ(state().selected, "blur");
    // In use again while the add-on is not installed: the effect goes off.
    m_installer->installed = false;
    m_vb->UIUseVirtualBackground();
    EXPECT_EQ(state().selected, "none");

    // Another account or subscription refreshes the list.
    touch(m_folder / "new.png");
    // The new file becomes a tile without a call to update the list, so the signal alone must
    // trigger the refresh. The sign-in signal below is tested the same way, with the file gone
    // again.
    m_subscription();
    EXPECT_EQ(tileNames(), std::vector<std::string>{"user:new.png"});
    fs::remove(m_folder / "new.png");
    m_logIn(false);
    EXPECT_TRUE(tileNames().empty());

    // Written past the controller, so that the "none" found after stop can only come from stop
    // itself.
    m_stored = "blur";
    m_vb->stop();
    EXPECT_FALSE(state().ready);
    EXPECT_EQ(m_stored, "none");
    // Start reads the preference anew and shows it as the choice, although the add-on is not
    // installed at this point and the path doesn't exist.
    m_stored = "/pics/cat.png";
    m_vb->start();
    EXPECT_EQ(state().selected, "/pics/cat.png");
}

// The meeting's video listeners hold the controller from start to stop only; one released without stop leaves
// none behind.
TEST(VirtualBackgroundListenerTest, TheVideoListenersHoldTheControllerFromStartToStop) {
    // The list shows repeated calls, which the set would swallow; the set shows who is registered
    // at the moment. Both are declared before the controller because its destructor still calls
    // the lambdas that write to them.
    std::vector<std::string> calls;
    std::set<const void*> listeners;
    Video::VirtualBackgroundServices s;
    s.addVideoListener = [&](rz::VideoNotificationsNullDelegate* d) {
        calls.push_back("add");
        listeners.insert(d);
    };
    s.removeVideoListener = [&](rz::VideoNotificationsNullDelegate* d) {
        calls.push_back("remove");
        listeners.erase(d);
    };
    auto vb = std::make_shared<VirtualBackgroundController>(s);
    // Converted to the listener's base type before it is stored as a plain address. A class with
    // several bases can have a different address for each, so both sides of the comparison must
    // use the same one.
    const rz::VideoNotificationsNullDelegate* self = vb.get();
    vb->initialize();
    EXPECT_TRUE(listeners.empty());
    vb->start();
    // A second start must not register the listener again, and the second stop below must not
    // remove it twice: calls holds just one add and one remove.
    vb->start();
    EXPECT_EQ(listeners, std::set<const void*>{self});
    vb->stop();
    EXPECT_TRUE(listeners.empty());
    vb->stop();
    EXPECT_EQ(calls, (std::vector<std::string>{"add", "remove"}));
    vb->start();
    // Released without stop: the destructor has to take the listener out, or the listeners would
    // keep a dangling pointer.
    vb.reset();
    EXPECT_TRUE(listeners.empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"add", "remove", "add", "remove"}));
}

// The streams controller's reports, as its signals raise them; there is a controller only while `running`.
struct StreamReportsDouble {
    bool running = false;
    boost::signals2::signal<void(uint32_t)> firstFrameReceived;
    boost::signals2::signal<void(uint32_t)> stopped;
    boost::signals2::signal<void(uint32_t, bool)> blackScreenChanged;

    std::shared_ptr<void> connect(std::function<void(uint32_t)> first, std::function<void(uint32_t)> stop,
                                  std::function<void(uint32_t, bool)> black) {
        // Null tells the controller that nothing was connected, so it has to try again at a later
        // start.
        if (!running) return nullptr;
        // The scoped connections disconnect when they are destroyed. The shared pointer to void
        // still remembers the vector's type, so dropping the last holder ends all three
        // connections.
        auto held = std::make_shared<std::vector<boost::signals2::scoped_connection>>();
        held->emplace_back(firstFrameReceived.connect(std::move(first)));
        held->emplace_back(stopped.connect(std::move(stop)));
        held->emplace_back(blackScreenChanged.connect(std::move(black)));
        return held;
    }
    // Three when one controller is connected to all signals, 0 when none is, and 6 if it had
    // connected twice.
    size_t slots() const {
        return firstFrameReceived.num_slots() + stopped.num_slots() + blackScreenChanged.num_slots();
    }
};

// The self view's first frame, stop and black screen reach the background choice through the streams controller,
// whether it runs at initialize or starts later; a black self view while the preview runs turns the effect off
// with error 4, one after the self view stopped does not; after stop nothing is connected.
TEST(VirtualBackgroundStreamsTest, TheSelfViewReportsComeThroughTheStreamsController) {
    for (const bool runningAtInitialize : {true, false}) {
        SCOPED_TRACE(runningAtInitialize ? "streams running at initialize" : "streams started later");
        StreamReportsDouble streams;
        streams.running = runningAtInitialize;
        auto installer = std::make_shared<InstallerDouble>();
        installer->installed = true;
        Video::VirtualBackgroundServices s;
        s.installer = installer;
        s.addon = std::make_shared<AddonDouble>();
        s.settingsShown = [] { return true; };
        s.captureStarted = [] { return true; };
        s.connectStreams = [&streams](auto first, auto stop, auto black) {
            return streams.connect(std::move(first), std::move(stop), std::move(black));
        };
        auto vb = std::make_shared<VirtualBackgroundController>(s);
        vb->initialize();
        EXPECT_EQ(streams.slots(), runningAtInitialize ? 3u : 0u);
        streams.running = true;
        vb->start();
        // If initialize had connected already, start must keep those connections, as a second set
        // would handle each report twice.
        EXPECT_EQ(streams.slots(), 3u) << "connected once";

        vb->UISelectVirtualBackground("blur");
        // First frame, then stop, then black: the stop ends the preview, so the black report is
        // ignored. The second round leaves out the stop, and the same report now gives error 4.
        streams.firstFrameReceived(256);
        streams.stopped(256);
        streams.blackScreenChanged(256, true);
        EXPECT_EQ(vb->getState().error, 0) << "the self view had stopped";
        EXPECT_EQ(vb->getState().selected, "blur");
        streams.firstFrameReceived(256);
        streams.blackScreenChanged(256, true);
        EXPECT_EQ(vb->getState().error, 4);
        EXPECT_EQ(vb->getState().selected, "none");

        vb->stop();
        EXPECT_EQ(streams.slots(), 0u);
        vb->start();
        EXPECT_EQ(streams.slots(), 3u) << "a later start connects again";
        // Released without stop, the controller must give up the holder, or the signals would call
        // into a destroyed object.
        vb.reset();
        EXPECT_EQ(streams.slots(), 0u);
    }
}

// Work handed to the main thread, run by the test when it drains the queue.
class MainQueue {
public:
    // May be called from any thread; the work waits here until the test's thread takes it in
    // runUntil.
    void post(std::function<void()> fn) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_work.push_back(std::move(fn));
    }
    // Runs what arrives until done holds, within a generous bound.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before each piece of work, so whatever is queued once it holds
        // stays unrun. The time limit is looked at between pieces and doesn't interrupt one that
        // is running.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::function<void()> fn;
            {
                // The lock covers only the removal from the queue. The work itself runs after it
                // is released, because it may post again and the mutex can't be locked twice by
                // one thread.
                std::lock_guard<std::mutex> guard(m_lock);
                if (!m_work.empty()) {
                    fn = std::move(m_work.front());
                    m_work.pop_front();
                }
            }
            if (fn)
                fn();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_work;
};

// Runs three installations in the same folder, two that fail for different reasons and one that
// succeeds. The successful row comes last, so nothing it leaves behind can make a failing row look
// installed.
TEST(StandInAddonInstallerTest, InstallsTheStandInAndReportsInOrder) {
    char pattern[] = "/tmp/cvn_vbinst_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    std::ofstream(root / "built_bg_mask") << "#!/bin/sh\n";
    MainQueue main;
    std::string version;
    const auto mainThread = std::this_thread::get_id();

    struct Case {
        const char* name;
        bool programThere;
        bool backgroundsWritten;
        bool ok;
    };
    for (const Case c : {Case{"no program", false, true, false}, Case{"no backgrounds", true, false, false},
                         Case{"installed", true, true, true}}) {
        SCOPED_TRACE(c.name);
        version.clear();
        Video::StandInAddonInstaller::Settings settings;
        settings.programSource = (root / (c.programThere ? "built_bg_mask" : "absent")).string();
        settings.addonFolder = (root / "addons" / "video_effects").string();
        settings.backgroundsFolder = (root / "virtual_backgrounds" / "default").string();
        // The picture is written in every row that gets this far; the returned value alone decides
        // whether the installer sees a failure.
        settings.writeBackgrounds = [&](const std::string& folder) {
            std::ofstream(fs::path(folder) / "generated.png") << "png";
            return c.backgroundsWritten;
        };
        settings.installedVersion = [&] { return version; };
        settings.recordVersion = [&](const std::string& v) { version = v; };
        // The installation holds at its first report until the test has tried a second one.
        std::atomic<bool> released{false};
        // Called on the installer's thread, where it waits before it queues the first report. This
        // keeps the installation running for sure while the test makes its second request; the
        // five-second bound keeps a failed test from hanging.
        settings.toMainThread = [&](std::function<void()> fn) {
            cvn::testing::eventually([&] { return released.load(); }, std::chrono::seconds(5),
                                     std::chrono::milliseconds(1));
            main.post(std::move(fn));
        };
        auto installer = std::make_shared<Video::StandInAddonInstaller>(settings);

        // A plain vector is enough, since progress, load and the queued end are all added on the
        // test's thread. The two flags are atomic because the complete handler sets them on the
        // installer's thread.
        std::vector<std::string> order;
        std::atomic<bool> completed{false};
        std::atomic<bool> completeOnMain{true};
        installer->loadProgress.connect([&](uint64_t loaded, uint64_t total) {
            order.push_back("progress " + std::to_string(loaded) + "/" + std::to_string(total));
        });
        installer->load.connect([&](bool ok) { order.push_back(ok ? "load ok" : "load failed"); });
        installer->complete.connect([&](bool ok) {
            completeOnMain = std::this_thread::get_id() == mainThread;
            // Sent through the queue rather than added directly, so the entry lines up behind the
            // progress and load reports queued before it and the vector stays with one thread.
            main.post([&order, ok] { order.push_back(ok ? "complete ok" : "complete failed"); });
            completed = true;
        });
        EXPECT_FALSE(installer->isInstalled());
        ASSERT_TRUE(installer->updateAddon(true));
        EXPECT_FALSE(installer->updateAddon(true)) << "one installation at a time";
        released = true;
        // Waits for both: the flag shows that the handler on the installer's thread has done its
        // last write, and the final entry shows that the queue has been worked off up to it.
        ASSERT_TRUE(
            main.runUntil([&] { return completed && !order.empty() && order.back().rfind("complete", 0) == 0; }));
        EXPECT_FALSE(completeOnMain) << "the end of the installation comes on the installer's thread";
        // The failing rows also report all four steps and a good load. A missing program or
        // missing backgrounds shows only in the complete signal.
        EXPECT_EQ(order,
                  (std::vector<std::string>{"progress 0/4", "progress 1/4", "progress 2/4", "progress 3/4",
                                            "progress 4/4", "load ok", c.ok ? "complete ok" : "complete failed"}));
        EXPECT_EQ(installer->isInstalled(), c.ok);
        EXPECT_EQ(version, c.ok ? "1.0.0" : "");
        if (c.ok) {
            // The source was written by an output stream, which gives a new file no execute
            // permission, so the installer must have set it on the copy.
            const auto perms = fs::status(root / "addons" / "video_effects" / "bg_mask").permissions();
            EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
            EXPECT_TRUE(fs::exists(root / "virtual_backgrounds" / "default" / "generated.png"));
        }
    }
    fs::remove_all(root);
}

// Joins the controller to the threaded installer, with a double only for the add-on. The
// installer's end comes on another thread, so the controller has to hop through the queue before
// it may touch its state.
TEST(StandInAddonInstallerTest, AChoiceMadeBeforeTheInstallationTakesEffectAfterIt) {
    char pattern[] = "/tmp/cvn_vbflow_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    std::ofstream(root / "built_bg_mask") << "#!/bin/sh\n";
    MainQueue main;
    std::string version;
    // Installer and controller share one queue, so their work runs on the test's thread in the
    // order in which it was posted.
    const auto post = [&main](std::function<void()> fn) { main.post(std::move(fn)); };

    Video::StandInAddonInstaller::Settings settings;
    settings.programSource = (root / "built_bg_mask").string();
    settings.addonFolder = (root / "addons" / "video_effects").string();
    settings.backgroundsFolder = (root / "virtual_backgrounds" / "default").string();
    settings.installedVersion = [&] { return version; };
    settings.recordVersion = [&](const std::string& v) { version = v; };
    settings.toMainThread = post;
    auto installer = std::make_shared<Video::StandInAddonInstaller>(settings);
    auto addon = std::make_shared<AddonDouble>();

    Video::VirtualBackgroundServices s;
    s.installer = installer;
    s.addon = addon;
    s.folder = (root / "virtual_backgrounds").string();
    s.toMainThread = post;
    auto vb = std::make_shared<VirtualBackgroundController>(std::move(s));
    vb->initialize();

    vb->UISelectVirtualBackground("blur");
    // Nothing has been drained yet, so the installer's reports are still waiting and the progress
    // has its starting value.
    EXPECT_EQ(vb->getState().install_progress, 1);
    // The blur reaches the add-on only after the whole chain has run: download, installation, the
    // hop to the main thread and the remembered choice.
    ASSERT_TRUE(main.runUntil([&] { return !addon->applied.empty() && addon->applied.back() == "2:"; }));
    EXPECT_EQ(vb->getState().selected, "blur");
    EXPECT_FALSE(vb->getState().disabled);
    EXPECT_EQ(vb->getState().install_progress, 0);
    EXPECT_TRUE(installer->isInstalled());
    // Both go before their folder is removed and while the queue and the version, which their
    // callbacks refer to, still exist.
    vb.reset();
    installer.reset();
    fs::remove_all(root);
}

}  // namespace virtual_background_test
