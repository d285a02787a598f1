/*
 * Runs the bg_mask program as a child process and hands the chosen effect to the effects module.
 * applyEffect either applies at once or arms the idle timer and launches a start task, which
 * spawns the process, waits on a Readiness that the process handlers resolve, configures the
 * module and applies the effect. Exits and later read errors lead to restartDecision, which
 * launches again or gives up. The flags shared by these threads are under m_lock; startAddon takes
 * m_startLock before it.
 */
#include "Video/Addon/VideoAddonController.h"

#include "Platform/ProcessLauncher/ChildProcess.h"
#include "Utils/Signals/SignalSlots.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/VideoEffects.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

namespace Video {

namespace {

constexpr const char* kProgram = "bg_mask";

// Any text other than blur, none or empty is taken as an image path, so the result is never
// Default. to_sdk relies on that to end its recursion.
Effect fromStored(const std::string& stored) {
    if (stored == "blur") return Effect{Effect::Blur, {}};
    if (stored.empty() || stored == "none") return Effect::none();
    return Effect{Effect::Image, stored};
}

// How log lines name a module kind: the image's path for an image.
std::string logName(const rz::VideoProcessing::State& state) {
    switch (state.type) {
        case 1:
            return "mask_bg";
        case 2:
            return "blur";
        case 3:
            return state.path;
        case 4:
            return "mask_fr";
        default:
            return "none";
    }
}

}  // namespace

// --- Effect ------------------------------------------------------------------------------------------------------

Effect Effect::create(const std::string& text, const std::string& storedId) {
    if (text == "default") {
        Effect e{Default, {}};
        e.handleDefault(storedId);
        return e;
    }
    if (text == "blur") return Effect{Blur, {}};
    if (text == "none") return none();
    return Effect{Image, text};
}

void Effect::handleDefault(const std::string& storedId) {
    if (type == Default) *this = fromStored(storedId);
}

// None reaches the default branch and leaves the state as constructed. Default is looked up
// through the stored id and converted in one further call.
rz::VideoProcessing::State to_sdk(const Effect& effect, const std::string& storedId) {
    rz::VideoProcessing::State state;
    switch (effect.type) {
        case Effect::Blur:
            state.type = 2;
            break;
        case Effect::Image:
            state.type = 3;
            state.path = effect.path;
            break;
        case Effect::BackgroundMask:
            state.type = 1;
            break;
        case Effect::ForegroundMask:
            state.type = 4;
            break;
        case Effect::Default:
            return to_sdk(fromStored(storedId), storedId);
        default:
            break;
    }
    return state;
}

// --- the controller ----------------------------------------------------------------------------------------------

// The one answer of a start: set by the process's output or its failure, or by a later launch that abandons it.
struct VideoAddonController::Readiness {
    std::promise<bool> promise;
    // Declared after promise, because members are initialised in order of declaration and this
    // initialiser uses the promise.
    std::future<bool> future = promise.get_future();
    std::atomic<bool> resolved{false};
    void resolve(bool ready) {
        // A second set_value on a promise throws, so the exchange lets only the first caller
        // through. If ready is seen and the time limit then passes, the late false is dropped and
        // the start still counts as ready.
        if (!resolved.exchange(true)) promise.set_value(ready);
    }
};

struct VideoAddonController::Connections {
    std::vector<boost::signals2::scoped_connection> list;
};

// The processor is started before the child process object is made on it. The stored effect only
// seeds m_effect; nothing is launched until applyEffect asks.
VideoAddonController::VideoAddonController(VideoAddonServices services, Options options)
    : m_services(std::move(services)),
      m_options(std::move(options)),
      m_processor(std::make_unique<ASIO::Processor>("VBADD")),
      m_connections(std::make_unique<Connections>()) {
    m_effect.handleDefault(storedEffect());
    m_processor->start();
    m_processor->wait4Run();
    m_child = System::Process::makeChildProcess(kProgram, *m_processor);
}

bool VideoAddonController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    // The account's signals fire on the main thread, and the controller goes before the account.
    if (m_services.logInChanged)
        m_connections->list.emplace_back(m_services.logInChanged->connect([this](bool in) { onLogInChanged(in); }));
    return true;
}

