/*
 * Measures how many probe packets come back from the far end and closes the session once enough
 * have. start prepares the probe, resets the counts and creates the transport; each timer tick
 * sends the next probe and arms the timer again. onIncomingRTP counts the packets that match the
 * probe and gives the session the ratio of echoed to sent.
 */
#include "cvn_voip/MediaEchoEngine.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_voip_core/MediaSession.h"

#include <cstring>

namespace vz {

namespace {

constexpr unsigned kProbePeriodMs = 20;
constexpr uint32_t kHangUpEchoes = 100;
constexpr double kHangUpRatio = 0.5;

}  // namespace

MediaEchoEngine::MediaEchoEngine() : MediaEngine(1, "0.0.0.0") {}

MediaEchoEngine::~MediaEchoEngine() = default;

void MediaEchoEngine::start(const Endpoint& remote) {
    if (!transport) {
        m_sentCount = 0;
        m_echoedCount = 0;
        m_probe.setPayloadType(0);
        try {
            m_probe.serialize(m_probeBuffer, kProbeSize);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "%s", e.what());
        }
    }
    // Without a timer yet, a new transport sends the first probe at once.
    createTransport(remote);
}

void MediaEchoEngine::onTimerTick() {
    m_probe.setSequence(m_probe.sequence() + 1);
    m_probe.setTimestamp(m_probe.timestamp() + kProbePeriodMs);
    try {
        m_probe.serialize(m_probeBuffer, kProbeSize);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
    if (transport) transport->webrtcTransport()->SendRtp(m_probeBuffer, kProbeSize, mediakit::PacketOptions());
    ++m_sentCount;
    engageTimer(kProbePeriodMs);
}

void MediaEchoEngine::onIncomingRTP(const uint8_t* data, int length) {
    // The length is tested first, so memcmp cannot read past a short packet. The header is left
    // out because the sequence and timestamp change with each probe.
    if (length == static_cast<int>(kProbeSize) &&
        std::memcmp(data + kHeaderSize, m_probeBuffer + kHeaderSize, kProbeSize - kHeaderSize) == 0)
        ++m_echoedCount;
    const auto session = voipSession();
    if (!session) return;
    // The first probe leaves with start, so a packet never finds the count at zero.
    const double ratio = m_sentCount == 0 ? 0.0 : double(m_echoedCount) / double(m_sentCount);
    session->setTestQualityRatio(ratio);
    // Both limits must be met: 100 echoes of 180 sent (0.56) close the session, 100 of 200
    // (exactly 0.5) do not.
    if (m_echoedCount >= kHangUpEchoes && ratio > kHangUpRatio) {
        session->close();
        if (timer) timer->stop();
    }
}

void MediaEchoEngine::stop() {
    MediaEngine::stop();
    if (transport) {
        transport->close();
        transport.reset();
    }
}

}  // namespace vz
