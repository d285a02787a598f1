/*
 * Runs the voice engine as one shared instance that does its device, volume and codec work on its
 * own io_context threads. create publishes the instance and starts the threads; their start hook
 * builds the factories, codec list, device objects and timers, and the stop hook takes the device
 * objects and codec list away again. The device and volume setters post work and return at once,
 * while their getters wait for an answer and so are refused on an engine thread. The state in Impl
 * is shared under one recursive lock, and two timers drive the registered channels, the volume
 * levels and the media thread's messages.
 */
#include "cvn_voe/Engine.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/ASIO/TimerQueue.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/Thread.h"
#include "cvn_voe/Channel.h"
#include "cvn_voe/DeviceManager.h"
#include "cvn_voe/DeviceMonitor.h"
#include "cvn_voe/KrispAudio.h"
#include "cvn_voip_core/VoIPEnvironment.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <utility>

namespace vz {

// One Hooks object serves this engine type. As a function-local static it is built once, on first
// use, even when two threads get here together.
template <>
EngineBase<VoE::Engine>::Hooks& EngineBase<VoE::Engine>::hooks() {
    static Hooks hooks;
    return hooks;
}

}  // namespace vz

namespace vz::VoE {

namespace {

// Guards only the instance pointer. Starting and stopping happen with it released, so that engine
// threads can call instance() meanwhile.
Utils::Mutex g_instanceLock;
std::shared_ptr<Engine> g_pxInstance GUARDED_BY(g_instanceLock);
// Lives outside the engine, so it can be set before an instance exists and keeps its value across
// restarts. startupWork reads it to decide what to build.
std::atomic<bool> g_bActivated{true};
// Stays false until an activated start sets it. Until then applyVQEConfig replaces Krisp
// suppression with WebRTC's.
std::atomic<bool> g_bKrispEnabled{false};
Tracer m_xTracer;

using Guard = Utils::RecursiveLockGuard;

// Returns the first spec whose name and clock rate both equal the codec's; the name comparison is
// case-sensitive. Without a match the result is a default-made format, not an error, so callers
// must check for it.
mediakit::SdpAudioFormat findFormat(const std::vector<mediakit::AudioCodecSpec>& specs, const Codec& codec) {
    for (const auto& spec : specs)
        if (spec.format.name == codec.name && spec.format.clockrate_hz == codec.clockRate) return spec.format;
    return {};
}

}  // namespace

// The engine's state. Members marked GUARDED_BY need the lock for each access, but an object
// copied out through a shared_ptr may be used after the lock is dropped, since the copy keeps it
// alive.
struct Engine::Impl {
    Impl(Engine& engine, boost::asio::io_context& engineIo, Utils::RecursiveMutex& engineMutex);

    // The engine's (its base's), which outlive this.
    boost::asio::io_context& io;
    // The engine lock. Recursive because channels called under it (timer work, settings) call back into the
    // engine's direct operations.
    Utils::RecursiveMutex& mutex;
    // Both timers are null until the first start, then stopped and started again by later restarts
    // instead of being replaced.
    RefObj::Ptr<ASIO::Timer> timer GUARDED_BY(mutex);
    RefObj::Ptr<ASIO::Timer> processMsgsTimer GUARDED_BY(mutex);
    std::vector<Codec> codecs GUARDED_BY(mutex);
    // Filled only by an activated start; while it is null, createCall has nothing to build a call
    // with and returns null.
    std::unique_ptr<mediakit::CallFactory> callFactory GUARDED_BY(mutex);
    std::unique_ptr<mediakit::RtcEventLog> eventLog GUARDED_BY(mutex);
    std::shared_ptr<mediakit::AudioEncoderFactory> encoderFactory GUARDED_BY(mutex);
    std::shared_ptr<mediakit::AudioDecoderFactory> decoderFactory GUARDED_BY(mutex);
    std::string soundSharingDeviceName GUARDED_BY(mutex);
    std::shared_ptr<DeviceManager> deviceManager GUARDED_BY(mutex);
    std::shared_ptr<DeviceMonitor> deviceMonitor GUARDED_BY(mutex);
    uint32_t channelCounter GUARDED_BY(mutex) = 0;
    // Bare pointers, owned by whoever holds the result of createChannel. An entry must be erased
    // before its channel is freed, because the timer, device and VQE loops follow these pointers.
    std::map<uint32_t, Channel*> channels GUARDED_BY(mutex);
    // Outlives restarts. Each new call reads it through applyVQEConfig, so a setting made before a
    // channel exists still reaches it.
    VQEConfig vqe GUARDED_BY(mutex);
    // Last: its threads are joined before the rest goes.
    EngineThreads threads;

