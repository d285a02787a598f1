/*
 * Uploads the files of a send request one after another, each preview before its file, and turns
 * the results into the message's metadata. The start prepares the pending and failed texts, hands
 * them to the action and begins the first part; each completed part stores its sid and link and
 * starts the next. Transfer callbacks are posted to the UI side, where the position, byte counts
 * and metadata are changed. When the parts run out or one fails, the final metadata is committed,
 * and later progress and state reports are ignored.
 */
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_cvn4d/CVN4D/StorageClient.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/UploaderAppData.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <fstream>
#include <memory>

namespace UCC::UI {

namespace attachment_uploader {

// The received settings when they name a service, else none at all.
CVN4D::StorageInfo storageFor(NetClient* net) {
    AClient* client = net ? net->uiClient() : nullptr;
    if (client && !client->storageInfo().baseAddress.empty()) return client->storageInfo();
    CVN4D::StorageInfo none;
    none.authKind = 0;
    return none;
}

uint64_t fileSize(const std::string& path) {
    // Opened at its end, so the read position is the size. A file that cannot be opened, or whose
    // position cannot be told, counts as 0 bytes.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        LOGF(Log::FLT, "UCC::UI:: fail get size for file [%s]", path.c_str());
        return 0;
    }
    const auto size = static_cast<std::streamoff>(in.tellg());
    return size > 0 ? uint64_t(size) : 0;
}

}  // namespace attachment_uploader

AttachmentUploader::AttachmentUploader(NetClient* netClient, TransactionAction* action)
    : SCUploader(netClient->io(), attachment_uploader::storageFor(netClient)),
      m_netClient(netClient, true),
      m_action(action, true) {
    m_meta.type = 0;
    LOGF(Log::MA1, "UCC::UI::AttachmentUploader[%p]::AttachmentUploader()", static_cast<void*>(this));
}

AttachmentUploader::~AttachmentUploader() {
    LOGF(Log::MA1, "UCC::UI::AttachmentUploader[%p]::~AttachmentUploader()", static_cast<void*>(this));
}

bool AttachmentUploader::clientAlive() const { return m_netClient && m_netClient->isClientAlive(0); }

void AttachmentUploader::start(const SendMessageRequest& request) {
    CVN_DCHECK_MAIN_THREAD();
    // The whole message takes the type of its first attachment; with no attachments it stays 0.
    if (!request.attachments.empty()) m_meta.type = request.attachments.front().kind;
    m_meta.device = m_netClient->deviceUUID();
    auto appData = std::make_unique<UploaderAppData>();
    std::string altText;
    for (const auto& a : request.attachments) {
        FileInfo file{a.path, {}, a.name, a.kind};
        UploadFileData local{a.path, {}};
        AttachmentMessage::ItemInfo item;
        item.status = AttachmentMessage::Pending;
        item.name = a.name;
        item.size = attachment_uploader::fileSize(a.path);
        item.width = a.width;
        item.height = a.height;
        item.duration = a.duration;
        // Without a preview its size stays 0 and its path empty, which adds nothing to the total
        // and makes startCurrentPart() skip that phase.
        if (!a.previewPath.empty()) {
            item.previewSize = attachment_uploader::fileSize(a.previewPath);
            item.previewWidth = a.previewWidth;
            item.previewHeight = a.previewHeight;
            file.previewPath = a.previewPath;
            local.previewPath = a.previewPath;
        }
        LOGF(Log::DBG, "UCC::UI file [%s] [%s] size %llu + %llu", a.name.c_str(), a.path.c_str(),
             (unsigned long long)item.size, (unsigned long long)item.previewSize);
        m_total += item.size + item.previewSize;
        // Names are joined in order, so "a.png" and "b.png" give "a.png, b.png".
        if (!altText.empty()) altText += ", ";
        altText += a.name;
        // The three lists grow together and must keep the same order: m_current indexes both
        // m_files and the metadata items, and AttachmentMessage matches local paths by position.
        m_files.push_back(std::move(file));
        appData->files.push_back(std::move(local));
        m_meta.items.push_back(std::move(item));
    }
    std::string pendingMeta;
    m_meta.serialize(pendingMeta);
    // The failed text is made up front from the same items, and goes to the action together with
    // the pending one before any transfer begins.
    for (auto& item : m_meta.items) item.status = AttachmentMessage::Failed;
    std::string failedMeta;
    m_meta.serialize(failedMeta);
    // The items must go back to Pending, or the statuses would say Failed while the upload runs.
    for (auto& item : m_meta.items) item.status = AttachmentMessage::Pending;
    AMessage* message = m_action->message();
    if (message->appData()) {
        LOGF(Log::PNC, "UCC::UI Replace APP data for message %p from %p to %p", static_cast<void*>(message),
             static_cast<void*>(message->appData()), static_cast<void*>(appData.get()));
    }
    // AttachmentMessage takes local paths from this data, so it is attached before init() hands
    // over the metadata texts.
    message->setAppData(std::move(appData));
    m_action->init(altText, pendingMeta, failedMeta);
    startCurrentPart();
}

