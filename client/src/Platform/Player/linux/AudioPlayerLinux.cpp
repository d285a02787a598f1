/*
 * Plays one sound file through cvn::sound::Sound and turns each outcome into a status for the
 * events listener. play(), pause() and stop() report before they return, while the natural end
 * arrives later through the sound's finished handler, which reaches the player by way of m_holder.
 * A file that did not load leaves m_sound null, and every method checks for that. All methods
 * belong on the main thread.
 */
#include "Platform/Player/linux/AudioPlayerLinux.h"

#include "Platform/Devices/DevicesMonitor.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_sound/Sound.h"

namespace Audio {

AudioPlayer* AudioPlayer::createAudioPlayer(AudioPlayerEvents& events, const std::string& path) {
    return new Player::AudioPlayer(events, path);
}

}  // namespace Audio

namespace Player {

AudioPlayer::AudioPlayer(Audio::AudioPlayerEvents& events, const std::string& path)
    : m_events(events), m_sound(cvn::sound::Sound::load(path)) {
    if (!m_sound) {
        LOGF(Log::WRN, "[player] Error creating player with: %s", path.c_str());
        return;
    }
    // Set only once a sound exists; the handler below captures the holder's address, so the holder
    // must stay in place as long as the handler is installed.
    m_holder.events = this;
    m_sound->setFinishedHandler([holder = &m_holder](bool finished) {
        if (holder->events) holder->events->audioPlayerDidFinishPlaying(finished);
    });
}

AudioPlayer::~AudioPlayer() {
    // m_holder is declared after m_sound and so is destroyed before it. Dropping the handler here
    // keeps the sound from calling into a dead holder while it is itself torn down.
    if (m_sound) m_sound->setFinishedHandler({});
}

void AudioPlayer::play() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_sound) return m_events.playbackStatus(Audio::Error);
    // A sound that still counts as playing is resumed, which lets play() after pause() go on from
    // the same position; otherwise it is started.
    const bool ok = m_sound->isPlaying() ? m_sound->resume() : m_sound->play();
    m_paused = false;
    m_events.playbackStatus(ok ? Audio::Playing : Audio::Error);
}

void AudioPlayer::pause() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_sound) return m_events.playbackStatus(Audio::Error);
    m_sound->pause();
    m_paused = true;
    m_events.playbackStatus(Audio::Paused);
}

void AudioPlayer::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_sound) return m_events.playbackStatus(Audio::Error);
    m_sound->stop();
    m_paused = false;
    // The same status as at the natural end, so a listener can't tell the two apart by it.
    m_events.playbackStatus(Audio::Complete);
}

bool AudioPlayer::isPlaying() {
    CVN_DCHECK_MAIN_THREAD();
    // The sound's own answer is not enough after pause(), hence the separate flag.
    return m_sound && m_sound->isPlaying() && !m_paused;
}

float AudioPlayer::getCurrentTime() {
    CVN_DCHECK_MAIN_THREAD();
    return m_sound ? static_cast<float>(m_sound->currentTime()) : 0.0f;
}

void AudioPlayer::setCurrentTime(float seconds) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_sound) m_sound->setCurrentTime(static_cast<double>(seconds));
}

void AudioPlayer::setPlaybackDeviceByName(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_sound) return;
    const auto monitor = Devices::getDevicesMonitor();
    // false asks for a playout device. Without a monitor the uid stays empty and takes the same
    // path as an unknown name: a warning, and the device stays as it was.
    const std::string uid = monitor ? monitor->getAudioDeviceUID(name, false) : std::string();
    if (uid.empty()) {
        LOGF(Log::WRN, "[player] Cannot get device uid from name: %s", name.c_str());
        return;
    }
    m_sound->setPlaybackDeviceIdentifier(uid);
}

void AudioPlayer::audioPlayerDidFinishPlaying(bool finished) {
    CVN_DCHECK_MAIN_THREAD();
    // Cleared before the report, because the listener may call play() or pause() from inside it
    // and their state must not be overwritten afterwards.
    m_paused = false;
    m_events.playbackStatus(finished ? Audio::Complete : Audio::Error);
}

}  // namespace Player