    void updateVQEConfig(Engine& engine, const VQEConfig& requested) REQUIRES(mutex);
};

// The hooks capture the engine and this object by reference, which holds because the engine owns
// Impl and Impl owns the threads. Wrapping each thread is what lets Thread::Current() find a media
// thread in onProcessMsgsTimer; the unwrap hook undoes it.
Engine::Impl::Impl(Engine& engine, boost::asio::io_context& engineIo, Utils::RecursiveMutex& engineMutex)
    : io(engineIo),
      mutex(engineMutex),
      threads(io, mutex,
              {"VoE", "  VOE  ", " VOE#2 ", [](bool) { mediakit::Thread::WrapCurrentThread(); },
               [](bool) { mediakit::Thread::UnwrapCurrentThread(); },
               [this] {
                   // The lock keeps this apart from a timer handler or a start that is using the
                   // timers. The null checks cover a stop before the first start has made them.
                   Guard guard(mutex);
                   if (timer) timer->stop();
                   if (processMsgsTimer) processMsgsTimer->stop();
               },
               [&engine] { engine.startupWork(); }, [&engine] { engine.stopWork(); }}) {}

// Null before create and after destroy. The returned reference keeps the engine object alive even
// if destroy runs meanwhile, though its threads may already be stopped.
std::shared_ptr<Engine> Engine::instance() {
    Utils::LockGuard guard(g_instanceLock);
    return g_pxInstance;
}

// A second call while an instance exists does nothing, not even a restart.
void Engine::create() {
    std::shared_ptr<Engine> engine;
    {
        Utils::LockGuard guard(g_instanceLock);
        if (g_pxInstance) return;
        g_pxInstance = std::make_shared<Engine>();
        engine = g_pxInstance;
    }
    // Started after the pointer is published and the lock released, because the start hook leads
    // to code that may ask for instance(); holding the plain mutex here could block it.
    engine->start();
}

// Stops first and unpublishes afterwards, so code still finishing on the engine threads can find
// the instance. Does nothing when there is none.
void Engine::destroy() {
    std::shared_ptr<Engine> engine;
    {
        Utils::LockGuard guard(g_instanceLock);
        engine = g_pxInstance;
    }
    if (!engine) return;
    engine->stop();
    Utils::LockGuard guard(g_instanceLock);
    // The lock was free during stop(), so another thread may have replaced the instance; only the
    // one stopped here is cleared.
    if (g_pxInstance == engine) g_pxInstance.reset();
}

// A change takes effect through a full restart, since the flag decides in startupWork which
// objects get built. An engine that is not started just finds the new value at its next start.
void Engine::setActivated(bool on) {
    if (g_bActivated.load() == on) return;
    LOGF(Log::EVT, "Engine was %s", on ? "activated" : "deactivated");
    // Stored before the restart, so that the new startupWork already sees it.
    g_bActivated = on;
    if (auto engine = instance(); engine && engine->isStarted()) {
        engine->stop();
        engine->start();
    }
}

bool Engine::isActivated() { return g_bActivated.load(); }

bool Engine::krispEnabled() { return g_bKrispEnabled.load(); }

void Engine::enableWebRTCTrace(Tracer::Level level) { Tracer::setLevel(level); }

// Impl receives *this while the engine is still being built, and only stores the reference for its
// hooks. No thread starts here: shared_from_this() can't work until a shared_ptr owns the engine.
Engine::Engine() : EngineBase("VoE"), m_impl(std::make_unique<Impl>(*this, m_io, m_mutex)) {}

// Every thread holds a reference, so they have all been joined by stop() unless the last reference went with a
// thread of an engine that was never stopped; the threads' holder lets that one end by itself.
Engine::~Engine() = default;

// Needs an engine owned by a shared_ptr, because the threads take a reference to it.
void Engine::start() { m_impl->threads.start(shared_from_this(), startupWait()); }

void Engine::stop() { m_impl->threads.stop(shared_from_this()); }

// The start hook. Objects are built outside the engine lock where possible and published under it
// one by one, so other threads wait only briefly. When deactivated it skips the factories, codecs
// and devices but still starts the timers.
void Engine::startupWork() {
    LOGS(Log::EVT, "Starting");
    if (g_bActivated) {
        if (std::getenv("QX_VOE_WEBRTC_TRACE") != nullptr) Tracer::setLevel(Tracer::TraceAll);
        g_bKrispEnabled = true;
        m_xTracer.attach();
        auto callFactory = mediakit::CreateCallFactory();
        auto eventLog = mediakit::RtcEventLog::CreateNull();
        {
            Guard guard(m_impl->mutex);
            m_impl->callFactory = std::move(callFactory);
            m_impl->eventLog = std::move(eventLog);
            m_impl->encoderFactory = mediakit::CreateBuiltinAudioEncoderFactory();
            m_impl->decoderFactory = mediakit::CreateBuiltinAudioDecoderFactory();
        }
        // Must follow the factories, as it reads the supported encoders through encoderFactory()
        // without a null check.
        loadCodecs();
        auto manager = std::make_shared<DeviceManager>();
        {
            Guard guard(m_impl->mutex);
            m_impl->deviceManager = manager;
        }
        auto monitor = std::make_shared<DeviceMonitor>();
        {
            Guard guard(m_impl->mutex);
            m_impl->deviceMonitor = monitor;
        }
        if (g_bKrispEnabled) KrispAudio::init(VoIPEnvironment::instance().resourcesManager().getKrispPath());
    }
    if (const std::function<void()> slowWork = testStartupWork()) slowWork();
    {
        Guard guard(m_impl->mutex);
        // The timers belong to the engine, so a strong reference in their callbacks would form a
        // cycle and the engine would never be freed. A tick that finds the engine gone does
        // nothing.
        const std::weak_ptr<Engine> weak = weak_from_this();
        if (!m_impl->timer) m_impl->timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_impl->io));
        if (!m_impl->processMsgsTimer) m_impl->processMsgsTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_impl->io));
        m_impl->timer->start(1000, [weak] {
            if (auto self = weak.lock()) self->onTimer();
        });
        m_impl->processMsgsTimer->start(100, [weak] {
            if (auto self = weak.lock()) self->onProcessMsgsTimer();
        });
    }
    // Selects the first playout device and then the first record device, marked as automatic
    // choices. This comes after the device manager and monitor are published; without a manager,
    // as when deactivated, both calls return at once.
    onSetDevice(0, true, true, true);
    onSetDevice(0, true, false, true);
    LOGS(Log::EVT, "Started");
}

