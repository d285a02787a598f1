#include "cvn_vie/Engine.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/ASIO/TimerQueue.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/RefObj.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/Thread.h"
#include "cvn_platform_mediakit/VideoCodecs.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_vie/Channel.h"
#include "cvn_vie/DeviceManager.h"
#include "cvn_vie/Profile.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <condition_variable>
#include <stdexcept>
#include <utility>

namespace vz {

template <>
EngineBase<ViE::Engine>::Hooks& EngineBase<ViE::Engine>::hooks() {
    static Hooks hooks;
    return hooks;
}

}  // namespace vz

namespace vz::ViE {

namespace {

Utils::Mutex g_instanceLock;
std::shared_ptr<Engine> g_pxInstance GUARDED_BY(g_instanceLock);

Utils::Mutex g_testingLock;
std::function<std::unique_ptr<mediakit::CallFactory>()> g_callFactory GUARDED_BY(g_testingLock);

using Guard = Utils::RecursiveLockGuard;

}  // namespace

struct Engine::Impl {
    Impl(Engine& engine, boost::asio::io_context& engineIo, Utils::RecursiveMutex& engineMutex);

    // The engine's (its base's), which outlive this.
    boost::asio::io_context& io;
    // The engine lock. Recursive: a channel destroyed inside the tick leaves the registry from its destructor.
    Utils::RecursiveMutex& mutex;
    RefObj::Ptr<ASIO::Timer> timer GUARDED_BY(mutex);
    uint32_t lastChannelId GUARDED_BY(mutex) = 0;
    bool failChannels GUARDED_BY(mutex) = false;
    std::map<uint32_t, Channel*> channels GUARDED_BY(mutex);
    std::shared_ptr<DeviceManager> deviceManager GUARDED_BY(mutex);
    int deviceChanges GUARDED_BY(mutex) = 0;
    std::unique_ptr<mediakit::CallFactory> callFactory GUARDED_BY(mutex);
    std::unique_ptr<mediakit::RtcEventLog> eventLog GUARDED_BY(mutex);
    // The kit makes no call without an audio state; video calls get one without a device.
    std::shared_ptr<mediakit::AudioProcessing> audioProcessing GUARDED_BY(mutex);
    std::shared_ptr<mediakit::AudioState> audioState GUARDED_BY(mutex);
    int confirmedEngine GUARDED_BY(mutex) = -1;
    RawFormat::Type confirmedFormat GUARDED_BY(mutex) = RawFormat::Unknown;
    // Last: its threads are joined before the rest goes.
    EngineThreads threads;
};

Engine::Impl::Impl(Engine& engine, boost::asio::io_context& engineIo, Utils::RecursiveMutex& engineMutex)
    : io(engineIo),
      mutex(engineMutex),
      threads(io, mutex,
              {"ViE", "  VIE  ", " VIE#2 ",
               [](bool primary) {
                   if (primary) mediakit::Thread::WrapCurrentThread();
               },
               [](bool primary) {
                   if (primary) mediakit::Thread::UnwrapCurrentThread();
               },
               [this] {
                   Guard guard(mutex);
                   if (timer) timer->stop();
               },
               [&engine] { engine.onStarted(); }, [&engine] { engine.onStopped(); }}) {}

std::shared_ptr<Engine> Engine::instance() {
    Utils::LockGuard guard(g_instanceLock);
    return g_pxInstance;
}

void Engine::create() { create({}); }

void Engine::create(const std::vector<std::string>& blockedCaptureDevices) {
    std::shared_ptr<Engine> engine;
    {
        Utils::LockGuard guard(g_instanceLock);
        if (g_pxInstance) return;
        g_pxInstance = std::make_shared<Engine>();
        g_pxInstance->m_blocked = blockedCaptureDevices;
        engine = g_pxInstance;
    }
    engine->start();
}

void Engine::destroy() {
    std::shared_ptr<Engine> engine = instance();
    if (!engine) return;
    engine->stop();
    Utils::LockGuard guard(g_instanceLock);
    if (g_pxInstance == engine) g_pxInstance.reset();
}

bool Engine::isDeviceBlocked(const std::string& name) {
    const std::shared_ptr<Engine> engine = instance();
    if (!engine) return false;
    const auto& blocked = engine->m_blocked;
    return std::find(blocked.begin(), blocked.end(), name) != blocked.end();
}

void Engine::setCallFactoryForTesting(std::function<std::unique_ptr<mediakit::CallFactory>()> make) {
    Utils::LockGuard guard(g_testingLock);
    g_callFactory = std::move(make);
}

Engine::Engine() : EngineBase("ViE"), m_impl(std::make_unique<Impl>(*this, m_io, m_mutex)) {}

Engine::~Engine() {
    // Every thread holds a reference, so the last one may go with an engine thread; the threads' holder lets that
    // one end by itself.
    {
        Guard guard(m_impl->mutex);
        if (m_impl->timer) m_impl->timer->stop();
        m_impl->timer.reset();
    }
}

void Engine::start() { m_impl->threads.start(shared_from_this(), startupWait()); }

void Engine::onStarted() {
    std::function<std::unique_ptr<mediakit::CallFactory>()> makeFactory;
    {
        Utils::LockGuard guard(g_testingLock);
        makeFactory = g_callFactory;
    }
    const std::function<void()> slowWork = testStartupWork();
    auto callFactory = makeFactory ? makeFactory() : mediakit::CreateCallFactory();
    auto eventLog = mediakit::RtcEventLog::CreateNull();
    std::shared_ptr<mediakit::AudioProcessing> apm = mediakit::AudioProcessingBuilder().Create();
    auto audioState = mediakit::AudioState::Create({std::make_shared<mediakit::AudioMixer>(), apm, nullptr});
    {
        Guard guard(m_impl->mutex);
        m_impl->callFactory = std::move(callFactory);
        m_impl->eventLog = std::move(eventLog);
        m_impl->audioProcessing = std::move(apm);
        m_impl->audioState = std::move(audioState);
    }
    LOGS(Log::EVT, "Starting");
    {
        Guard guard(m_impl->mutex);
        m_impl->confirmedEngine = -1;
        m_impl->confirmedFormat = RawFormat::Unknown;
        const std::weak_ptr<Engine> weak = weak_from_this();
        if (!m_impl->timer) m_impl->timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_impl->io));
        m_impl->timer->start(1000, [weak] {
            if (auto self = weak.lock()) self->onTimeout();
        });
    }
    Factory::init();
    resetDeviceManager();
    if (slowWork) slowWork();
}

