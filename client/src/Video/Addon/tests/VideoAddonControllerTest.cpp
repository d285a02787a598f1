#include "Video/Addon/VideoAddonController.h"

#include "Utils/Signals/SignalSlots.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/capture/VideoEffects.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace video_addon_controller_test {

namespace fs = std::filesystem;
using Video::Effect;
using Video::VideoAddonController;

TEST(VideoEffectTest, TextFormsAndModuleRecords) {
    struct Case {
        const char* text;
        const char* stored;
        int32_t type;
        const char* path;
        unsigned sdkType;
    };
    const Case cases[] = {
        {"blur", "", Effect::Blur, "", 2},
        {"Blur", "", Effect::Image, "Blur", 3},  // exact, case-sensitive
        {"", "", Effect::Image, "", 3},
        {"none", "blur", Effect::None, "", 0},
        {"/pics/beach.jpg", "", Effect::Image, "/pics/beach.jpg", 3},
        {"default", "blur", Effect::Blur, "", 2},
        {"default", "", Effect::None, "", 0},
        {"default", "none", Effect::None, "", 0},
        {"default", "default", Effect::Image, "default", 3},  // a stored "default" is an image path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.stored);
        const Effect e = Effect::create(c.text, c.stored);
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.path, c.path);
        const auto state = Video::to_sdk(e, c.stored);
        EXPECT_EQ(state.type, c.sdkType);
        EXPECT_EQ(state.path, c.path);
        EXPECT_EQ(state.parameter, 0);
    }
    EXPECT_EQ(Video::to_sdk(Effect{Effect::Default, {}}, "/a.png").path, "/a.png");
    EXPECT_EQ(Video::to_sdk(Effect{Effect::BackgroundMask, {}}, "").type, 1u);
    EXPECT_EQ(Video::to_sdk(Effect{Effect::ForegroundMask, {}}, "").type, 4u);
    const auto unknown = Video::to_sdk(Effect{7, "/x"}, "");
    EXPECT_EQ(unknown.type, 0u);
    EXPECT_EQ(unknown.path, "");
}

// Signals as they arrive, from any thread.
class Recorder {
public:
    void attach(VideoAddonController& c) {
        c.signals().started.connect([this] { add("started"); });
        c.signals().stopped.connect([this] { add("stopped"); });
        c.signals().error.connect([this](int code) { add("error(" + std::to_string(code) + ")"); });
    }
    void add(const std::string& event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    // True once the event has arrived, within a generous bound.
    bool waitFor(const std::string& event) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(30),
                                  [&] { return std::find(m_events.begin(), m_events.end(), event) != m_events.end(); });
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// Where the SDK's video delegate sends the module's reports back to the controller (the program hops to the main
// thread first; these tests have no main loop). A report runs under the delegate's lock, so that the fixture,
// which clears the target before it releases the controller, never destroys it under a running report.
class ForwardingDelegate final : public rz::VideoNotificationsNullDelegate {
public:
    // The module keeps the delegate it was first configured with: one for the process.
    static ForwardingDelegate& instance() {
        static ForwardingDelegate delegate;
        return delegate;
    }
    void forwardTo(VideoAddonController* target) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_target = target;
    }
    void videoEffectsStarted() override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_target) m_target->videoEffectsStarted();
    }
    void videoEffectsStopped() override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_target) m_target->videoEffectsStopped();
    }
    void videoEffectsStartFailed(int code) override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_target) m_target->videoEffectsStartFailed(code);
    }

private:
    // Reports nest: stopping the effects inside a report reports again.
    std::recursive_mutex m_lock;
    VideoAddonController* m_target = nullptr;
};

// The process has one add-on client, named by the first configure: every case uses this identifier.
const std::string& ipcId() {
    static const std::string id = "cvn-vbaddon-" + std::to_string(::getpid());
    return id;
}

class VideoAddonControllerTest : public ::testing::Test {
protected:
    VideoAddonControllerTest() {
        char pattern[] = "/tmp/cvn_vbaddon_XXXXXX";
        m_folder = ::mkdtemp(pattern);
    }
    ~VideoAddonControllerTest() override {
        release();
        fs::remove_all(m_folder);
    }

    void release() {
        ForwardingDelegate::instance().forwardTo(nullptr);
        m_controller.reset();
    }