// The stop hook. The device objects are moved out under the lock and ended after it, and the
// members are left null, so late callers of deviceManager() get null instead of a dying object.
void Engine::stopWork() {
    std::shared_ptr<DeviceManager> manager;
    std::shared_ptr<DeviceMonitor> monitor;
    bool wasRunning = false;
    {
        Guard guard(m_impl->mutex);
        // Decides whether there is anything to tear down. When false, the device objects and
        // codecs stay where they are and the local pointers remain null.
        wasRunning = m_impl->threads.stopped();
        if (wasRunning) {
            manager = std::move(m_impl->deviceManager);
            m_impl->codecs.clear();
            monitor = std::move(m_impl->deviceMonitor);
        }
    }
    // Released outside the engine lock: the monitor's system may be inside a callback that asks for it.
    manager.reset();
    // Closed explicitly because a caller of deviceMonitor() may still hold a reference, in which
    // case reset() alone would not end it.
    if (monitor) monitor->close();
    monitor.reset();
    if (wasRunning) {
        KrispAudio::destroy();
        LOGS(Log::EVT, "Engine instance has been destroyed");
    }
    m_xTracer.detach();
}

bool Engine::isStarted() const { return m_impl->threads.started(); }

bool Engine::onEngineThread() const { return m_impl->threads.onEngineThread(); }

// Runs work on an engine thread without holding the engine lock and blocks until it is done. False
// means the work was not queued; true means it ended, even if it threw, since the exception is
// only logged.
bool Engine::postAndWait(const char* what, std::function<void()> work) {
    // An engine thread waiting for its own queue could block for good, so the call is refused
    // instead.
    if (onEngineThread()) {
        LOGF(Log::FLT, "[VoE] %s refused: called on an engine thread", what);
        return false;
    }
    {
        Guard guard(m_impl->mutex);
        // With no threads running nobody would take the work from the queue, and the wait below
        // would not end.
        if (!m_impl->threads.running()) return false;
    }
    struct Request {
        Utils::Mutex lock;
        std::condition_variable cond;
        bool done GUARDED_BY(lock) = false;
    };
    // Shared with the handler, which may still be inside notify_all or releasing the lock when the
    // waiter has woken and returned. On the waiter's stack it could be gone by then.
    auto request = std::make_shared<Request>();
    boost::asio::post(m_impl->io, [self = shared_from_this(), request, what, work = std::move(work)] {
        // An exception must not leave here before done is set, or the caller would wait forever.
        try {
            work();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[VoE] %s failed: %s", what, e.what());
        }
        Utils::LockGuard guard(request->lock);
        request->done = true;
        request->cond.notify_all();
    });
    Utils::UniqueLock lock(request->lock);
    // Waits on the flag and not just the signal, so a spurious wakeup, or work that finishes
    // before the wait begins, is handled.
    lock.wait(request->cond, [&]() REQUIRES(request->lock) { return request->done; });
    return true;
}

