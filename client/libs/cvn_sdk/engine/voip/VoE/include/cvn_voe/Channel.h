#pragma once

#include "cvn_voe/VoETypes.h"
#include "cvn_voip/MediaEngine.h"
#include "cvn_voip/SessionController.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace mediakit {
class AudioProcessing;
}

namespace vz::VoE {

class FileSource;

// The voice of one call, an audio media engine with no receive port of its own. It keeps what the media
// dispatcher asks of it.
class Channel : public MediaEngine {
public:
    struct Config {
        bool operator==(const Config& other) const = default;

        Endpoint destination;
        uint32_t sessionId = 0;
        int32_t codecId = -1;
        int32_t playoutDevice = -1;
        int32_t recordDevice = -1;
        bool ringingToneEnabled = false;
        uint32_t ringingToneTimeout = 0;
        bool busyToneEnabled = false;
        uint32_t busyToneTimeout = 0;
        bool mute = false;
        bool hold = false;
        bool serverMute = false;
        bool playoutEnabled = true;
        bool recordingEnabled = true;
    };

    explicit Channel(uint32_t id);
    ~Channel() override;

    int localReceivePort() const override { return -1; }

    void setup(const Config& config);
    void mute(bool on);
    void serverMuteChanged(bool on);
    void hold(bool on);
    void sendDTMF(int event, bool last);
    void participantJoined(const SessionController::Participant& participant);
    void participantLeft(const SessionController::Participant& participant);
    uint32_t speechInputLevel() const { return 0; }
    uint32_t speechOutputLevel() const { return 0; }
    KrispAudioState krispState() const { return KrispAudioState(); }

    // Engine thread; the voice engine's calls.
    std::shared_ptr<mediakit::AudioProcessing> apm() const { return m_apm; }
    void enableKrispAudioProcessing(bool on);
    void onTimerEvent();
    void setPlayoutDevice(int index, bool force);
    void setRecordDevice(int index, bool force);
    void fileSourceEnded(const std::shared_ptr<FileSource>& source);

    uint32_t id() const { return m_id; }
    const Config& config() const { return m_config; }
    // What was asked so far, oldest first.
    const std::vector<std::pair<int, bool>>& dtmfForTesting() const { return m_dtmf; }
    // "+id" for a join, "-id" for a leave.
    const std::vector<std::string>& participantEventsForTesting() const { return m_participants; }
    int setupCountForTesting() const { return m_setups; }

private:
    const uint32_t m_id;
    std::shared_ptr<mediakit::AudioProcessing> m_apm;
    Config m_config;
    int m_setups = 0;
    std::vector<std::pair<int, bool>> m_dtmf;
    std::vector<std::string> m_participants;
};

}  // namespace vz::VoE