void AttachmentUploader::abort() {
    CVN_DCHECK_MAIN_THREAD();
    // Only closes the transfer; the commit is not made here but on a report of the Failed state.
    close();
}

void AttachmentUploader::startCurrentPart() {
    // Reached after the last file, and at once for a request without attachments, which doCommit()
    // then commits as not ok.
    if (m_current >= m_files.size()) {
        commitOk();
        return;
    }
    resetUploader();
    const FileInfo& file = m_files[m_current];
    // A file without a preview goes straight to its own upload. The phase is set back to preview
    // after each file, so this is decided anew for the next one.
    if (m_previewPhase && file.previewPath.empty()) m_previewPhase = false;
    // The io mark is raised once for the whole series of parts and lowered in doCommit().
    if (!m_busy) {
        m_busy = true;
        m_netClient->ui_ioChanged(true);
    }
    const std::string& path = m_previewPhase ? file.previewPath : file.path;
    if (m_previewPhase) {
        LOGF(Log::INF, "UCC:: start upload preview [%s] [%s]", file.name.c_str(), path.c_str());
    } else {
        LOGF(Log::INF, "UCC:: start upload attachment [%s] [%s]", file.name.c_str(), path.c_str());
    }
    // Kept for the progress reports, which need the plain file size to take the request's overhead
    // off.
    m_partSize = m_previewPhase ? m_meta.items[m_current].previewSize : m_meta.items[m_current].size;
    upload(Utils::EString(path), Utils::EString(file.name));
}

// The reference held by the posted step keeps the uploader alive until the step has run; nothing
// is posted once the client is gone.
template <class F>
void AttachmentUploader::toUI(F step) {
    if (!clientAlive()) return;
    RefObj::Ptr<AttachmentUploader> self(this, true);
    m_netClient->io_post2ui(0, [self, step] { step(*self); });
}

void AttachmentUploader::onUploadError(uint32_t kind, int32_t code, const std::string& text) {
    if (!clientAlive()) return;
    const Utils::Buffer& answer = getBuffer();
    const size_t shown = std::min<size_t>(answer.bufferSize(), 2048);
    // The answer may carry a public link: only its size is logged.
    LOGF(Log::FLT, "UCC::UI::AttachmentUploader[%p] fail %u, %i: %s. Data: [%zu bytes]", static_cast<void*>(this), kind,
         code, text.c_str(), shown);
    toUI([kind, code, text](AttachmentUploader& u) { u.ui_onUploadError(kind, code, text); });
}

void AttachmentUploader::onUploadStateChanged(uint32_t oldState) {
    const uint32_t now = uploadState();
    // The answer's sid and link are read here, on the thread that wrote them.
    std::string sid = now == Completed ? fileSid() : std::string();
    std::string link = now == Completed ? publishUri() : std::string();
    toUI([now, oldState, sid, link](AttachmentUploader& u) { u.ui_onUploadStateChanged(now, oldState, sid, link); });
}

void AttachmentUploader::onUploadProgress(uint64_t sent) {
    // Read together with the sent count, so that both belong to the same part when the UI step
    // runs.
    const int64_t length = bodyLength();
    toUI([sent, length](AttachmentUploader& u) { u.ui_onUploadProgress(sent, length); });
}