// The path behind the blocking getters and setVQEConfig. Their lambdas are marked as requiring the
// engine lock. When the work is refused they are not run, so each getter must preset the value it
// returns.
bool Engine::waitedLocked(const char* what, const std::function<void()>& work) {
    // A deactivated engine serves nothing; on an engine thread the refusal is logged all the same.
    if (!g_bActivated && !onEngineThread()) return false;
    return postAndWaitLocked(m_impl->threads, shared_from_this(), what, work);
}

// Returns null when the engine is deactivated or the constructor throws. The caller owns the
// channel; the engine only registers it.
std::shared_ptr<Channel> Engine::createChannel() {
    if (!g_bActivated) return {};
    Guard guard(m_impl->mutex);
    try {
        // The counter is raised first, so the first ID is 1. A failed construction uses up its
        // number too, and destroying a channel does not give its number back.
        auto channel = std::make_shared<Channel>(++m_impl->channelCounter);
        m_impl->channels[channel->id()] = channel.get();
        return channel;
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to create a channel: %s", e.what());
        return {};
    }
}

// Only unregisters the channel. Taking the lock means this waits for a timer or settings loop on
// another thread, so once it returns such a loop no longer reaches the channel.
void Engine::destroyChannel(uint32_t id) {
    Guard guard(m_impl->mutex);
    if (m_impl->channels.erase(id) == 0) LOGF(Log::FLT, "Channel with ID=%u doesn't exist", id);
}

std::vector<Codec> Engine::codecs() const {
    Guard guard(m_impl->mutex);
    return m_impl->codecs;
}

void Engine::setCodecsForTesting(std::vector<Codec> codecs) {
    Guard guard(m_impl->mutex);
    m_impl->codecs = std::move(codecs);
}

// Keeps the supported encoders that have a payload type here and drops the rest. The list is built
// locally and swapped in at the end, so readers see the old list or the full new one.
void Engine::loadCodecs() {
    std::vector<Codec> codecs;
    for (const auto& spec : encoderFactory()->GetSupportedEncoders()) {
        int payloadType = -1;
        const std::string& name = spec.format.name;
        // ISAC is told apart by its sample rate: 32000 gives 104, 16000 gives 103, and another
        // rate is skipped. 0, 8 and 9 are the fixed RTP numbers for their codecs, while 103, 104
        // and 120 lie in the dynamic range, so both ends must agree on them.
        if (name == "opus")
            payloadType = 120;
        else if (name == "ISAC" && spec.info.sample_rate_hz == 32000)
            payloadType = 104;
        else if (name == "ISAC" && spec.info.sample_rate_hz == 16000)
            payloadType = 103;
        else if (name == "G722")
            payloadType = 9;
        else if (name == "PCMA")
            payloadType = 8;
        else if (name == "PCMU")
            payloadType = 0;
        // Tests for negative, not zero, because 0 is the valid type of PCMU.
        if (payloadType < 0) continue;
        Codec codec;
        codec.payloadType = payloadType;
        codec.clockRate = spec.format.clockrate_hz;
        codec.name = name;
        codec.channels = static_cast<int32_t>(spec.format.num_channels);
        codecs.push_back(std::move(codec));
    }
    Guard guard(m_impl->mutex);
    m_impl->codecs = std::move(codecs);
}

namespace {

// A query of the device manager on the engine thread: a failure is logged at FLT and leaves the result as it was.
template <typename T, typename Query>
void askDeviceManager(const std::shared_ptr<DeviceManager>& manager, T& result, const char* failure, Query query) {
    // No manager exists while deactivated or stopped; the caller's preset value then stands.
    if (!manager) return;
    try {
        result = query(*manager);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s: %s", failure, e.what());
    }
}

}  // namespace

// Gives -1 when the engine is deactivated, the call is refused or there is no device manager.
int Engine::playoutDevice() {
    int result = -1;
    waitedLocked("playoutDevice()", [&]() REQUIRES(m_impl->mutex) {
        if (auto dm = m_impl->deviceManager) result = dm->playoutDevice();
    });
    return result;
}

