#pragma once

#include "Phone/History/CallHistory.h"
#include "Phone/Playback/PlaybackController.h"
#include "Phone/Playback/PlaybackItems.h"
#include "Utils/Signals/SignalSlots.h"

#include <boost/asio/io_context.hpp>
#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

namespace RemoteFile {
class IRemoteFileContainer;
}

namespace Phone {

// The phone screen's three lists and the playback of their voice mails and recordings, with what the pages ask of
// one item. Main thread only; always owned by a shared pointer (a transcript fetch holds one until it ends).
class Resources final : public std::enable_shared_from_this<Resources> {
public:
    // The environment's current playback, when empty, becomes this set's own. The container fetches transcripts;
    // without one none is fetched.
    Resources(boost::asio::io_context& io, ResourceEnvironment env, Playback::PlayerFactory factory,
              std::function<RemoteFile::IRemoteFileContainer*()> container);
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    Util::SignalSlots<void()> resourcesCleared;

    // Each store follows the client, or detaches and keeps its items for an empty one.
    void reset(const std::shared_ptr<IResourceClient>& client);
    void clear();
    std::shared_ptr<ResourceStore> getResourceStore(ResourceType type) const;
    const std::unique_ptr<Playback::Playback>& getPlayback() const;
    bool togglePlayback(const ResourceItemPtr& item);
    void useResource(const ResourceItemPtr& item);
    void notifyItemChanged(const ResourceItemPtr& item);
    void transcriptDownload(const ResourceItemPtr& item);
    void onPlaybackChanged(const ResourceItemPtr& item, Audio::PlaybackStatus status);

    const std::shared_ptr<CallHistory>& historyStore() const { return m_historyStore; }
    const std::shared_ptr<VoiceMailStore>& voiceMailStore() const { return m_voiceMailStore; }
    const std::shared_ptr<RecordingStore>& recordingStore() const { return m_recordingStore; }
    const std::shared_ptr<Playback::PlaybackController>& playbackController() const { return m_playbackController; }

private:
    std::function<RemoteFile::IRemoteFileContainer*()> m_container;
    std::shared_ptr<CallHistory> m_historyStore;
    std::shared_ptr<VoiceMailStore> m_voiceMailStore;
    std::shared_ptr<RecordingStore> m_recordingStore;
    std::shared_ptr<Playback::PlaybackController> m_playbackController;
    boost::signals2::scoped_connection m_playbackConnection;
};

}  // namespace Phone
