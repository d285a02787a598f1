#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_voip/AudioEngine.h"

#include <boost/enable_shared_from_this.hpp>

#include <map>

namespace rz {

// The call's audio engine agent: turns the engine's events into VoIP delegate callbacks. SDK io thread.
class VoIPController : public MeetingControllerBase,
                       public vz::AudioEngine::Agent,
                       public boost::enable_shared_from_this<VoIPController> {
public:
    explicit VoIPController(const boost::shared_ptr<MeetingClient>& client);
    ~VoIPController() override;

    void onActiveSpeakerUpdated(unsigned int speaker, unsigned int level) override;
    void onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels) override;
    void onAudioRingingTerminated(bool busy) override;
    void onRecordDeviceInitError(int error) override;
    void onSpeechLevelsUpdated(unsigned int input, unsigned int output) override;
    void onVolumeLevelsUpdated(int microphone, int speaker) override;
    void onPlayoutDeviceChecked(int device, unsigned int level, bool finished) override;
    void onRecordDeviceChecked(int device, unsigned int level) override;
    void onNoiseSuppressionFeedback(bool voice, bool noise) override;

private:
    // Runs f with the VoIP notifications delegate on the SDK io thread; nothing without one.
    template <class F>
    void toVoIPDelegate(F f);
};

}  // namespace rz