int Engine::recordDevice() {
    int result = -1;
    waitedLocked("recordDevice()", [&]() REQUIRES(m_impl->mutex) {
        if (auto dm = m_impl->deviceManager) result = dm->recordDevice();
    });
    return result;
}

// An empty list can mean no devices, a failed query or an engine that isn't serving; only the
// failed query is logged here.
std::vector<Device> Engine::playoutDevices() {
    std::vector<Device> result;
    waitedLocked("playoutDevices()", [&]() REQUIRES(m_impl->mutex) {
        askDeviceManager(m_impl->deviceManager, result, "Failed to get playout devices",
                         [](DeviceManager& dm) { return dm.playoutDevices(); });
    });
    return result;
}

std::vector<Device> Engine::recordDevices() {
    std::vector<Device> result;
    waitedLocked("recordDevices()", [&]() REQUIRES(m_impl->mutex) {
        askDeviceManager(m_impl->deviceManager, result, "Failed to get record devices",
                         [](DeviceManager& dm) { return dm.recordDevices(); });
    });
    return result;
}

int Engine::defaultPlayoutDevice() {
    int result = -1;
    waitedLocked("defaultPlayoutDevice()", [&]() REQUIRES(m_impl->mutex) {
        askDeviceManager(m_impl->deviceManager, result, "Failed to get default playout device",
                         [](DeviceManager& dm) { return dm.defaultPlayoutDevice(); });
    });
    return result;
}

int Engine::defaultRecordDevice() {
    int result = -1;
    waitedLocked("defaultRecordDevice()", [&]() REQUIRES(m_impl->mutex) {
        askDeviceManager(m_impl->deviceManager, result, "Failed to get default record device",
                         [](DeviceManager& dm) { return dm.defaultRecordDevice(); });
    });
    return result;
}

// 0 is also the answer when the volume can't be read, so it does not prove that the microphone is
// turned down.
unsigned Engine::micVolume() {
    unsigned result = 0;
    waitedLocked("micVolume()", [&]() REQUIRES(m_impl->mutex) {
        askDeviceManager(m_impl->deviceManager, result, "Failed to get mic volume",
                         [](DeviceManager& dm) { return dm.micVolume(); });
    });
    return result;
}

unsigned Engine::speakerVolume() {
    unsigned result = 0;
    waitedLocked("speakerVolume()", [&]() REQUIRES(m_impl->mutex) {
        askDeviceManager(m_impl->deviceManager, result, "Failed to get speaker volume",
                         [](DeviceManager& dm) { return dm.speakerVolume(); });
    });
    return result;
}

// Goes through the engine threads, so a refused or deactivated call yields a default config and
// not the stored one.
VQEConfig Engine::getVQEConfig() {
    VQEConfig result;
    waitedLocked("getVQEConfig()", [&]() REQUIRES(m_impl->mutex) { result = m_impl->vqe; });
    return result;
}

// Reads the stored config directly under the lock. Unlike getVQEConfig it works on an engine
// thread and while deactivated.
VQEConfig Engine::vqeConfig() const {
    Guard guard(m_impl->mutex);
    return m_impl->vqe;
}

// Blocks until the channels have been reconfigured. While deactivated the request is dropped, not
// remembered.
void Engine::setVQEConfig(const VQEConfig& config) {
    waitedLocked("setVQEConfig()", [&]() REQUIRES(m_impl->mutex) { m_impl->updateVQEConfig(*this, config); });
}

// Stores a corrected copy of the request and pushes it to the registered channels.
void Engine::Impl::updateVQEConfig(Engine& engine, const VQEConfig& requested) {
    VQEConfig config = requested;
    config.verify();
    if (config != requested)
        LOGF(Log::EVT, "Had to change VQE config: %s -> %s", requested.toString().c_str(), config.toString().c_str());
    // Compared after verify(), so a request that is corrected back to the current config leaves
    // the channels alone.
    if (config == vqe) return;
    LOGF(Log::EVT, "Updated VQE config: %s -> %s", vqe.toString().c_str(), config.toString().c_str());
    // Must be stored before the loop, because applyVQEConfig takes its settings from here and not
    // from an argument.
    vqe = config;
    for (const auto& [id, channel] : channels) {
        // Caught per channel, so that one failing channel doesn't keep the others on the old
        // config.
        try {
            if (auto apm = channel->apm()) engine.applyVQEConfig(channel, *apm);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Channel's(id=%u) VQE configuring error: %s", id, e.what());
        }
    }
}

