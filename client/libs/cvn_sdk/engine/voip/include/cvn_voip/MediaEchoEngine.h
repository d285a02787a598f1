#pragma once

#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_media/MediaEngine.h"

#include <cstdint>

namespace vz {

// The audio engine of a network test call: sends a fixed probe every 20 ms toward the media server, counts the
// probes that come back unchanged, reports the ratio to the session and hangs the call up once enough came back.
// Runs on the VoIP io context.
class MediaEchoEngine : public MediaEngine {
public:
    static constexpr uint32_t kProbeSize = 172;
    static constexpr uint32_t kHeaderSize = 12;

    MediaEchoEngine();
    ~MediaEchoEngine() override;

    void onIncomingRTP(const uint8_t* data, int length) override;
    void start(const Endpoint& remote) override;
    // Also closes the transport at once.
    void stop() override;
    void onTimerTick() override;

    uint32_t sentCount() const { return m_sentCount; }
    uint32_t echoedCount() const { return m_echoedCount; }

private:
    RTPPacket m_probe;
    // The payload bytes are never written; only their staying the same matters.
    uint8_t m_probeBuffer[kProbeSize] = {};
    uint32_t m_sentCount = 0;
    uint32_t m_echoedCount = 0;
};

}  // namespace vz
