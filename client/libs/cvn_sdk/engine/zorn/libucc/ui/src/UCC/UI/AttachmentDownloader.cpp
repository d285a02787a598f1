/*
 * Saves a message's attachments to disk, one queued item at a time, and reports progress, errors
 * and the finish to the NetClient. A save starts on the main thread and posts the transfer to the
 * io context; the base downloader's callbacks are then posted back as ui_ steps, which move the
 * state on. Network errors wait for a one-shot timer and retry, while other errors end the save.
 * Posted steps hold a reference to the downloader, and once it is aborted the ui_ steps do
 * nothing.
 */
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_cvn4d/CVN4D/StorageClient.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>

namespace UCC::UI {

namespace attachment_downloader {

// The received settings when they name a service, else none at all.
CVN4D::StorageInfo storageFor(NetClient* net) {
    AClient* client = net ? net->uiClient() : nullptr;
    if (client && !client->storageInfo().baseAddress.empty()) return client->storageInfo();
    CVN4D::StorageInfo none;
    none.authKind = 0;
    return none;
}

}  // namespace attachment_downloader

AttachmentDownloader::Timer::Timer(NetClient* netClient, AttachmentDownloader* owner)
    : UITimer(netClient, 0), downloader(owner) {
    m_oneShot = true;
}

bool AttachmentDownloader::Timer::onTick() {
    // The pointer to the downloader is a plain one and is null once the downloader is gone, so a
    // late tick does nothing.
    if (downloader) downloader->onRetryTick();
    return false;
}

AttachmentDownloader::AttachmentDownloader(NetClient* netClient, AMessage* message, int index)
    : SCDownloader(netClient->io(), attachment_downloader::storageFor(netClient)),
      m_netClient(netClient, true),
      m_message(message, true),
      m_meta(message) {
    m_key.messageTs = message->ts;
    m_key.index = index;
    m_timer = RefObj::Ptr<Timer>(new Timer(netClient, this));
    LOGF(Log::MA1, "UCC::UI::AttachmentDownloader[%p]::AttachmentDownloader(%llu, %i)", static_cast<void*>(this),
         (unsigned long long)m_key.messageTs, index);
}

AttachmentDownloader::~AttachmentDownloader() {
    // Others may still hold the timer, so its pointer back is cleared before this object goes
    // away.
    if (m_timer) m_timer->downloader = nullptr;
    LOGF(Log::MA1, "UCC::UI::AttachmentDownloader[%p]::~AttachmentDownloader()", static_cast<void*>(this));
}

bool AttachmentDownloader::clientAlive() const { return m_netClient && m_netClient->isClientAlive(0); }

// Runs a step on the UI side. The captured reference keeps the downloader alive until the step has
// run, and steps take their values by copy because the callback's arguments may be gone by then.
template <class F>
void AttachmentDownloader::toUI(F step) {
    if (!clientAlive()) return;
    RefObj::Ptr<AttachmentDownloader> self(this, true);
    m_netClient->io_post2ui(0, [self, step] { step(*self); });
}

void AttachmentDownloader::saveAS(const std::string& path, unsigned int index) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "UCC::UI::AttachmentDownloader[%p]::saveAS(%s, %u) ...", static_cast<void*>(this), path.c_str(),
         index);
    // One object serves one save: nothing here sets the state back to Idle, so a second call is
    // logged and ignored, even after a failure.
    if (m_downloaderState != Idle) {
        LOGF(Log::PNC, "Attachmet [%s] downloader already in state %i", path.c_str(), int(m_downloaderState));
        return;
    }
    if (path.empty()) {
        // Without a path the file would land beside "/" under a name the sender chose: nothing is written.
        m_downloaderState = Failed;
        // The io mark has not been raised yet on this path, so only the error is reported and
        // there is nothing to lower.
        m_netClient->ui_onDownloaderError(this, CVN4D::ErrorFileWrite, 0, "No path to save the attachment to");
        return;
    }
    m_saveAsPath = path;
    m_pending.push_back(index);
    doStartDownload();
}

void AttachmentDownloader::doStartDownload() {
    // An index outside the message's items counts as 0 bytes, so items of 100 and 250 bytes plus
    // an unknown one give a total of 350.
    for (uint32_t i : m_pending) m_expectedTotal += i < m_meta.items.size() ? m_meta.items[i].size : 0;
    m_downloaderState = Downloading;
    // This must be matched by one ui_ioChanged(false). The abort, the final error and the finish
    // each do it as they leave the active states, so a later abort does not lower it twice.
    m_netClient->ui_ioChanged(true);
    RefObj::Ptr<AttachmentDownloader> self(this, true);
    boost::asio::post(m_netClient->io(), [self] { self->io_runFirstPart(); });
}

void AttachmentDownloader::io_runFirstPart() {
    // An abort may have come between the post and this run, and then no transfer is started.
    if (m_pending.empty() || m_downloaderState != Downloading) return;
    const uint32_t i = m_pending.front();
    const bool known = i < m_meta.items.size();
    const std::string target = !m_saveAsPath.empty() ? m_saveAsPath : m_folder;
    resetSCDownloader();
    m_expectedSize = known ? m_meta.items[i].size : 0;
    // The sender states the size; the answer may not bring more, announced or not, and never more than the limit,
    // whatever the sender states.
    m_sizeLimit = m_expectedSize != 0 ? std::min(m_expectedSize, kSizeLimit) : kSizeLimit;
    const std::string sid = known ? m_meta.items[i].sid : std::string();
    const std::string link = known ? m_meta.items[i].publishURI : std::string();
    // A publish link is preferred, and the sid is used only when the item has none.
    if (!link.empty()) {
        // The link is a credential of its own: it stays out of the log.
        LOGF(Log::EVT, "UCC::UI::AttachmentDownloader[%p] try save file [%s] from URL [***]", static_cast<void*>(this),
             target.c_str());
        downloadByPublishURL(Utils::EString(target), Utils::EString(link));
    } else {
        LOGF(Log::EVT, "UCC::UI::AttachmentDownloader[%p] try save file [%s] by SID [%s]", static_cast<void*>(this),
             target.c_str(), sid.c_str());
        download(Utils::EString(target), Utils::EString(sid));
    }
}