// Writes the stored config into one audio processing module. The channel may be null, and then
// Krisp is left untouched. Failing calls are logged and the rest still applied, so a module can
// end up partly configured.
void Engine::applyVQEConfig(Channel* channel, mediakit::AudioProcessing& apm) {
    VQEConfig vqe;
    {
        Guard guard(m_impl->mutex);
        vqe = m_impl->vqe;
    }
    LOGF(Log::EVT, "Applying VQE config: %s", vqe.toString().c_str());
    mediakit::AudioProcessing::ExtraOptions extra;
    extra.delay_agnostic = vqe.delay_agnostic_aec;
    extra.extended_filter = vqe.ext_filter_aec;
    extra.experimental_ns = vqe.exp_ns;
    apm.SetExtraOptions(extra);

    // Read, changed and written back, so fields not named here keep their values.
    mediakit::AudioProcessing::Config config = apm.GetConfig();
    config.echo_canceller.enabled = vqe.ec_enabled;
    config.echo_canceller.mobile_mode = vqe.ec_mode == VQEConfig::EcAecm;
    config.echo_canceller.legacy_moderate_suppression_level = false;
    config.residual_echo_detector.enabled = vqe.residual_echo_detector;
    config.high_pass_filter.enabled = vqe.high_pass_filter;
    apm.ApplyConfig(config);

    const bool krisp = g_bKrispEnabled.load();
    VQEConfig::NsLevel level = vqe.ns_level;
    // Krisp asked for but not enabled becomes NsHigh, which sends the code into the WebRTC branch
    // below. That branch therefore never passes NsKrisp to nsLevelToNative.
    if (vqe.ns_enabled && level == VQEConfig::NsKrisp && !krisp) level = VQEConfig::NsHigh;
    if (vqe.ns_enabled && level == VQEConfig::NsKrisp) {
        LOGS(Log::EVT, "Disabling WebRTC NS");
        // Only one suppressor should work on the signal, so each branch turns the other one off
        // before turning its own on.
        if (apm.EnableNoiseSuppression(false) != 0) LOGS(Log::FLT, "Failed to disable WebRTC NS");
        LOGS(Log::EVT, "Enabling Krisp NS");
        if (channel) channel->enableKrispAudioProcessing(true);
    } else if (vqe.ns_enabled) {
        if (channel && krisp) {
            LOGS(Log::EVT, "Disabling Krisp NS");
            channel->enableKrispAudioProcessing(false);
        }
        if (apm.SetNoiseSuppressionLevel(VQEConfig::nsLevelToNative(level)) != 0)
            LOGS(Log::FLT, "Failed to set WebRTC NS level");
        LOGS(Log::EVT, "Enabling WebRTC NS");
        if (apm.EnableNoiseSuppression(true) != 0) LOGS(Log::FLT, "Failed to enable WebRTC NS");
    } else {
        if (channel && krisp) {
            LOGS(Log::EVT, "Disabling Krisp NS");
            channel->enableKrispAudioProcessing(false);
        }
        LOGS(Log::EVT, "Disabling WebRTC NS");
        if (apm.EnableNoiseSuppression(false) != 0) LOGS(Log::FLT, "Failed to disable WebRTC NS");
    }

    // Fetched again and not reused, so that anything the suppression calls changed in the module's
    // config isn't overwritten by the older copy.
    config = apm.GetConfig();
    config.gain_controller2.enabled = vqe.agc_enabled;
    config.gain_controller2.adaptive_digital.enabled = vqe.agc_enabled;
    config.level_estimation.enabled = vqe.agc_enabled;
    apm.ApplyConfig(config);
    if (apm.SetGainControlMode(VQEConfig::agcModeToNative(vqe.agc_mode)) != 0) LOGS(Log::FLT, "Failed to set AGC mode");
    if (apm.EnableGainControl(vqe.agc_enabled) != 0) LOGS(Log::FLT, "Failed to enable/disable AGC");
}

// Builds a call around the given audio objects. The config carries the event log as a bare
// pointer, so the log stays owned by the engine. The VQE settings are applied first, so the call
// starts with them.
std::unique_ptr<mediakit::Call> Engine::createCall(Channel* channel, std::shared_ptr<mediakit::AudioProcessing> apm,
                                                   std::shared_ptr<mediakit::AudioState> state) {
    mediakit::CallConfig config;
    mediakit::CallFactory* factory = nullptr;
    {
        Guard guard(m_impl->mutex);
        config.event_log = m_impl->eventLog.get();
        factory = m_impl->callFactory.get();
    }
    // In bits per second: the estimate starts at 300 kbit/s and may move between 30 kbit/s and 2
    // Mbit/s.
    config.bitrate_config.min_bitrate_bps = 30000;
    config.bitrate_config.start_bitrate_bps = 300000;
    config.bitrate_config.max_bitrate_bps = 2000000;
    config.audio_processing = apm;
    config.audio_state = std::move(state);
    if (apm) applyVQEConfig(channel, *apm);
    if (!factory) return nullptr;
    return factory->CreateCall(config);
}

