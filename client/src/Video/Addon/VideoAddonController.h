#pragma once

#include "Video/IVideoAddonController.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace ASIO {
class Processor;
class Timer;
}  // namespace ASIO
namespace System::Process {
class IChildProcess;
}
namespace rz {
class IVideoNotificationsDelegate;
}
namespace rz::VideoProcessing {
class FrameProcessor;
}

namespace Video {

// What the controller needs of the rest of the program; every member may be empty (then: none, false, nothing).
struct VideoAddonServices {
    std::function<boost::shared_ptr<rz::VideoProcessing::FrameProcessor>()> effects;
    // The processor rule: whether the effects can run on this machine.
    std::function<bool()> hardwareAllowed;
    std::function<bool()> accountExists;
    std::function<bool()> updaterExists;
    // The "id" of the web configuration's "video_effects" add-on entry, empty without one.
    std::function<std::string()> addonId;
    // The preference "video.effect.id".
    std::function<std::string()> storedEffect;
    // Makes the module the handler of the captured camera frames of the meeting session.
    std::function<void(rz::VideoProcessing::FrameProcessor*)> setCaptureHandler;
    // The SDK's video delegate, through which the module reports; its reports come back to the notifications below.
    std::function<rz::IVideoNotificationsDelegate*()> videoDelegate;
    // The add-on's folder ("addons/video_effects" in the support folder), which holds the program "bg_mask".
    std::string addonFolder;
    // The account's signed-in signal; not owned, outlives the controller.
    Util::Signal<void(bool)>* logInChanged = nullptr;
};
// Every member of the services once, in order, for the checks that walk the struct.
#define CVN_VIDEO_ADDON_SERVICES_MEMBERS(X) \
    X(effects)                              \
    X(hardwareAllowed)                      \
    X(accountExists)                        \
    X(updaterExists)                        \
    X(addonId)                              \
    X(storedEffect)                         \
    X(setCaptureHandler)                    \
    X(videoDelegate)                        \
    X(addonFolder)                          \
    X(logInChanged)

// Owns the effects add-on process: starts it on demand on a thread of its own, connects the effects module once it
// prints "ready", restarts it after a failure within a limit, stops it when idle, and applies the chosen effect.
// Lives in a shared pointer and is released on the main thread. Threads: the main thread (the public calls but
// stopAddon, which any thread may call), "VBADD" (the process's output and exit, the idle check) and one thread per
// start. Work on the other threads holds no reference: the destructor waits for the start and joins "VBADD" first.
class VideoAddonController final : public IVideoAddonController {
public:
    struct Options {
        std::string ipcId = "qa_plenaro_video_effects";
        std::chrono::seconds idleTimeout{180};
        // A start whose process has not printed "ready" by then ends as failed.
        std::chrono::milliseconds readyLimit{20000};
        // How long a stopped add-on may take to end on SIGTERM before it is killed.
        std::chrono::milliseconds stopGrace{2000};
    };

    using Signals = VideoAddonSignals;

    VideoAddonController(VideoAddonServices services, Options options);
    ~VideoAddonController() override;
    VideoAddonController(const VideoAddonController&) = delete;
    VideoAddonController& operator=(const VideoAddonController&) = delete;

    // Connects to the account's signed-in signal; true.
    bool initialize();
    bool isVisible() const override;
    bool isAllowed() const override;
    // The user's choice: applied at once, or after the add-on has started (true then, at once).
    bool applyEffect(const Effect& effect) override;
    // Hands an effect to the effects module; true when it is in force.
    bool apply(const Effect& effect);
    // Stops a connected add-on (blocking until it ended) and sets the effect to none; emits stopped.
    void stopAddon() override;
    void onLogInChanged(bool signedIn);

    // The effects module's reports, on the main thread.
    void videoEffectsStarted();
    void videoEffectsStopped();
    void videoEffectsStartFailed(int code);
    void videoEffectsChanged();

    Effect effect() const;
    Signals& signals() override { return m_signals; }

private:
    struct Readiness;

    void startAddon(const Effect& effect, bool create);
    void restartAddon(const Effect& effect);
    std::shared_ptr<Readiness> spawnProcess(bool create);
    bool runStart(const Effect& effect, bool create);
    void restartDecision();
    void setupIdleTimer();
    void stopAddonOnIdle();
    void stopAddon(bool resetEffect);
    boost::shared_ptr<rz::VideoProcessing::FrameProcessor> module() const;
    std::string storedEffect() const;
    void setModuleNone(rz::VideoProcessing::FrameProcessor& module);

    const VideoAddonServices m_services;
    const Options m_options;
    Signals m_signals;

    mutable Utils::Mutex m_lock;
    bool m_active GUARDED_BY(m_lock) = false;
    bool m_stopRequested GUARDED_BY(m_lock) = false;
    bool m_restarting GUARDED_BY(m_lock) = false;
    bool m_readySeen GUARDED_BY(m_lock) = false;
    int32_t m_launchCount GUARDED_BY(m_lock) = 0;
    Effect m_effect GUARDED_BY(m_lock);
    std::shared_ptr<Readiness> m_readiness GUARDED_BY(m_lock);
    // Set by the destructor: nothing starts again.
    bool m_closing GUARDED_BY(m_lock) = false;

    // Serialises starts: a new start waits for the previous one.
    Utils::Mutex m_startLock;
    std::future<bool> m_startTask GUARDED_BY(m_startLock);

    Utils::Mutex m_timerLock;
    std::unique_ptr<ASIO::Processor> m_processor;
    RefObj::Ptr<ASIO::Timer> m_idleTimer GUARDED_BY(m_timerLock);
    std::unique_ptr<System::Process::IChildProcess> m_child;
    // Disconnected when the controller goes.
    struct Connections;
    std::unique_ptr<Connections> m_connections;
};

// The application's add-on controller, or null outside the controller set's life.
std::shared_ptr<VideoAddonController> getVideoAddonController();

}  // namespace Video
