/*
 * Ties the three phone lists to one playback controller and carries out what a page asks of a
 * single item. A phone client passed to reset feeds the stores; playback events come back through
 * onPlaybackChanged, which writes the status into the item and raises itemChanged on the store of
 * its type. Using an item and fetching a transcript end in that same signal, so listeners need
 * only the stores. Items reach the current playback through the environment built in the
 * constructor.
 */
#include "Phone/Resources/Resources.h"

#include "RemoteFile/IRemoteFileContainer.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Phone {

Resources::Resources(boost::asio::io_context& io, ResourceEnvironment env, Playback::PlayerFactory factory,
                     std::function<RemoteFile::IRemoteFileContainer*()> container)
    : m_container(std::move(container)) {
    CVN_DCHECK_MAIN_THREAD();
    // The items outlive this set when a page holds one; they then see no playback.
    auto controllerSlot = std::make_shared<std::weak_ptr<Playback::PlaybackController>>();
    if (!env.currentPlayback) {
        // The stores need the environment before the controller exists, so this lambda reads a
        // slot that is filled further down. The slot is weak, so items that keep the environment
        // do not keep the controller alive.
        env.currentPlayback = [controllerSlot]() -> IPlaybackClock* {
            const auto controller = controllerSlot->lock();
            return controller ? controller->getPlayback().get() : nullptr;
        };
    }
    auto shared = std::make_shared<const ResourceEnvironment>(std::move(env));
    m_historyStore = std::make_shared<CallHistory>(shared);
    m_voiceMailStore = std::make_shared<VoiceMailStore>(shared);
    m_recordingStore = std::make_shared<RecordingStore>(shared);
    m_playbackController = std::make_shared<Playback::PlaybackController>(io, std::move(factory));
    *controllerSlot = m_playbackController;
    // The slot captures a bare this. As the last member, the scoped connection is destroyed first
    // and cuts the slot off before the stores go.
    m_playbackConnection = m_playbackController->playbackEvent.connect(
        [this](const std::shared_ptr<ResourceItem>& item, Audio::PlaybackStatus status) {
            onPlaybackChanged(item, status);
        });
}

Resources::~Resources() { CVN_DCHECK_MAIN_THREAD(); }

void Resources::reset(const std::shared_ptr<IResourceClient>& client) {
    CVN_DCHECK_MAIN_THREAD();
    m_historyStore->reset(client);
    m_voiceMailStore->reset(client);
    m_recordingStore->reset(client);
}

void Resources::clear() {
    CVN_DCHECK_MAIN_THREAD();
    m_historyStore->clearItems();
    m_voiceMailStore->clearItems();
    m_recordingStore->clearItems();
    // Raised once, after all three lists were cleared.
    resourcesCleared();
}

std::shared_ptr<ResourceStore> Resources::getResourceStore(ResourceType type) const {
    CVN_DCHECK_MAIN_THREAD();
    switch (type) {
        case ResourceHistory:
            return m_historyStore;
        case ResourceVoiceMail:
            return m_voiceMailStore;
        case ResourceRecording:
            return m_recordingStore;
        default:
            // ResourceNone lands here, so callers must be ready for null.
            return nullptr;
    }
}

const std::unique_ptr<Playback::Playback>& Resources::getPlayback() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_playbackController->getPlayback();
}

bool Resources::togglePlayback(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) return false;
    LOGF(Log::EVT, "[playback] Toggle playback for: %s", item->resourceId.c_str());
    const ResourceType type = item->getType();
    if (type != ResourceVoiceMail && type != ResourceRecording) {
        LOGS(Log::WRN, "[plpayback] Cannot play resource");
        return false;
    }
    const auto& playback = m_playbackController->getPlayback();
    // An item that is not the current playback starts at its own position, whatever status it
    // still carries.
    if (!playback || playback->playbackItem() != item) {
        return m_playbackController->startPlayback(item, item->currentTime());
    }
    switch (item->playbackStatus) {
        case Audio::None:
        case Audio::Paused:
        case Audio::Complete:
            return m_playbackController->startPlayback(item, item->currentTime());
        case Audio::Downloading:
            playback->stop();
            return true;
        case Audio::Playing:
            playback->pause();
            return true;
        default:
            return true;
    }
}

void Resources::useResource(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item || !item->isNewUI) return;
    // The mark goes before the signal, because the counters drop an item on itemChanged only when
    // isNewUI is already false.
    item->setIsNewUI(false);
    notifyItemChanged(item);
}

void Resources::notifyItemChanged(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) return;
    if (const auto store = getResourceStore(item->getType())) store->signals.itemChanged(item);
}

void Resources::transcriptDownload(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    Transcript* transcript = item ? item->getTranscript() : nullptr;
    // Only Available passes, so a repeated call while loading does nothing, and neither a ready
    // nor a failed transcript is fetched again.
    if (!transcript || transcript->status != Transcript::Available) return;
    transcript->status = Transcript::Loading;
    notifyItemChanged(item);

    auto request = std::make_shared<RemoteFile::RawRequest>();
    request->url = transcript->url;
    RemoteFile::IRemoteFileContainer* container = m_container ? m_container() : nullptr;
    // Refused: a request for the same address runs, and the transcript stays loading.
    if (!container || !container->load(request)) return;
    // The captures share ownership of the request and the item, so both stay valid for the
    // callback even if the list has dropped the item meanwhile.
    async::waitFor(
        [request] {
            return request->status == RemoteFile::RawRequest::done || request->status == RemoteFile::RawRequest::failed;
        },
        [self = shared_from_this(), request, item] {
            Transcript* now = item->getTranscript();
            if (request->status == RemoteFile::RawRequest::done) {
                now->update(request->body);
            } else {
                now->status = Transcript::Failed;
            }
            self->notifyItemChanged(item);
        });
}

void Resources::onPlaybackChanged(const ResourceItemPtr& item, Audio::PlaybackStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) return;
    item->setPlaybackStatus(status);
    notifyItemChanged(item);
}

}  // namespace Phone