std::shared_ptr<DeviceManager> Engine::deviceManager() const {
    Guard guard(m_impl->mutex);
    return m_impl->deviceManager;
}

std::shared_ptr<DeviceMonitor> Engine::deviceMonitor() const {
    Guard guard(m_impl->mutex);
    return m_impl->deviceMonitor;
}

// Selects a device by its index in the current list, then passes the result to the channels and
// the monitor. Errors are logged and swallowed, since callers have either posted this and gone on
// or are in the start hook.
void Engine::onSetDevice(int index, bool applyToChannels, bool playout, bool automatic) {
    const std::shared_ptr<DeviceManager> manager = deviceManager();
    if (!manager) return;
    const char* kind = playout ? "playout" : "record";
    try {
        std::vector<Device> devices = playout ? manager->playoutDevices() : manager->recordDevices();
        // With an empty list even index 0 fails here, as 0 >= 0; that is the path taken at startup
        // on a machine without devices.
        if (index < 0 || static_cast<size_t>(index) >= devices.size())
            Exception::raisef("%s device(id=%d) is out of range", kind, index);
        if (playout)
            manager->setPlayoutDevice(index, false);
        else
            manager->setRecordDevice(index, false);
        // The manager is asked what it really selected, and the list is read again, because the
        // selection or the devices may have changed since the first read.
        const int selected = playout ? manager->playoutDevice() : manager->recordDevice();
        devices = playout ? manager->playoutDevices() : manager->recordDevices();
        if (selected < 0 || static_cast<size_t>(selected) >= devices.size())
            Exception::raisef("set %s device(id=%d) is out of range", kind, index);
        const Device& device = devices[static_cast<size_t>(selected)];
        LOGF(Log::EVT, "Set %s device to [%s]: guid=%s", kind, device.name.c_str(), device.guid.c_str());
        // Leaves the monitor as well as the channels on their previous device.
        if (!applyToChannels) return;
        {
            Guard guard(m_impl->mutex);
            // Channels get the index read back from the manager, not the requested one. The lock
            // keeps them registered during the loop.
            for (const auto& entry : m_impl->channels) {
                if (playout)
                    entry.second->setPlayoutDevice(selected, true);
                else
                    entry.second->setRecordDevice(selected, true);
            }
        }
        if (auto monitor = deviceMonitor()) monitor->setDevice(device, !playout, automatic);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to set %s device: %s", kind, e.what());
    }
}

// Returns before the device has changed. A request made while the engine is stopped or deactivated
// is dropped without a log line; one that fails later shows up only in the log.
void Engine::setPlayoutDevice(int index, bool applyToChannels, bool automatic) {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.started() || !g_bActivated) return;
    // The strong reference keeps the engine alive until the queued work has run or been discarded.
    boost::asio::post(m_impl->io, [self = shared_from_this(), index, applyToChannels, automatic] {
        self->onSetDevice(index, applyToChannels, true, automatic);
    });
}

void Engine::setRecordDevice(int index, bool applyToChannels, bool automatic) {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.started() || !g_bActivated) return;
    boost::asio::post(m_impl->io, [self = shared_from_this(), index, applyToChannels, automatic] {
        self->onSetDevice(index, applyToChannels, false, automatic);
    });
}

void Engine::setMicVolume(unsigned volume) {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.started() || !g_bActivated) return;
    boost::asio::post(m_impl->io, [self = shared_from_this(), volume] {
        // Looked up when the work runs and not when it is posted, because deviceListChanged may
        // have swapped the manager in between.
        const auto manager = self->deviceManager();
        if (!manager) return;
        try {
            manager->setMicVolume(volume);
            LOGF(Log::EVT, "Set mic volume to %u", volume);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Failed to set mic volume: %s", e.what());
        }
    });
}

void Engine::setSpeakerVolume(unsigned volume) {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.started() || !g_bActivated) return;
    boost::asio::post(m_impl->io, [self = shared_from_this(), volume] {
        const auto manager = self->deviceManager();
        if (!manager) return;
        try {
            manager->setSpeakerVolume(volume);
            LOGF(Log::EVT, "Set speaker volume to %u", volume);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Failed to set speaker volume: %s", e.what());
        }
    });
}

