#pragma once

#include "cvn_vie/ViETypes.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_voip_core/EngineBase.h"
#include "cvn_voip_core/EngineThreads.h"

#include <boost/asio/ts/netfwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mediakit {
class Call;
class CallFactory;
}  // namespace mediakit

namespace vz::ViE {

class Channel;
class DeviceManager;

// The process-wide video engine: the engine thread all video work runs on (with a backup thread while the primary
// one is stuck in its start-up), the kit objects every call shares, the registry of video channels with their
// one-second tick, the capture device manager, the confirmed capture settings and the render frame pool.
//
// Waited requests (devices, capabilities, device changes) are refused on an engine thread: nobody could serve them.
class Engine : public EngineBase<Engine>, public std::enable_shared_from_this<Engine> {
public:
    using BackupThreadInterruptException = EngineThreads::BackupThreadInterruptException;

    static void create();
    // The engine never offers the named devices. Nothing changes when an engine exists.
    static void create(const std::vector<std::string>& blockedCaptureDevices);
    static void destroy();
    // Null before create() and after destroy().
    static std::shared_ptr<Engine> instance();
    // True when an engine exists and never offers the named device (exact, case-sensitive).
    static bool isDeviceBlocked(const std::string& name);

    // Tests, for engines started from then on: the call factory (the base has the other hooks).
    static void setCallFactoryForTesting(std::function<std::unique_ptr<mediakit::CallFactory>()> make);

    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    virtual ~Engine();

    // The VoIP service's thread. stop() on an engine thread is refused (logged): that thread cannot join itself.
    void start();
    void stop();

    // Any thread.
    bool isStarted() const;
    bool onEngineThread() const;

    // A new channel with the next identifier (1, 2, 3 ... never reused, not even after a failure), or null (logged).
    // The caller owns it; it leaves the registry from its destructor.
    std::shared_ptr<Channel> createChannel();
    void destroyChannel(uint32_t id);
    const std::vector<std::string>& blockedCaptureDevices() const { return m_blocked; }
    // Tests: make createChannel fail.
    void failChannelsForTesting(bool fail);

    // Engine thread: a new call on the shared kit objects, sized for the three sent layers; null before start-up.
    std::unique_ptr<mediakit::Call> createCall();

    // Waited on the engine thread; empty before start-up has finished.
    std::vector<Device> devices();
    std::vector<DevCapability> devCapabilities(const Device& device);
    // The set of cameras changed: a fresh device manager, waited for.
    void onNewDeviceFound();
    int deviceChangesForTesting() const;

    std::shared_ptr<DeviceManager> deviceManager() const;
    // Engine thread.
    void resetDeviceManager();
    void onCaptureEngineFailback(int src, int dst, bool success);
    // Posted when started, otherwise ignored.
    void setConfirmedCaptureSettings(int engine, RawFormat::Type format);
    bool hasConfirmedCaptureSettings() const;

    // The render frame pool, any thread. A new I420 picture of that size (pixels not set), rotation 0, time 0.
    RenderFrame* allocRenderFrame(int width, int height);
    // Null is ignored; a frame the pool does not hold is logged and left alone.
    void releaseRenderFrame(RenderFrame* frame);
    size_t renderFramesForTesting() const;

private:
    struct Impl;

    void onStarted();
    void onStopped();
    void onTimeout();
    bool waited(const char* what, const std::function<void()>& work);

    std::unique_ptr<Impl> m_impl;
    std::vector<std::string> m_blocked;
    mutable Utils::Mutex m_renderFramesLock;
    // Frames still held when the engine goes are freed with it: every channel, and so every user, is gone by then.
    std::map<RenderFrame*, std::unique_ptr<RenderFrame>> m_renderFrames GUARDED_BY(m_renderFramesLock);
};

}  // namespace vz::ViE

namespace vz {
template <>
EngineBase<ViE::Engine>::Hooks& EngineBase<ViE::Engine>::hooks();
}  // namespace vz
