#pragma once

#include "cvn_voip/AudioEngine.h"

#include "cvn_common/RefObj.h"

#include <cstdint>
#include <memory>

namespace ASIO {
class Timer;
}

namespace vz {

namespace VoE {
class Player;
}

// One check of an audio device outside a call: a playout check plays the welcome sound on the device and reports its
// output level until the sound ends; a record check records from the device and reports its input level until
// stopped. Polls its own player every 100 ms on the VoIP service's io thread, where every operation runs; held by a
// shared pointer.
class AudioCheckChannel : public std::enable_shared_from_this<AudioCheckChannel> {
public:
    AudioCheckChannel();
    virtual ~AudioCheckChannel();
    AudioCheckChannel(const AudioCheckChannel&) = delete;
    AudioCheckChannel& operator=(const AudioCheckChannel&) = delete;

    // Not owned; later results go to it.
    void setAgent(AudioEngine::Agent* agent) { this->agent = agent; }
    AudioEngine::Agent* getAgent() const { return agent; }

    // Both stop whatever check ran before. A playout check that cannot start is logged and ends stopped; a record
    // check's failure reaches the caller.
    void checkPlayoutDevice(int index);
    void checkRecordDevice(int index);
    // Record check only.
    void pause();
    void resume();
    void stop();

private:
    void armTimer();
    void onTimer();

    AudioEngine::Agent* agent = nullptr;
    std::shared_ptr<VoE::Player> player;
    RefObj::Ptr<ASIO::Timer> timer;
    int32_t playoutDeviceIndex = -1;
    int32_t recordDeviceIndex = -1;
    uint32_t lastOutputLevel = 100;
    uint32_t lastInputLevel = 100;
    bool stopped = false;
};

}  // namespace vz