void Engine::stop() { m_impl->threads.stop(shared_from_this()); }

void Engine::onStopped() {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.stopped()) return;
    Factory::shutdown();
    m_impl->callFactory.reset();
}

bool Engine::isStarted() const { return m_impl->threads.started(); }

bool Engine::onEngineThread() const { return m_impl->threads.onEngineThread(); }

void Engine::onTimeout() {
    Guard guard(m_impl->mutex);
    if (!m_impl->threads.running()) return;
    for (const auto& [id, channel] : m_impl->channels) {
        try {
            channel->onTimerEvent();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Channel's(id=%u) timer event failure: %s", id, e.what());
        }
    }
}

std::shared_ptr<Channel> Engine::createChannel() {
    Guard guard(m_impl->mutex);
    const uint32_t id = ++m_impl->lastChannelId;
    try {
        if (m_impl->failChannels) throw std::runtime_error("video engine refused the channel");
        auto channel = std::make_shared<Channel>(id);
        m_impl->channels[id] = channel.get();
        return channel;
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to create a channel: %s", e.what());
        return nullptr;
    }
}

void Engine::destroyChannel(uint32_t id) {
    Guard guard(m_impl->mutex);
    if (m_impl->channels.erase(id) == 0) LOGF(Log::FLT, "Channel with ID=%u doesn't exist", id);
}

void Engine::failChannelsForTesting(bool fail) {
    Guard guard(m_impl->mutex);
    m_impl->failChannels = fail;
}

std::unique_ptr<mediakit::Call> Engine::createCall() {
    double sum = 0;
    for (const FlowQuality::Type flow : {FlowQuality::Q720p, FlowQuality::Q360p, FlowQuality::Q180p})
        sum += Profile::find(1280, 720, 30, flow, false).maxBitrate();
    mediakit::CallConfig config;
    config.bitrate_config.min_bitrate_bps = static_cast<int>(1.1 * sum * 1000);
    config.bitrate_config.start_bitrate_bps = static_cast<int>(1.2 * sum * 1000);
    config.bitrate_config.max_bitrate_bps = config.bitrate_config.start_bitrate_bps;
    Guard guard(m_impl->mutex);
    if (!m_impl->callFactory) return nullptr;
    config.event_log = m_impl->eventLog.get();
    config.audio_state = m_impl->audioState;
    config.audio_processing = m_impl->audioProcessing;
    return m_impl->callFactory->CreateCall(config);
}

bool Engine::waited(const char* what, const std::function<void()>& work) {
    return postAndWaitLocked(m_impl->threads, shared_from_this(), what, work);
}

std::vector<Device> Engine::devices() {
    std::vector<Device> result;
    waited("devices()", [&]() REQUIRES(m_impl->mutex) {
        try {
            const auto manager = m_impl->deviceManager;
            if (!manager) return;
            for (uint32_t i = 0; i < manager->numberOfDevices(); ++i) {
                Device device;
                if (manager->device(i, device)) result.push_back(device);
            }
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Failed to get devices: %s", e.what());
        }
    });
    return result;
}