// The order matters: first nothing new may begin, then the running start is released and joined,
// then the process and the timer are stopped, and last the processor on which their handlers run.
VideoAddonController::~VideoAddonController() {
    m_connections->list.clear();
    {
        Utils::LockGuard lock(m_lock);
        m_closing = true;
    }
    // The services are not asked again: the last owner may let go at the program's exit, after the preferences and
    // the effects module they reach are gone.
    stopAddon(false);
    {
        Utils::LockGuard lock(m_lock);
        // Wakes runStart if it is still waiting for ready; otherwise the wait on the task below
        // could take the whole readyLimit, 20 seconds by default.
        if (m_readiness) m_readiness->resolve(false);
    }
    {
        Utils::LockGuard guard(m_startLock);
        if (m_startTask.valid()) m_startTask.wait();
    }
    // A process that was launched but never connected still runs: end it before its handlers' thread goes.
    m_child->stop(m_options.stopGrace);
    {
        Utils::LockGuard guard(m_timerLock);
        if (m_idleTimer) m_idleTimer->stop();
        m_idleTimer = nullptr;
    }
    m_processor->stop(true);
    m_processor->wait();
}

boost::shared_ptr<rz::VideoProcessing::FrameProcessor> VideoAddonController::module() const {
    return m_services.effects ? m_services.effects() : nullptr;
}

std::string VideoAddonController::storedEffect() const {
    return m_services.storedEffect ? m_services.storedEffect() : std::string();
}

void VideoAddonController::setModuleNone(rz::VideoProcessing::FrameProcessor& module) {
    module.setState(to_sdk(Effect::none(), storedEffect()));
}

Effect VideoAddonController::effect() const {
    Utils::LockGuard lock(m_lock);
    return m_effect;
}

bool VideoAddonController::isVisible() const {
    const bool listed = m_services.accountExists && m_services.accountExists() && m_services.updaterExists &&
                        m_services.updaterExists() && m_services.addonId && !m_services.addonId().empty();
    if (!listed) LOGS(Log::DBG, "[app][addon] no data in config");
    return listed;
}

bool VideoAddonController::isAllowed() const {
    if (!m_services.hardwareAllowed || !m_services.hardwareAllowed()) {
        LOGS(Log::WRN, "[app][addon] hardware restrictions not passed");
        return false;
    }
    return isVisible();
}

// Without an effects module there is nothing to hand over and the call counts as success. The
// restrictions are checked here as well, because runStart and the notifications do not come
// through applyEffect.
bool VideoAddonController::apply(const Effect& effect) {
    const auto fx = module();
    if (!fx) return true;
    if (!isAllowed()) {
        LOGS(Log::FLT, "[app][addon] is not available due to restrictions");
        setModuleNone(*fx);
        return false;
    }
    if (m_services.setCaptureHandler) m_services.setCaptureHandler(fx.get());
    {
        Utils::LockGuard lock(m_lock);
        // Recorded before the module is asked, since restartDecision takes the effect for a new
        // launch from here.
        m_effect = effect;
    }
    const rz::VideoProcessing::State state = to_sdk(effect, storedEffect());
    // setState runs first in the condition, so the module is told about None too; for None its
    // refusal does not count as a failure.
    if (fx->setState(state) || effect.type == Effect::None) {
        LOGF(Log::INF, "[app][addon] apply effect '%s'", logName(state).c_str());
        return true;
    }
    LOGF(Log::WRN, "[app][addon] failed to apply effect '%s'", logName(state).c_str());
    setModuleNone(*fx);
    m_signals.error(fx->getError());
    return false;
}

// True can mean just that a start is under way: the launch goes on in another thread, so its
// outcome is not in this return value.
bool VideoAddonController::applyEffect(const Effect& effect) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isAllowed()) {
        if (const auto fx = module()) {
            LOGS(Log::FLT, "[app][addon] is not available due to restrictions");
            setModuleNone(*fx);
        }
        return false;
    }
    if (effect.type == Effect::None || m_child->isStarted()) return apply(effect);
    setupIdleTimer();
    startAddon(effect, true);
    return true;
}

// The start lock is held across the whole hand-over, so two callers cannot both replace the task.
// m_lock is released before the wait, because the running task needs it to finish.
void VideoAddonController::startAddon(const Effect& effect, bool create) {
    Utils::LockGuard guard(m_startLock);
    {
        // A start still waiting belongs to a process this launch replaces.
        Utils::LockGuard lock(m_lock);
        if (m_closing) return;
        if (m_readiness) m_readiness->resolve(false);
    }
    // Waiting first keeps two starts from overlapping; the assignment alone would begin the new
    // task before the old one had ended.
    if (m_startTask.valid()) m_startTask.wait();
    // The controller outlives the task: its destructor waits for it.
    m_startTask = std::async(std::launch::async, [this, effect, create] { return runStart(effect, create); });
}

