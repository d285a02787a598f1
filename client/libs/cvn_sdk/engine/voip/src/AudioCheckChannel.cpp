/*
 * Tries out one audio device by playing a sound file or by recording, and polls the player for
 * levels to report to the agent. Each check first stops the former one, then sets the device
 * index, clears the stopped flag, starts a new player and arms a one-shot timer. onTimer arms it
 * again after each poll, so polling lasts until stop() or the end of the file.
 */
#include "cvn_voip/AudioCheckChannel.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voe/Player.h"
#include "cvn_voip/VoIPService.h"

#include <exception>
#include <string>

namespace vz {

namespace {

constexpr uint32_t kPollMs = 100;

}  // namespace

AudioCheckChannel::AudioCheckChannel() {
    LOGF(Log::EVT, "AudioCheckChannel::AudioCheckChannel - %p", static_cast<void*>(this));
}

AudioCheckChannel::~AudioCheckChannel() {
    stop();
    LOGF(Log::EVT, "AudioCheckChannel::~AudioCheckChannel - %p", static_cast<void*>(this));
}

void AudioCheckChannel::checkPlayoutDevice(int index) {
    // stop() clears the agent, so it is saved here and put back once the new check begins.
    AudioEngine::Agent* const keep = agent;
    stop();
    try {
        const std::string path = VoIPService::instance()->resourcesManager().getRingtonePath("welcome.wav");
        playoutDeviceIndex = index;
        agent = keep;
        stopped = false;
        player = std::make_shared<VoE::Player>();
        player->setPlayoutDevice(index);
        player->startPlayingFile(path, false, 1.0f);
        // Inside the try block, so a failure to arm the timer also stops the player just started.
        armTimer();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to check playout device: %s", e.what());
        stop();
    }
}

void AudioCheckChannel::checkRecordDevice(int index) {
    AudioEngine::Agent* const keep = agent;
    stop();
    recordDeviceIndex = index;
    agent = keep;
    stopped = false;
    player = std::make_shared<VoE::Player>();
    player->setRecordDevice(index);
    player->startRecording();
    armTimer();
}

void AudioCheckChannel::pause() {
    // The index is negative unless a recording check runs, so a playout check ignores this call.
    if (recordDeviceIndex < 0 || !player) return;
    LOGF(Log::EVT, "Pausing recording device's check...");
    player->stopRecording();
    LOGF(Log::EVT, "Recording device's check is paused");
}

void AudioCheckChannel::resume() {
    if (recordDeviceIndex < 0 || !player) return;
    LOGF(Log::EVT, "Resuming recording device's check...");
    player->startRecording();
    LOGF(Log::EVT, "Recording device's check is resumed");
}

void AudioCheckChannel::stop() {
    if (stopped) return;
    stopped = true;
    agent = nullptr;
    if (timer) timer->stop();
    if (player) {
        // The indexes tell which activity to end, so they are reset only after the player has
        // stopped.
        if (playoutDeviceIndex >= 0) player->stopPlayingFile();
        if (recordDeviceIndex >= 0) player->stopRecording();
    }
    player.reset();
    playoutDeviceIndex = -1;
    recordDeviceIndex = -1;
}

void AudioCheckChannel::armTimer() {
    if (stopped) return;
    if (!timer) timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(VoIPService::instance()->ioService()));
    // A channel that is not held by a shared pointer cannot be polled: this raises std::bad_weak_ptr. The timer it
    // owns holds it weakly, or a check its owner drops would keep itself alive through its own pending poll.
    timer->oneShot(kPollMs, [weak = std::weak_ptr<AudioCheckChannel>(shared_from_this())] {
        if (auto self = weak.lock()) self->onTimer();
    });
}

void AudioCheckChannel::onTimer() {
    if (stopped) return;
    if (playoutDeviceIndex >= 0 && agent && player) {
        if (!player->isPlayingFile()) {
            // The end of the file is reported as level 0 with the finished flag, and returning
            // without arming the timer ends the polling.
            agent->onPlayoutDeviceChecked(playoutDeviceIndex, 0, true);
            return;
        }
        const uint32_t level = player->speechOutputLevel();
        if (level != lastOutputLevel) {
            // Stored before the callback; only a changed level is reported.
            lastOutputLevel = level;
            agent->onPlayoutDeviceChecked(playoutDeviceIndex, level, false);
        }
    }
    // The callback above may have called stop(), which clears the agent and the player, so both
    // are tested again.
    if (recordDeviceIndex >= 0 && agent && player) {
        const uint32_t level = player->speechInputLevel();
        if (level != lastInputLevel) {
            lastInputLevel = level;
            agent->onRecordDeviceChecked(recordDeviceIndex, level);
        }
    }
    armTimer();
}

}  // namespace vz
