/*
 * Keeps one current playback and a table of running downloads, and publishes status changes
 * together with the item they concern. A playback that lacks its file calls back into this object
 * to start a request; the result arrives on the io thread, is handed to the main thread, and there
 * the file is put in place and the waiting playback told. The table and the current playback are
 * touched on the main thread alone, which is why they need no lock.
 */
#include "Phone/Playback/PlaybackController.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace Playback {

PlaybackController::PlaybackController(boost::asio::io_context& io, PlayerFactory factory)
    : rz::HTTPRequestContainer(io), m_factory(std::move(factory)) {
    LOGS(Log::EVT, "[playback] Controller created");
}

PlaybackController::~PlaybackController() {
    // Requests are cancelled first, then the playback goes while this object, which it refers to
    // as both download source and event sink, is still whole.
    cancelAll();
    m_playback.reset();
    LOGS(Log::EVT, "[playback] Controller deleted");
}

std::string PlaybackController::temporaryName(const std::string& fileName) { return fileName + ".download"; }

// A repeated start for the same URL keeps the existing playback and its player, so it resumes
// instead of loading again; after a failed download it tries the file afresh. A null item changes
// nothing and still gives true.
bool PlaybackController::startPlayback(const std::shared_ptr<Phone::ResourceItem>& item, float position) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) return true;
    if (!m_playback || !m_playback->sameUrl(item->getURL())) {
        // The playing item hears "complete" before the new one's events begin.
        if (m_playback) m_playback->stop();
        m_playback = std::make_unique<Playback>(item, *this, *this, m_factory);
    }
    m_playback->play();
    // Positions up to a hundredth of a second count as the beginning and cause no seek: 0 leaves
    // the player where it is, 12.5 moves it.
    if (static_cast<double>(position) > 0.01) m_playback->setCurrentTime(position);
    return true;
}

const std::unique_ptr<Playback>& PlaybackController::getPlayback() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_playback;
}

int PlaybackController::getFileStatus(const std::shared_ptr<Phone::ResourceItem>& item) {
    CVN_DCHECK_MAIN_THREAD();
    // The table is checked before the disk, so a second play during a download does not start
    // another request for the same URL.
    if (m_downloads.count(item->getURL())) return FileDownloading;
    const std::string path = item->getFileName();
    if (path.empty()) return FileMissing;
    std::error_code error;
    // An error while looking at the path counts as a missing file and leads to a download.
    return std::filesystem::exists(std::filesystem::path(path), error) && !error ? FilePresent : FileMissing;
}

void PlaybackController::startDownload(const std::shared_ptr<Phone::ResourceItem>& item) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string url = item->getURL();
    const std::string path = item->getFileName();
    RefObj::Ptr<rz::HTTPRequest> request;
    if (!path.empty()) {
        std::error_code ignored;
        // A failure here is ignored.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        rz::HTTPRequest::RequestParams params;
        params.url = url;
        // For an item file "a.mp3" the body goes to "a.mp3.download" in the same folder, so the
        // later rename stays within one directory.
        params.outputFile = temporaryName(path);
        request = this->request(params);
    }
    if (request) {
        LOGF(Log::EVT, "[playback] Download request to: %s", url.c_str());
        // Entered after the request is made, yet in time: the result is handled on the main
        // thread, which is busy here until this method returns.
        m_downloads.emplace(url, item);
        return;
    }
    LOGF(Log::WRN, "[playback] Download request failed: %s", url.c_str());
    // No request means no result will ever arrive, so a waiting playback is told of the failure at
    // once.
    if (m_playback && m_playback->sameUrl(url)) m_playback->downloadComplete(false);
}

void PlaybackController::onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) {
    CVN_DCHECK_IO_THREAD(ioContext());
    rz::HTTPRequestContainer::onRequestSuccess(request);
    // Writes the body to the temporary file here, off the main thread.
    request->getResponse(rz::HTTPRequest::Response::File);
    // The weak pointer is locked because the last owner may already be gone; shared_from_this
    // would throw in that case.
    std::shared_ptr<PlaybackController> self = weak_from_this().lock();
    if (!self) return;  // Going away: nobody waits for the file.
    post_to_main_thread([self, request] { self->onUIRequestComplete(request, true); });
}

void PlaybackController::onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string& text, unsigned code) {
    CVN_DCHECK_IO_THREAD(ioContext());
    rz::HTTPRequestContainer::onRequestError(request, text, code);
    std::shared_ptr<PlaybackController> self = weak_from_this().lock();
    if (!self) return;
    post_to_main_thread([self, request] { self->onUIRequestComplete(request, false); });
}

void PlaybackController::onRequestProgress(RefObj::Ptr<rz::HTTPRequest>, unsigned long long, unsigned long long) {}

void PlaybackController::onUIRequestComplete(const RefObj::Ptr<rz::HTTPRequest>& request, bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string url = request->getParams().url;
    const std::string temporary = request->getParams().outputFile;
    std::shared_ptr<Phone::ResourceItem> item;
    // The entry goes before anyone is notified, so a play made in response to the event sees the
    // file's real state and not a running download.
    if (const auto it = m_downloads.find(url); it != m_downloads.end()) {
        item = it->second;
        m_downloads.erase(it);
    }
    if (ok) {
        const auto response = request->getResponse(rz::HTTPRequest::Response::File);
        // A finished request alone is not enough: the response must also be in file form,
        // otherwise the download counts as failed.
        if (!response || response->format != rz::HTTPRequest::Response::File) {
            LOGF(Log::WRN, "[playback] Error: %s", response ? response->text.c_str() : "");
            ok = false;
        }
    }
    std::error_code error;
    if (ok && item) {
        // Only a whole body takes the file's name.
        std::filesystem::rename(temporary, item->getFileName(), error);
        if (error) {
            LOGF(Log::WRN, "[playback] Error: %s", error.message().c_str());
            ok = false;
        }
    } else {
        ok = false;
    }
    // Covers a failed request, a failed rename and a result whose item is no longer in the table,
    // so no partial file stays behind.
    if (!ok) std::filesystem::remove(temporary, error);

    // The user may have moved on to another item during the download. Then the playback is left
    // alone and the result is published directly for the downloaded item.
    if (m_playback && m_playback->sameUrl(url)) {
        m_playback->downloadComplete(ok);
        return;
    }
    sendPlaybackEvent(item, ok ? Audio::Complete : Audio::Error);
}

void PlaybackController::sendPlaybackEvent(const std::shared_ptr<Phone::ResourceItem>& item,
                                           Audio::PlaybackStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) {
        LOGS(Log::WRN, "[playback] ");
        return;
    }
    playbackEvent(item, status);
}

void PlaybackController::playbackStatus(Audio::PlaybackStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    // The item is read at the time of the report. In startPlayback the old playback is stopped
    // before it is replaced, so its last status still carries the old item.
    sendPlaybackEvent(m_playback ? m_playback->playbackItem() : nullptr, status);
}

}  // namespace Playback