void VideoAddonController::restartAddon(const Effect& effect) {
    LOGS(Log::DBG, "[app][addon] restart");
    startAddon(effect, false);
}

bool VideoAddonController::runStart(const Effect& effect, bool create) {
    const std::shared_ptr<Readiness> readiness = spawnProcess(create);
    // Nothing waits forever: a process that never says "ready" ends its start after the limit.
    if (readiness->future.wait_for(m_options.readyLimit) != std::future_status::ready) readiness->resolve(false);
    if (!readiness->future.get()) {
        // A process that is still there but never got ready is ended; its exit then decides about a restart. One
        // that is gone already (a failed restart) is decided about here.
        bool decide = false;
        {
            Utils::LockGuard lock(m_lock);
            if (!create && m_restarting) {
                // Cleared first, as restartDecision returns at once while it is set.
                m_restarting = false;
                decide = true;
            }
        }
        if (!m_child->stop(m_options.stopGrace) && decide) {
            // On "VBADD": a restart waits for this task to end.
            const RefObj::Ptr<ASIO::Timer> hop(new ASIO::Timer(m_processor->ioService()));
            hop->oneShot(0, [this] { restartDecision(); });
        }
        return false;
    }
    const auto fx = module();
    if (!fx) return false;
    rz::VideoProcessing::Config config;
    config.name = m_options.ipcId;
    config.listener = m_services.videoDelegate ? m_services.videoDelegate() : nullptr;
    if (!fx->isInitialized() && !fx->configure(config)) {
        LOGS(Log::FLT, "[app][addon] failed to connect, not installed?");
        return false;
    }
    LOGF(Log::INF, "[app][addon] init with ipc_id = %s", m_options.ipcId.c_str());
    if (m_services.setCaptureHandler) m_services.setCaptureHandler(fx.get());
    {
        Utils::LockGuard lock(m_lock);
        // Set only after the module is connected. m_active lets stopAddon end the process and lets
        // a read error lead to a restart; clearing m_restarting allows the next exit to be judged.
        m_restarting = false;
        m_active = true;
        m_stopRequested = false;
    }
    apply(effect);
    return true;
}