void AttachmentUploader::ui_onUploadError(uint32_t kind, int32_t code, const std::string& text) {
    LOGF(Log::FLT, "UCC::UI::AttachmentUploader[%p] fail %u, %i: %s", static_cast<void*>(this), kind, code,
         text.c_str());
    // An error is only reported here; the metadata is committed when the state change to Failed
    // arrives.
    if (clientAlive()) m_netClient->ui_onUploadError(this, kind, code, text);
}

void AttachmentUploader::ui_onUploadProgress(uint64_t sent, int64_t bodyLength) {
    if (!clientAlive() || m_committed) return;
    // The body sent is larger than the file by its wrapping. With a part of 1000 bytes and a body
    // of 1200 the overhead is 200, so 150 sent shows as 0 and 700 as 500. A body length that is
    // not larger than the part gives no overhead.
    const uint64_t overhead = bodyLength > int64_t(m_partSize) ? uint64_t(bodyLength) - m_partSize : 0;
    m_currentBytes = sent > overhead ? sent - overhead : 0;
    // Parts already completed are added, so the figure runs over all previews and files against
    // m_total.
    const uint64_t done = m_done + m_currentBytes;
    m_netClient->ui_onUploadProgress(this, done);
    m_action->onUploadProgress(done, m_total);
}

void AttachmentUploader::ui_onUploadStateChanged(uint32_t newState, uint32_t oldState, const std::string& sid,
                                                 const std::string& link) {
    LOGF(Log::DBG, "UCC::UI::AttachmentUploader[%p] state changed %u => %u", static_cast<void*>(this), oldState,
         newState);
    // After the commit a late report must not advance the position or commit a second time.
    if (!clientAlive() || m_committed) return;
    if (newState == Completed) {
        AttachmentMessage::ItemInfo& item = m_meta.items[m_current];
        // A finished preview keeps m_current, as the file itself comes next; a finished file moves
        // on. With a preview of 50 bytes and a file of 1000, m_done goes to 50 and then 1050.
        if (m_previewPhase) {
            item.previewSid = sid;
            item.previewPublishURI = link;
            m_done += item.previewSize;
            m_previewPhase = false;
        } else {
            item.status = AttachmentMessage::Ready;
            item.sid = sid;
            item.publishURI = link;
            m_done += item.size;
            ++m_current;
            m_previewPhase = true;
        }
        // The part is now counted in m_done, so its running count is cleared before the next one
        // starts.
        m_currentBytes = 0;
        startCurrentPart();
    } else if (newState == Failed) {
        commitFail();
    }
}

void AttachmentUploader::commitOk() {
    LOGF(Log::DBG, "UCC::UI::AttachmentUploader[%p] commit as OK", static_cast<void*>(this));
    for (auto& item : m_meta.items) item.status = AttachmentMessage::Ready;
    doCommit();
}

void AttachmentUploader::commitFail() {
    LOGF(Log::DBG, "UCC::UI::AttachmentUploader[%p] commit as fail", static_cast<void*>(this));
    for (auto& item : m_meta.items) {
        // Files already uploaded keep Ready with their sids. If the second of three fails, the
        // result is Ready, Failed, Failed.
        if (item.status != AttachmentMessage::Ready) item.status = AttachmentMessage::Failed;
    }
    doCommit();
}

void AttachmentUploader::doCommit() {
    // Set before the calls below, so reports that arrive during or after them are ignored.
    m_committed = true;
    std::string meta;
    m_meta.serialize(meta);
    // The commit is ok only when there is at least one item and all of them are Ready.
    bool ok = !m_meta.items.empty();
    for (const auto& item : m_meta.items) ok = ok && item.status == AttachmentMessage::Ready;
    // The calls below may release the last outside reference, and m_busy is still read after them.
    RefObj::Ptr<AttachmentUploader> self(this, true);
    m_action->commit(meta, ok);
    m_netClient->ui_onUploaderFinished(this);
    // Lowers the mark only if a part had raised it, which keeps the raised and lowered counts
    // equal.
    if (m_busy) {
        m_busy = false;
        m_netClient->ui_ioChanged(false);
    }
}

}  // namespace UCC::UI
