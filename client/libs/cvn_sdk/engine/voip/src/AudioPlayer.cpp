/*
 * Plays a sound file on a chosen output device and puts the engine's device back afterwards. The
 * constructor records the device in use, playFile switches the engine over and starts a new
 * player, and stop, which the destructor also calls, ends the player and restores the recorded
 * device.
 */
#include "cvn_voip/AudioPlayer.h"

#include "cvn_voe/Engine.h"
#include "cvn_voe/Player.h"
#include "cvn_voip/VoIPService.h"

namespace vz {

namespace {

// -1 when there is no engine or it is not started.
int enginePlayoutDevice() {
    const std::shared_ptr<VoE::Engine> engine = VoE::Engine::instance();
    return engine ? engine->playoutDevice() : -1;
}

// The user's choice of the moment, not a default to follow.
void selectPlayoutDevice(int index) {
    if (const std::shared_ptr<VoE::Engine> engine = VoE::Engine::instance())
        engine->setPlayoutDevice(index, true, false);
}

}  // namespace

AudioPlayer::AudioPlayer() {
    const int current = enginePlayoutDevice();
    // The -1 for a missing or stopped engine becomes device 0, so stop has a device to go back to.
    m_savedDevice = current < 0 ? 0 : current;
}

AudioPlayer::~AudioPlayer() { stop(); }

void AudioPlayer::playFile(int device, const std::string& file, bool loop, float volume, bool fullPath) {
    const std::string path = fullPath ? file : VoIPService::instance()->resourcesManager().getRingtonePath(file);
    m_device = device;
    if (enginePlayoutDevice() != device) selectPlayoutDevice(device);
    m_player = std::make_shared<VoE::Player>();
    m_player->setPlayoutDevice(device);
    m_player->startPlayingFile(path, loop, volume);
}

void AudioPlayer::stop() {
    // Without a player nothing was switched, so a second stop leaves the device alone.
    if (!m_player) return;
    m_player->stopPlayingFile();
    m_player.reset();
    if (m_savedDevice >= 0 && enginePlayoutDevice() != m_savedDevice) selectPlayoutDevice(m_savedDevice);
    m_device = -1;
}

}  // namespace vz