std::shared_ptr<VideoAddonController::Readiness> VideoAddonController::spawnProcess(bool create) {
    // After a read error the previous process may still be ending: give it the grace before launching again.
    const auto deadline = std::chrono::steady_clock::now() + m_options.stopGrace;
    // Polls every 10 ms, so about 200 times at most with the default grace of 2000 ms. The launch
    // is tried afterwards even if the old process is still there.
    while (m_child->isStarted() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto readiness = std::make_shared<Readiness>();
    {
        Utils::LockGuard lock(m_lock);
        // Published before the launch, so that a later startAddon or the destructor can end this
        // wait.
        m_readiness = readiness;
    }
    std::vector<std::string> arguments{"--shm_name=" + m_options.ipcId};
    if (create) arguments.emplace_back("--create");

    // The handlers run on "VBADD", which the destructor joins before the controller goes.
    System::Process::IChildProcess::Handlers handlers;
    // The exit code plays no part: restartDecision goes by the flags and the launch count, and
    // drops an exit that stopAddon asked for.
    handlers.exited = [this](int) {
        LOGS(Log::INF, "[addon] terminated");
        restartDecision();
    };
    handlers.output = [this, readiness](const std::string& chunk) {
        if (chunk.size() < 5 || chunk.find("ready") == std::string::npos) return;
        {
            Utils::LockGuard lock(m_lock);
            // Not reset anywhere in this class; it raises the launch limit in restartDecision from
            // 1 to 5.
            m_readySeen = true;
        }
        LOGS(Log::INF, "[addon] launching succeeded");
        readiness->resolve(true);
    };
    handlers.readError = [this, readiness](const std::string& error) {
        LOGF(Log::INF, "[addon] failed to launch. error %s", error.c_str());
        bool active = false;
        {
            Utils::LockGuard lock(m_lock);
            active = m_active;
        }
        // Once connected, the start's answer has already been used, so the error goes to the
        // restart logic. Before that it ends the waiting start.
        if (active)
            restartDecision();
        else
            readiness->resolve(false);
    };
    {
        Utils::LockGuard lock(m_lock);
        // Counted before the launch, so a launch that fails outright uses up a try as well.
        ++m_launchCount;
    }
    LOGS(Log::INF, "[addon] try to launch");
    // A folder that is not absolute would run whatever program of that name the current directory holds.
    const bool absolute = std::filesystem::path(m_services.addonFolder).is_absolute();
    if (!absolute) LOGS(Log::FLT, "[addon] no add-on folder");
    if (!absolute || !m_child->launch(m_services.addonFolder, kProgram, arguments, std::move(handlers))) {
        m_signals.error(LaunchFailed);
        readiness->resolve(false);
    }
    return readiness;
}

// An exit and a read error can both report one failure. m_restarting is tested and set under one
// lock, so while the first report's restart is under way the second returns.
void VideoAddonController::restartDecision() {
    Effect current;
    bool restart = false;
    {
        Utils::LockGuard lock(m_lock);
        if (m_restarting || m_stopRequested || m_closing) return;
        // Before any ready the limit is 1: after the first launch the count is 1, 1 < 1 fails and
        // no restart follows. Once ready was seen the limit is 5, so counts 1 to 4 restart and the
        // fifth launch is the last.
        const int32_t limit = (m_readySeen ? 4 : 0) + 1;
        if (m_launchCount < limit) {
            m_restarting = true;
            restart = true;
            current = m_effect;
        }
    }
    if (restart) {
        LOGS(Log::INF, "[addon] try to restart");
        // Called outside m_lock, since startAddon takes that lock and waits for a task that takes
        // it too.
        restartAddon(current);
        return;
    }
    LOGS(Log::INF, "[addon] no more launch tries");
    stopAddon();
    m_signals.error(NoMoreLaunchTries);
}

void VideoAddonController::stopAddon() { stopAddon(true); }

// The flags and the launch count are reset only if a process was connected, so tries used by
// starts that never connected stay counted. stopped is emitted in either case;
// VirtualBackgroundController waits for it before it installs.
void VideoAddonController::stopAddon(bool resetEffect) {
    {
        Utils::LockGuard guard(m_timerLock);
        if (m_idleTimer) m_idleTimer->stop();
    }
    if (resetEffect) apply(Effect::none());
    bool wasActive = false;
    {
        Utils::LockGuard lock(m_lock);
        wasActive = m_active;
        if (wasActive) {
            m_restarting = false;
            m_active = false;
            // Set before the process is stopped, so the exit that follows is not answered with a
            // restart. runStart clears it on the next connection.
            m_stopRequested = true;
            m_launchCount = 0;
        }
    }
    if (wasActive) {
        m_child->stop(m_options.stopGrace);
        LOGS(Log::INF, "[app][addon] terminated");
    }
    m_signals.stopped();
}

void VideoAddonController::setupIdleTimer() {
    Utils::LockGuard guard(m_timerLock);
    if (m_idleTimer) m_idleTimer->stop();
    m_idleTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_processor->ioService()));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_options.idleTimeout).count();
    // The delay is in 32-bit milliseconds: 180 s becomes 180000, and anything above 4294967295 ms,
    // nearly 50 days, is cut to that value.
    const uint32_t delay = uint32_t(std::min<int64_t>(ms, std::numeric_limits<uint32_t>::max()));
    m_idleTimer->oneShot(delay, [this] { stopAddonOnIdle(); });
}

void VideoAddonController::stopAddonOnIdle() {
    LOGS(Log::DBG, "[app][addon] check idle timeout");
    const auto fx = module();
    // A missing module counts as not idle, so the check is armed again for another full period.
    if (fx && fx->isIdle(int(m_options.idleTimeout.count()))) {
        LOGS(Log::INF, "[app][addon] stop by idle timeout");
        stopAddon();
        return;
    }
    setupIdleTimer();
    LOGS(Log::DBG, "[app][addon] updated check timeout");
}

// Signing in and signing out are treated alike: the effect goes back to none, while the process is
// left running.
void VideoAddonController::onLogInChanged(bool) {
    CVN_DCHECK_MAIN_THREAD();
    apply(Effect::none());
}

void VideoAddonController::videoEffectsStarted() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::DBG, "[app][addon] effects started");
    m_signals.started();
}

void VideoAddonController::videoEffectsStopped() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::DBG, "[app][addon] effects stopped");
    m_signals.stopped();
}

void VideoAddonController::videoEffectsStartFailed(int code) {
    CVN_DCHECK_MAIN_THREAD();
    apply(Effect::none());
    m_signals.error(code);
}

void VideoAddonController::videoEffectsChanged() {
    CVN_DCHECK_MAIN_THREAD();
    m_signals.changed();
}

}  // namespace Video