std::string AttachmentDownloader::currentSid() const {
    // Once the last item is saved, the finish is told of it.
    const int64_t i = !m_pending.empty() ? int64_t(m_pending.front()) : m_lastItem;
    // A negative value means that no item has been saved yet; it is tested first because the cast
    // to unsigned would turn it into a huge index.
    if (i < 0 || uint64_t(i) >= m_meta.items.size()) return {};
    return m_meta.items[size_t(i)].sid;
}

void AttachmentDownloader::abort() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_downloaderState == WaitRetry || m_downloaderState == Downloading) {
        // The state changes before the transfer is closed, so callbacks already queued for the UI
        // find Aborted and are dropped.
        m_downloaderState = Aborted;
        m_netClient->ui_ioChanged(false);
        close();
        RefObj::Ptr<AttachmentDownloader> self(this, true);
        // Closing and deleting the file is posted to the io context, where the transfer was
        // started, and the reference keeps the object alive until then.
        boost::asio::post(m_netClient->io(), [self] { self->io_abort(); });
    }
    // Stopped in every state, so no retry can be left ticking.
    if (m_timer) m_timer->stop();
}

void AttachmentDownloader::io_abort() {
    closeFile();
    if (!m_path.empty()) std::remove(m_path.c_str());
}

void AttachmentDownloader::destroy() {
    CVN_DCHECK_MAIN_THREAD();
    // The abort comes first, so a running transfer is stopped and its io mark lowered before the
    // NetClient closes the downloader. After a finish or a failure it only stops the timer.
    abort();
    m_netClient->ui_closeDownloader(this);
}

void AttachmentDownloader::onDownloadError(uint32_t kind, int32_t code, const std::string& text) {
    toUI([kind, code, text](AttachmentDownloader& d) { d.ui_onDownloadError(kind, code, text); });
}

void AttachmentDownloader::onDownloadStateChanged(uint32_t oldState) {
    // The new state is read now, since it may have moved on by the time the UI step runs.
    const uint32_t now = downloadState();
    toUI([now, oldState](AttachmentDownloader& d) { d.ui_onDownloadStateChanged(now, oldState); });
}

void AttachmentDownloader::onDownloadProgress(uint64_t bytes) {
    toUI([bytes](AttachmentDownloader& d) { d.ui_onDownloadProgress(bytes); });
}

void AttachmentDownloader::ui_onDownloadError(uint32_t kind, int32_t code, const std::string& text) {
    if (!clientAlive() || m_downloaderState == Aborted) return;
    LOGF(Log::FLT, "UCC::UI::AttachmentDownloader[%p] [%s] error %u, %i: %s", static_cast<void*>(this),
         m_saveAsPath.c_str(), kind, code, text.c_str());
    if (kind == CVN4D::ErrorNetwork) {
        // The io mark stays up while waiting, because the save is still going on.
        m_downloaderState = WaitRetry;
        // The delay depends on whether data came since the last network error, so m_gotData must
        // be cleared only after the timer has started.
        m_timer->start(m_gotData ? kRetryAfterDataMs : kRetryAfterNothingMs);
        ++m_timer->retries;
        m_gotData = false;
    } else {
        m_downloaderState = Failed;
        m_netClient->ui_ioChanged(false);
    }
    // The error is reported even when a retry is already planned; the state tells the two cases
    // apart.
    m_netClient->ui_onDownloaderError(this, kind, code, text);
}

void AttachmentDownloader::ui_onDownloadStateChanged(uint32_t newState, uint32_t) {
    if (!clientAlive() || m_downloaderState == Aborted) return;
    // Only a completed transfer moves the queue; the empty check guards the front() below.
    if (newState != Completed || m_pending.empty()) return;
    const uint32_t i = m_pending.front();
    m_pending.pop_front();
    m_lastItem = i;
    // A known item counts with its stated size, an unknown one with the bytes last reported for
    // it.
    m_doneBytes += i < m_meta.items.size() ? m_meta.items[i].size : m_currentBytes;
    m_currentBytes = 0;
    if (!m_pending.empty()) {
        // The next item goes through the io context like the first one, and the state stays
        // Downloading in between.
        RefObj::Ptr<AttachmentDownloader> self(this, true);
        boost::asio::post(m_netClient->io(), [self] { self->io_runFirstPart(); });
        return;
    }
    m_downloaderState = Finished;
    m_netClient->ui_ioChanged(false);
    m_netClient->ui_onDownloaderFinished(this);
}

void AttachmentDownloader::ui_onDownloadProgress(uint64_t bytes) {
    if (!clientAlive() || m_downloaderState == Aborted) return;
    // Only received data makes the next retry come soon; the report of a resumed file's size does not.
    if (bytes > m_currentBytes) {
        m_gotData = true;
        if (m_timer) m_timer->retries = 0;
    }
    m_currentBytes = bytes;
    // Progress covers the whole save: with 100 bytes done in earlier items, a report of 40 for the
    // current one is passed on as 140.
    m_netClient->ui_onDownloaderProgress(this, m_doneBytes + bytes);
}

void AttachmentDownloader::onRetryTick() {
    // A tick that comes after an abort must not start the transfer again.
    if (m_downloaderState != WaitRetry) return;
    m_downloaderState = Downloading;
    retry();
}

}  // namespace UCC::UI