// The name is stored by the posted work, so getSoundSharingDeviceName may return the old one for a
// moment.
void Engine::setSoundSharingDeviceName(const std::string& name) {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.started() || !g_bActivated) return;
    boost::asio::post(m_impl->io, [self = shared_from_this(), name] {
        {
            Guard guard(self->m_impl->mutex);
            self->m_impl->soundSharingDeviceName = name;
        }
        // Called after the inner block has released the engine lock, so the device code never runs
        // under it here.
        DeviceManager::setIgnoredPlayoutDeviceName(name);
    });
}

std::string Engine::getSoundSharingDeviceName() const {
    Guard guard(m_impl->mutex);
    return m_impl->soundSharingDeviceName;
}

// Replaces the device manager with a fresh one so that the new device list is picked up, then
// tells the monitor.
void Engine::deviceListChanged() {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.started() || !g_bActivated) return;
    boost::asio::post(m_impl->io, [self = shared_from_this()] {
        auto manager = std::make_shared<DeviceManager>();
        std::shared_ptr<DeviceMonitor> monitor;
        {
            Guard guard(self->m_impl->mutex);
            // After the swap the local pointer holds the old manager. It is released below,
            // outside the lock, and before the monitor reacts to the change; callers still holding
            // a copy keep it alive a little longer.
            std::swap(self->m_impl->deviceManager, manager);
            monitor = self->m_impl->deviceMonitor;
        }
        manager.reset();
        if (monitor) monitor->onDeviceListChanged();
    });
}

// Posted and not handled in place, so the audio path that reports the end never waits for the
// engine lock. Holding the source keeps it alive until the channel has seen it.
void Engine::fileSourceEnded(uint32_t channelId, std::shared_ptr<FileSource> source) {
    boost::asio::post(m_impl->io, [self = shared_from_this(), channelId, source = std::move(source)] {
        Guard guard(self->m_impl->mutex);
        // The channel may have been destroyed while this was queued, so it is found by ID and a
        // missing one is ignored.
        auto it = self->m_impl->channels.find(channelId);
        if (it != self->m_impl->channels.end()) it->second->fileSourceEnded(source);
    });
}

// Periodic work for the channels and the monitor's volume levels, all under the engine lock, so a
// slow channel delays other users of the lock.
void Engine::onTimer() {
    Guard guard(m_impl->mutex);
    // A tick may already be queued when the threads are being stopped; it then ends the timer and
    // touches no channel.
    if (!m_impl->threads.running()) {
        m_impl->timer->stop();
        return;
    }
    for (const auto& [id, channel] : m_impl->channels) {
        // One channel's failure is logged and the others still get their tick. A channel must not
        // unregister itself from within this call: the recursive lock would let it, and the loop's
        // iterator would become invalid.
        try {
            channel->onTimerEvent();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Channel's(id=%u) timer event failure: %s", id, e.what());
        }
    }
    if (m_impl->deviceMonitor) m_impl->deviceMonitor->updateVolumeLevels();
}

// Lets the media thread object wrapped around the current engine thread handle its pending
// messages. Its timer has a tenth of onTimer's interval, 100 against 1000, so messages don't wait
// for the slower tick.
void Engine::onProcessMsgsTimer() {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.running()) {
        m_impl->processMsgsTimer->stop();
        return;
    }
    if (mediakit::Thread* thread = mediakit::Thread::Current()) thread->ProcessMessages(10);
}

// A missing factory and an unsupported codec give the same default-made format. The list is
// fetched outside the lock, through a copied reference to the factory.
mediakit::SdpAudioFormat Engine::findEncFormat(const Codec& codec) const {
    const auto factory = encoderFactory();
    return factory ? findFormat(factory->GetSupportedEncoders(), codec) : mediakit::SdpAudioFormat();
}

mediakit::SdpAudioFormat Engine::findDecFormat(const Codec& codec) const {
    const auto factory = decoderFactory();
    return factory ? findFormat(factory->GetSupportedDecoders(), codec) : mediakit::SdpAudioFormat();
}

std::shared_ptr<mediakit::AudioEncoderFactory> Engine::encoderFactory() const {
    Guard guard(m_impl->mutex);
    return m_impl->encoderFactory;
}

std::shared_ptr<mediakit::AudioDecoderFactory> Engine::decoderFactory() const {
    Guard guard(m_impl->mutex);
    return m_impl->decoderFactory;
}

}  // namespace vz::VoE
