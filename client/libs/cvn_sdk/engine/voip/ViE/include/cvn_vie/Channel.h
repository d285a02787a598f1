#pragma once

#include "cvn_vie/ViETypes.h"
#include "cvn_voip_media/MediaEngine.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz::ViE {

// The video of one call, a media engine of type 8 with no receive port of its own. It keeps the last
// configuration it was given and renders no frames.
class Channel : public MediaEngine {
public:
    struct Config : VideoSettings {
        Endpoint destination;
        uint32_t sessionId = 0;
    };

    explicit Channel(uint32_t id);
    ~Channel() override;

    int localReceivePort() const override { return -1; }
    virtual void participantUpdated(uint32_t participantId);

    void setup(const Config& config);
    void renderFrames(std::map<uint32_t, std::shared_ptr<Frame>>& frames, unsigned& count);
    void onVideoFramesAnnounced();

    uint32_t id() const { return m_id; }
    const Config& config() const { return m_config; }
    int setupCountForTesting() const { return m_setups; }
    const std::vector<uint32_t>& updatedParticipantsForTesting() const { return m_updated; }

private:
    const uint32_t m_id;
    Config m_config;
    int m_setups = 0;
    std::vector<uint32_t> m_updated;
};

// The process-wide video engine.
class Engine {
public:
    static void create();
    // The engine never captures from the named devices.
    static void create(const std::vector<std::string>& blockedCaptureDevices);
    static void destroy();
    // Null before create() and after destroy().
    static std::shared_ptr<Engine> instance();

    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    virtual ~Engine();

    // A new channel with the next identifier, or null (logged) when none can be made.
    std::shared_ptr<Channel> createChannel();
    const std::vector<std::string>& blockedCaptureDevices() const { return m_blocked; }
    // True when an engine exists and never captures from the named device.
    static bool isDeviceBlocked(const std::string& name);
    // Tests: make createChannel fail.
    void failChannelsForTesting(bool fail) { m_fail = fail; }
    // The set of cameras changed. This engine runs no capture thread of its own, so noting the change is all there
    // is to do. Any thread.
    void onNewDeviceFound();
    int deviceChangesForTesting() const;

    // The render frame pool, any thread. A new I420 picture of that size (pixels not set), rotation 0, time 0.
    RenderFrame* allocRenderFrame(int width, int height);
    // Null is ignored; a frame the pool does not hold is logged and left alone.
    void releaseRenderFrame(RenderFrame* frame);
    size_t renderFramesForTesting() const;

private:
    mutable std::mutex m_lock;
    uint32_t m_channelCounter = 0;
    int m_deviceChanges = 0;
    bool m_fail = false;
    std::vector<std::string> m_blocked;
    mutable Utils::Mutex m_renderFramesLock;
    // Frames still held when the engine goes are freed with it: every channel, and so every user, is gone by then.
    std::map<RenderFrame*, std::unique_ptr<RenderFrame>> m_renderFrames GUARDED_BY(m_renderFramesLock);
};

}  // namespace vz::ViE
