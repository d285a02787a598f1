#pragma once

#include "cvn_vie/Engine.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_voip_media/MediaEngine.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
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
    // The engine's one-second tick, engine thread, under the engine lock.
    virtual void onTimerEvent();

    uint32_t id() const { return m_id; }
    const Config& config() const { return m_config; }
    int setupCountForTesting() const { return m_setups; }
    const std::vector<uint32_t>& updatedParticipantsForTesting() const { return m_updated; }
    int timerEventsForTesting() const { return m_timerEvents.load(); }

private:
    const uint32_t m_id;
    Config m_config;
    int m_setups = 0;
    std::vector<uint32_t> m_updated;
    std::atomic<int> m_timerEvents{0};
};

}  // namespace vz::ViE