std::vector<DevCapability> Engine::devCapabilities(const Device& device) {
    std::vector<DevCapability> result;
    if (!device.valid()) return result;
    waited("devCapabilities()", [&]() REQUIRES(m_impl->mutex) {
        try {
            const auto manager = m_impl->deviceManager;
            if (!manager) return;
            for (uint32_t i = 0; i < manager->numberOfDevCapabilities(device); ++i) {
                DevCapability capability;
                if (manager->devCapability(i, device, capability)) result.push_back(capability);
            }
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Failed to get device(%s) capabilities: %s", device.name.c_str(), e.what());
        }
    });
    return result;
}

void Engine::onNewDeviceFound() {
    waited("onNewDeviceFound()", [&]() REQUIRES(m_impl->mutex) {
        if (!m_impl->threads.started()) return;
        LOGS(Log::EVT, "New video devices has been found");
        ++m_impl->deviceChanges;
        resetDeviceManager();
    });
}

int Engine::deviceChangesForTesting() const {
    Guard guard(m_impl->mutex);
    return m_impl->deviceChanges;
}

std::shared_ptr<DeviceManager> Engine::deviceManager() const {
    Guard guard(m_impl->mutex);
    return m_impl->deviceManager;
}

void Engine::resetDeviceManager() {
    int confirmed = -1;
    {
        Guard guard(m_impl->mutex);
        if (m_impl->confirmedEngine >= 0 && m_impl->confirmedFormat != RawFormat::Unknown)
            confirmed = m_impl->confirmedEngine;
    }
    if (confirmed >= 0) Factory::setPlatformCaptureEngine(static_cast<PlatformCaptureEngine>(confirmed));
    auto manager = std::make_shared<DeviceManager>();
    std::shared_ptr<DeviceManager> old;
    Guard guard(m_impl->mutex);
    old = std::exchange(m_impl->deviceManager, std::move(manager));
}

void Engine::onCaptureEngineFailback(int src, int dst, bool success) {
    LOGF(Log::EVT, "Capture engine failback: src=%d, dst=%d, success=%d", src, dst, success ? 1 : 0);
}

void Engine::setConfirmedCaptureSettings(int engine, RawFormat::Type format) {
    // Called by the capturer's thread, which an engine-thread handler may be joining under the engine lock: the
    // lock is taken only by the posted work.
    auto self = weak_from_this().lock();
    if (!self) return;
    boost::asio::post(m_impl->io, [self, engine, format] {
        Impl& impl = *self->m_impl;
        Guard guard(impl.mutex);
        if (!impl.threads.started()) return;
        if (impl.confirmedEngine == engine && impl.confirmedFormat == format) return;
        LOGF(Log::EVT, "Updating confimed capture settings: (%d,%s) => (%d,%s)", impl.confirmedEngine,
             RawFormat::toString(impl.confirmedFormat), engine, RawFormat::toString(format));
        impl.confirmedEngine = engine;
        impl.confirmedFormat = format;
    });
}

bool Engine::hasConfirmedCaptureSettings() const {
    Guard guard(m_impl->mutex);
    return m_impl->confirmedEngine >= 0 && m_impl->confirmedFormat != RawFormat::Unknown;
}

RenderFrame* Engine::allocRenderFrame(int width, int height) {
    auto frame = std::make_unique<RenderFrame>();
    frame->buffer = mediakit::I420Buffer::Create(width, height);
    RenderFrame* pointer = frame.get();
    Utils::LockGuard guard(m_renderFramesLock);
    m_renderFrames.emplace(pointer, std::move(frame));
    LOGF(Log::EVT, "Allocated render frame(%p)", static_cast<void*>(pointer));
    return pointer;
}

void Engine::releaseRenderFrame(RenderFrame* frame) {
    if (frame == nullptr) return;
    std::unique_ptr<RenderFrame> released;
    {
        Utils::LockGuard guard(m_renderFramesLock);
        const auto it = m_renderFrames.find(frame);
        if (it == m_renderFrames.end()) {
            LOGF(Log::FLT, "Failed to find render frame(%p) to be released", static_cast<void*>(frame));
            return;
        }
        released = std::move(it->second);
        m_renderFrames.erase(it);
        LOGF(Log::EVT, "Released render frame(%p)", static_cast<void*>(frame));
    }
}

size_t Engine::renderFramesForTesting() const {
    Utils::LockGuard guard(m_renderFramesLock);
    return m_renderFrames.size();
}

}  // namespace vz::ViE
