/*
 * Drives one item's audio through two phases: before its file is there, requests are answered here
 * and remembered in the pending state; afterwards they go to the player. A play with no player
 * asks the downloads interface for the file's state and either builds the player or starts a
 * download, whose end comes back through downloadComplete. Status reports from both phases reach
 * the same events sink.
 */
#include "Phone/Playback/Playback.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Playback {

Playback::Playback(std::shared_ptr<Phone::ResourceItem> item, IDownloads& downloads, Audio::AudioPlayerEvents& events,
                   PlayerFactory factory)
    : m_item(std::move(item)), m_downloads(downloads), m_events(events), m_factory(std::move(factory)) {}

Playback::~Playback() { LOGF(Log::EVT, "[playback] playback dtor: %s", m_item ? m_item->resourceId.c_str() : ""); }

void Playback::createPlayer() {
    // The old player goes first: it must not report into a sink that already drives the new one.
    m_player.reset();
    m_player.reset(m_factory(*this, m_item->getFileName()));
}

void Playback::play() {
    CVN_DCHECK_MAIN_THREAD();
    // The latest request wins: a play after a pause or stop that waits for the file starts it once it is there.
    m_pending = PendingNone;
    if (!m_player) {
        switch (m_downloads.getFileStatus(m_item)) {
            case FilePresent:
                createPlayer();
                break;
            // The player does not exist yet, so the waiting status is reported from here.
            case FileMissing:
                m_downloads.startDownload(m_item);
                m_events.playbackStatus(Audio::Downloading);
                return;
            // A download is already under way: clearing the pending state above is enough, as
            // downloadComplete then starts the player.
            default:
                return;
        }
    }
    if (m_player && !m_player->isPlaying()) {
        m_player->play();
    }
}

// Without a player nobody else would report the pause, so it is recorded and announced here.
void Playback::pause() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_player) {
        m_player->pause();
        return;
    }
    m_pending = PendingPause;
    m_events.playbackStatus(Audio::Paused);
}

void Playback::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_player) {
        m_player->stop();
        return;
    }
    m_pending = PendingStop;
    m_events.playbackStatus(Audio::Complete);
}

bool Playback::isPlaying() {
    CVN_DCHECK_MAIN_THREAD();
    return m_player && m_player->isPlaying();
}

// Reads 0 until a player exists.
float Playback::getCurrentTime() {
    CVN_DCHECK_MAIN_THREAD();
    return m_player ? m_player->getCurrentTime() : 0.0f;
}

void Playback::setCurrentTime(float seconds) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_player) {
        m_player->setCurrentTime(seconds);
    }
}

void Playback::setPlaybackDeviceByName(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_player) {
        m_player->setPlaybackDeviceByName(name);
    }
}

void Playback::downloadComplete(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    if (ok) {
        // The player is built before the status goes out, so a sink that reads the clock during
        // the event reaches the new player.
        createPlayer();
        m_events.playbackStatus(Audio::Paused);
        // Play, then pause during the download leaves PendingPause here, so the player stays idle;
        // a further play before the end resets it to PendingNone and the player starts.
        if (m_pending == PendingNone) {
            m_player->play();
        }
    } else {
        m_events.playbackStatus(Audio::Error);
    }
    // A kept pause or stop counts for one download only.
    m_pending = PendingNone;
}

bool Playback::sameUrl(const std::string& url) const { return m_item && m_item->getURL() == url; }

void Playback::playbackStatus(Audio::PlaybackStatus status) { m_events.playbackStatus(status); }

}  // namespace Playback
