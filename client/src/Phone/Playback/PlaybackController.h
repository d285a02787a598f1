#pragma once

#include "Phone/Playback/Playback.h"
#include "Phone/Resources/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"
#include "cvn_webservices/rz/HTTPRequestContainer.h"

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <string>

namespace Playback {

// Plays one voice mail or recording at a time, downloading its file on first use on the io context it is given.
// A download goes to a temporary name beside the item's file and takes the file's name only once it is whole, so
// a cut download never passes for a finished file. Main thread, except the request results named below. Must be
// held by a shared pointer: a result on the io thread keeps the controller alive until the main thread has it.
class PlaybackController final : public Audio::AudioPlayerEvents,
                                 public std::enable_shared_from_this<PlaybackController>,
                                 public IDownloads,
                                 public rz::HTTPRequestContainer {
public:
    PlaybackController(boost::asio::io_context& io, PlayerFactory factory);
    ~PlaybackController() override;

    boost::signals2::signal<void(std::shared_ptr<Phone::ResourceItem>, Audio::PlaybackStatus)> playbackEvent;

    bool startPlayback(const std::shared_ptr<Phone::ResourceItem>& item, float position);
    const std::unique_ptr<Playback>& getPlayback() const;

    int getFileStatus(const std::shared_ptr<Phone::ResourceItem>& item) override;
    void startDownload(const std::shared_ptr<Phone::ResourceItem>& item) override;

    void sendPlaybackEvent(const std::shared_ptr<Phone::ResourceItem>& item, Audio::PlaybackStatus status);
    void playbackStatus(Audio::PlaybackStatus status) override;

    // The name a download of the file is written to until it is complete.
    static std::string temporaryName(const std::string& fileName);

protected:
    // Io thread.
    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override;

private:
    // Main thread: the end of a download.
    void onUIRequestComplete(const RefObj::Ptr<rz::HTTPRequest>& request, bool ok);

    PlayerFactory m_factory;
    // By URL; main thread only.
    std::map<std::string, std::shared_ptr<Phone::ResourceItem>> m_downloads;
    std::unique_ptr<Playback> m_playback;
};

}  // namespace Playback