    void installStandIn() { fs::create_symlink(CVN_BG_MASK, m_folder / "bg_mask"); }
    // A shell script in the add-on's place; it notes each launch's arguments in "launches".
    void installScript(const std::string& body) {
        const fs::path path = m_folder / "bg_mask";
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> \"" << (m_folder / "launches").native() << "\"\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0700);
    }
    std::vector<std::string> launches() const {
        std::vector<std::string> lines;
        std::ifstream in(m_folder / "launches");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    void make(VideoAddonController::Options options = {}, bool allowed = true, const char* folder = nullptr) {
        options.ipcId = ipcId();
        // The stand-in removes its segments when it ends on SIGTERM; a loaded machine may take it past the
        // program's grace, after which it is killed with its segments left.
        options.stopGrace = std::chrono::seconds(10);
        Video::VideoAddonServices s;
        s.effects = [] { return rz::VideoProcessing::getVideoEffects(); };
        s.hardwareAllowed = [allowed] { return allowed; };
        s.accountExists = [] { return true; };
        s.updaterExists = [] { return true; };
        s.addonId = [] { return std::string("video_effects"); };
        s.storedEffect = [] { return std::string(); };
        s.setCaptureHandler = [this](rz::VideoProcessing::FrameProcessor* fx) { m_handler = fx; };
        s.videoDelegate = [] { return &ForwardingDelegate::instance(); };
        s.addonFolder = folder ? std::string(folder) : m_folder.native();
        s.logInChanged = &m_logIn;
        release();
        m_controller = std::make_shared<VideoAddonController>(std::move(s), options);
        ForwardingDelegate::instance().forwardTo(m_controller.get());
        EXPECT_TRUE(m_controller->initialize());
        m_recorder.attach(*m_controller);
    }

    fs::path m_folder;
    Util::Signal<void(bool)> m_logIn;
    Recorder m_recorder;
    std::atomic<rz::VideoProcessing::FrameProcessor*> m_handler{nullptr};
    std::shared_ptr<VideoAddonController> m_controller;
};

// The add-on's thread writes its lines after it has reported: wait for them, bounded.
bool addonLogShows(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!log.contains(level, text)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(VideoAddonControllerTest, TheStandInStartsConnectsAndStops) {
    installStandIn();
    make();
    cvn::testing::LogCapture log;
    EXPECT_TRUE(m_controller->applyEffect(Effect{Effect::Blur, {}}));
    ASSERT_TRUE(m_recorder.waitFor("started")) << ::testing::PrintToString(m_recorder.events());
    EXPECT_EQ(m_controller->effect(), (Effect{Effect::Blur, {}}));
    EXPECT_EQ(m_handler.load(), rz::VideoProcessing::getVideoEffects().get());
    EXPECT_TRUE(log.contains(Log::INF, "[app][addon] init with ipc_id = " + ipcId()));
    EXPECT_TRUE(addonLogShows(log, Log::INF, "[app][addon] apply effect 'blur'"));
    EXPECT_TRUE(fs::exists("/dev/shm/" + ipcId() + "_shm"));

    // Another effect goes straight to the running add-on.
    EXPECT_TRUE(m_controller->applyEffect(Effect{Effect::Image, "/pics/beach.jpg"}));
    EXPECT_TRUE(addonLogShows(log, Log::INF, "[app][addon] apply effect '/pics/beach.jpg'"));

    // Signing in or out drops the effect but keeps the add-on.
    m_logIn(true);
    EXPECT_EQ(m_controller->effect(), Effect::none());

    m_controller->stopAddon();
    EXPECT_TRUE(m_recorder.waitFor("stopped"));
    EXPECT_TRUE(log.contains(Log::INF, "[app][addon] terminated"));
    // Ended by SIGTERM, the stand-in removed its segments.
    EXPECT_FALSE(fs::exists("/dev/shm/" + ipcId() + "_shm"));
    EXPECT_EQ(launches(), std::vector<std::string>{});  // the stand-in is no script: nothing noted
    for (const auto& e : m_recorder.events()) {
        EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
    }
}

TEST_F(VideoAddonControllerTest, LaunchFailuresAndTheLimit) {
    struct Case {
        const char* name;
        const char* script;  // nullptr: no program at all
        const char* error;
        size_t launches;
        // Not null: the add-on folder, relative to the test folder as the current directory.
        const char* folder = nullptr;
    };
    const Case cases[] = {
        {"no program", nullptr, "error(5)", 0},
        {"no add-on folder", "echo ready\nsleep 30", "error(5)", 0, ""},
        {"relative add-on folder", "echo ready\nsleep 30", "error(5)", 0, "."},
        {"never ready", "echo starting\nsleep 0.2\nexit 1", "error(6)", 1},
        // Ready, then gone: relaunched without --create until five launches in all.
        {"crash after ready", "echo ready\nsleep 0.3\nexit 3", "error(6)", 5},
        // "rea" and "dy" in two chunks are no "ready": the start ends after the limit.
        {"split ready", "printf rea\nsleep 0.3\nprintf 'dy\\n'\nsleep 30", "error(6)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_folder / "bg_mask");
        fs::remove(m_folder / "launches");
        if (c.script) installScript(c.script);
        m_recorder.clear();
        const fs::path before = fs::current_path();
        if (c.folder) fs::current_path(m_folder);
        // Short, for the cases that never get ready; the others keep the program's limit, which a sanitized
        // stand-in on a loaded machine can need more than a second or two of.
        VideoAddonController::Options options;
        options.readyLimit = std::chrono::milliseconds(1500);
        make(options, true, c.folder);
        EXPECT_TRUE(m_controller->applyEffect(Effect{Effect::Blur, {}}));
        EXPECT_TRUE(m_recorder.waitFor(c.error)) << ::testing::PrintToString(m_recorder.events());
        fs::current_path(before);
        const auto args = launches();
        EXPECT_EQ(args.size(), c.launches);
        if (!args.empty()) {
            EXPECT_EQ(args[0], "--shm_name=" + ipcId() + " --create");
        }
        for (size_t i = 1; i < args.size(); ++i) {
            EXPECT_EQ(args[i], "--shm_name=" + ipcId());
        }
        release();
    }
}

TEST_F(VideoAddonControllerTest, LateReadyConnectsTheModule) {
    // Ready after a while but no segments: the module is configured and refuses to start (error 3).
    installScript("sleep 0.3\necho ready\nsleep 30");
    make();
    cvn::testing::LogCapture log;
    EXPECT_TRUE(m_controller->applyEffect(Effect{Effect::Blur, {}}));
    EXPECT_TRUE(m_recorder.waitFor("error(3)")) << ::testing::PrintToString(m_recorder.events());
    EXPECT_TRUE(log.contains(Log::INF, "[addon] launching succeeded"));
    EXPECT_EQ(m_controller->effect(), Effect::none());
}

TEST_F(VideoAddonControllerTest, IdleAddonIsStopped) {
    installStandIn();
    VideoAddonController::Options options;
    options.idleTimeout = std::chrono::seconds(1);
    make(options);
    EXPECT_TRUE(m_controller->applyEffect(Effect{Effect::Blur, {}}));
    ASSERT_TRUE(m_recorder.waitFor("started")) << ::testing::PrintToString(m_recorder.events());
    // No frame goes through the module: the first check after a second stops the add-on.
    EXPECT_TRUE(m_recorder.waitFor("stopped"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists("/dev/shm/" + ipcId() + "_shm") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists("/dev/shm/" + ipcId() + "_shm"));
}

TEST_F(VideoAddonControllerTest, NotAllowedStartsNothing) {
    installScript("echo ready\nsleep 30");
    struct Case {
        const char* name;
        bool hardware;
        const char* logged;
    };
    for (const Case c : {Case{"hardware", false, "[app][addon] hardware restrictions not passed"}}) {
        SCOPED_TRACE(c.name);
        make({}, c.hardware);
        cvn::testing::LogCapture log;
        EXPECT_FALSE(m_controller->applyEffect(Effect{Effect::Blur, {}}));
        EXPECT_TRUE(log.contains(Log::WRN, c.logged));
        EXPECT_TRUE(log.contains(Log::FLT, "[app][addon] is not available due to restrictions"));
        EXPECT_TRUE(launches().empty());
    }
}

}  // namespace video_addon_controller_test
