#pragma once

#include "Phone/Resources/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"

#include <functional>
#include <memory>
#include <string>

namespace Playback {

// Whether an item's local file can be played now.
enum FileStatus : int { FilePresent = 0, FileDownloading = 1, FileMissing = 2 };

class IDownloads {
public:
    virtual ~IDownloads() = default;
    virtual int getFileStatus(const std::shared_ptr<Phone::ResourceItem>& item) = 0;
    virtual void startDownload(const std::shared_ptr<Phone::ResourceItem>& item) = 0;
};

// Builds the player for a local file: the program's wiring gives the system's player, tests a scripted one.
using PlayerFactory = std::function<Audio::AudioPlayer*(Audio::AudioPlayerEvents&, const std::string&)>;

// The playback of one item: waits for its file, then drives a player on it. A pause or stop asked for while the
// file downloads is kept and keeps the player from starting once the file is there. Main thread only.
class Playback final : public Audio::AudioPlayerEvents, public Phone::IPlaybackClock {
public:
    Playback(std::shared_ptr<Phone::ResourceItem> item, IDownloads& downloads, Audio::AudioPlayerEvents& events,
             PlayerFactory factory);
    ~Playback() override;
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void play();
    void pause();
    void stop();
    bool isPlaying();
    float getCurrentTime() override;
    void setCurrentTime(float seconds) override;
    void setPlaybackDeviceByName(const std::string& name);

    // The controller reports the end of the item's download.
    void downloadComplete(bool ok);
    bool sameUrl(const std::string& url) const;
    const std::shared_ptr<Phone::ResourceItem>& playbackItem() const { return m_item; }

    // The player's reports, passed on to the events sink.
    void playbackStatus(Audio::PlaybackStatus status) override;

private:
    enum Pending : int { PendingNone = 0, PendingPause = 1, PendingStop = 2 };
    void createPlayer();

    std::shared_ptr<Phone::ResourceItem> m_item;
    IDownloads& m_downloads;
    Audio::AudioPlayerEvents& m_events;
    PlayerFactory m_factory;
    std::unique_ptr<Audio::AudioPlayer> m_player;
    int m_pending = PendingNone;
};

}  // namespace Playback
