#include "RemoteFile/RemoteFileManager.h"

#include "RemoteFile/Folders/FileSystem.h"
#include "RemoteFile/Thumbnails/PictureThumbnail.h"
#include "RemoteFile/Thumbnails/impl/FileNames.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/WebAPI.h"
#include "async/Task.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/AppMetaMgr.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"
#include "cvn_libucc_ui/UCC/UI/TransactionAction.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <exception>
#include <limits>
#include <system_error>
#include <utility>

namespace RemoteFile {

namespace {

constexpr size_t kMaxIdsPerQuery = 49;
constexpr uint64_t kQuerySpacingMs = 1000;

std::string leafName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Steps the avatar queries on the main-thread scheduler: one in flight, the next no sooner than 1000 ms after the
// previous one ended, and none before the data folders are laid out.
class TaskGetSubscriptionAvatars final : public async::task<TaskGetSubscriptionAvatars> {
public:
    explicit TaskGetSubscriptionAvatars(RemoteFileManager* starter) : starter(starter) {}

    int run() {
        if (!running) return -1;
        switch (state) {
            case 0:
                if (!triggered || !starter->m_paths.ready) return 0;
                triggered = false;
                static_cast<IQueryStarter*>(starter)->startQuery();
                [[fallthrough]];
            case 1:
                if (!static_cast<IQueryStarter*>(starter)->isCompleted()) return 1;
                notBefore = cvn::mainloop::nowMs() + kQuerySpacingMs;
                [[fallthrough]];
            case 2:
                if (cvn::mainloop::nowMs() < notBefore) return 2;
                return 0;
            default:
                return -1;
        }
    }

    uint64_t notBefore = 0;
    bool running = true;
    bool triggered = false;
    RemoteFileManager* starter;  // Cleared with running by stop; the manager outlives the task's list entry.
};

// One download on "VZMNGR": the outcome, and the body when it is kept as text, handed to the main thread.
class RemoteFileManager::Request final : public rz::HTTPRequest::HTTPRequestDelegate {
public:
    Request(std::weak_ptr<RemoteFileManager> owner, uint64_t serial, std::string url, std::string path, bool raw,
            uint64_t limit)
        : owner(std::move(owner)), serial(serial), url(std::move(url)), path(std::move(path)), raw(raw), limit(limit) {}

    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> http) override {
        LOGS(Log::INF, "[rfm] URL loaded OK: " + http->maskedUrl());
        if (path.empty()) {
            // An answer that is no text fails: the conversion's complaint is no body.
            auto response = http->getResponse(rz::HTTPRequest::Response::Text);
            const bool text = response && response->format == rz::HTTPRequest::Response::Text;
            handOver(text, text ? response->text : std::string());
            return;
        }
        // The body reaches its file only when converted to one; a file that cannot be written fails the download.
        auto response = http->getResponse(rz::HTTPRequest::Response::File);
        handOver(response && response->format == rz::HTTPRequest::Response::File, {});
    }
    void onRequestError(RefObj::Ptr<rz::HTTPRequest> http, const std::string&, unsigned status) override {
        LOGS(Log::INF, "[rfm] URL load faield: " + http->maskedUrl() + ", status=" + std::to_string(status));
        handOver(false, {});
    }
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest> http, unsigned long long done,
                           unsigned long long total) override {
        if (done <= limit && total <= limit) return;
        // A preview larger than the cap is dropped before more of it is read; no other report follows a cancel.
        LOGS(Log::WRN, "[rfm] URL load faield: " + http->maskedUrl() + ", status=too large");
        http->cancel();
        handOver(false, {});
    }

    void handOver(bool ok, std::string text) {
        if (handedOver.exchange(true)) return;
        post_to_main_thread([owner = owner, serial = serial, ok, text = std::move(text)]() mutable {
            if (auto self = owner.lock()) self->complete(serial, ok, std::move(text));
        });
    }

    const std::weak_ptr<RemoteFileManager> owner;
    const uint64_t serial;
    const std::string url;
    const std::string path;
    const bool raw;
    const uint64_t limit;
    std::atomic<bool> handedOver{false};
    RefObj::Ptr<rz::HTTPRequest> http;
};

RemoteFileManager::RemoteFileManager(Settings settings, Environment environment)
    : m_settings(std::move(settings)), m_env(std::move(environment)) {}

RemoteFileManager::~RemoteFileManager() {
    // Anything stop left (a manager never started) goes without a delegate call after this.
    Utils::LockGuard guard(m_requestsLock);
    for (auto& [serial, request] : m_requests)
        if (request->http) request->http->cancel();
    m_requests.clear();
}

void RemoteFileManager::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    (void)shared_from_this();
    for (StockAvatar kind : {avatarDefault, avatarPstn, avatarHeadset})
        m_stockAvatars[kind] = IRemoteFileContainer::makeStockAvatar(kind);
    if (m_env.storage)
        m_env.storage->initialize(m_settings.storageBaseUrl.c_str(), m_settings.storageToken.c_str(),
                                  m_settings.storageContainerId.c_str());
}

void RemoteFileManager::start() {
    CVN_DCHECK_MAIN_THREAD();
    std::weak_ptr<RemoteFileManager> weak = shared_from_this();
    if (m_started) return;
    m_started = true;
    m_worker.start();
    // Without a data folder nothing is kept on disk (the folders would land in the working folder): the set never
    // becomes ready, so no avatar is asked for and no preview is registered.
    if (m_settings.dataFolder.empty()) LOGS(Log::WRN, "[rfm] no data folder: nothing is downloaded");
    // The first job: the folders exist before any download is written into them.
    if (!m_settings.dataFolder.empty())
        m_worker.post([weak, folder = m_settings.dataFolder] {
            Application::AppPaths paths;
            initializeFileSystem(folder, paths, [weak](const Application::AppPaths& ready) {
                post_to_main_thread([weak, ready] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->m_paths = ready;
                    if (self->m_env.pathsReady) self->m_env.pathsReady(ready);
                });
            });
        });
    m_avatarsTask = std::make_shared<TaskGetSubscriptionAvatars>(this);
    // Avatars asked for before the start are the first query's.
    m_avatarsTask->triggered = m_moreAvatarsPending;
    (*m_avatarsTask)();
    async::add_task(m_avatarsTask);
    if (m_env.storage) {
        // The process-wide client's thread runs once per process: a second manager of the same process (tests
        // compose more than once) finds it stopped for good and goes on without it.
        try {
            m_env.storage->start();
            m_storageStarted = true;
        } catch (const std::exception&) {
            LOGS(Log::WRN, "[rfm] the storage client's io thread cannot start again");
        }
        m_relay = std::make_unique<FileStorage::MainThreadRelay>(static_cast<FileStorage::IFileStorageClient*>(this));
        m_env.storage->add(m_relay.get());
    }
}

void RemoteFileManager::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_started || m_stopped) return;
    m_stopped = true;
    {
        Utils::LockGuard guard(m_requestsLock);
        for (auto& [serial, request] : m_requests)
            if (request->http) request->http->cancel();
        m_requests.clear();
    }
    m_worker.stop(false);
    m_worker.wait();
    if (m_avatarsTask) {
        m_avatarsTask->running = false;
        m_avatarsTask.reset();
    }
    if (m_env.storage && m_relay) {
        m_env.storage->remove(m_relay.get());
        m_relay->detach();
        if (m_storageStarted) m_env.storage->stop(true);
    }
    m_relay.reset();
}

const Application::AppPaths& RemoteFileManager::paths() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_paths;
}

std::shared_ptr<AvatarFile> RemoteFileManager::getAvatar(unsigned long long subscriptionId) {
    CVN_DCHECK_MAIN_THREAD();
    if (subscriptionId == 0) return nullptr;
    if (auto it = m_avatarFiles.find(subscriptionId); it != m_avatarFiles.end()) return it->second;
    auto file = std::make_shared<AvatarFile>(static_cast<uint64_t>(subscriptionId));
    m_avatarFiles.emplace(subscriptionId, file);
    m_moreAvatarsPending = true;
    trigger();
    return file;
}

std::shared_ptr<AvatarFile> RemoteFileManager::getStockAvatar(StockAvatar kind) {
    CVN_DCHECK_MAIN_THREAD();
    return m_stockAvatars[kind];
}

std::shared_ptr<Attachment> RemoteFileManager::getAttachment(const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_attachmentFiles.find(sid);
    return it == m_attachmentFiles.end() ? nullptr : it->second;
}

void RemoteFileManager::updateAttachments(const UCP::ChatID& chatId, uint64_t messageId,
                                          const UCC::UI::AttachmentMessage& message) {
    CVN_DCHECK_MAIN_THREAD();
    for (uint32_t index = 0; index < message.items.size(); ++index) {
        const auto& item = message.items[index];
        if (const auto followed = getAttachment(item.sid)) {
            followed->update(item);
            signals.attachmentChanged(item.sid);
        } else if (startAttachment(item, chatId, messageId, index)) {
            signals.attachmentChanged(item.sid);
        }
    }
}

std::shared_ptr<Attachment> RemoteFileManager::startAttachment(const UCC::UI::AttachmentMessage::ItemInfo& item,
                                                               const UCP::ChatID& chatId, uint64_t messageId,
                                                               uint32_t index) {
    CVN_DCHECK_MAIN_THREAD();
    // Without the data folders an attachment's files would land in the working folder.
    if (item.sid.empty() || !m_paths.ready) return nullptr;
    auto attachment =
        std::make_shared<Attachment>(item, chatId, messageId, index, m_paths.attachments, m_worker, m_env.attachments);
    m_attachmentFiles.emplace(item.sid, attachment);
    return attachment;
}

void RemoteFileManager::clearAttachments() {
    CVN_DCHECK_MAIN_THREAD();
    m_attachmentFiles.clear();
}

void RemoteFileManager::trigger() {
    if (m_avatarsTask) m_avatarsTask->triggered = true;
}

bool RemoteFileManager::isCompleted() {
    CVN_DCHECK_MAIN_THREAD();
    return !m_queryRunning;
}

bool RemoteFileManager::queryRunning() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_queryRunning;
}

void RemoteFileManager::startQuery() {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<std::string> ids;
    bool more = false;
    for (auto& [id, file] : m_avatarFiles) {
        if (file->state != AvatarFile::pending) continue;
        if (ids.size() == kMaxIdsPerQuery) {
            more = true;
            break;
        }
        file->startDownloading();
        ids.push_back(std::to_string(id));
    }
    if (ids.empty()) {
        LOGS(Log::WRN, "No requests");
        m_moreAvatarsPending = false;
        return;
    }
    m_moreAvatarsPending = more;
    if (!m_env.queryAvatars) {
        onAvatars(ids, -1, nullptr);
        return;
    }
    m_queryRunning = true;
    std::weak_ptr<RemoteFileManager> weak = shared_from_this();
    m_env.queryAvatars(ids, [weak, ids](int status, const std::vector<Environment::AvatarEntry>* entries) {
        if (auto self = weak.lock()) self->onAvatars(ids, status, entries);
    });
}

void RemoteFileManager::onAvatars(const std::vector<std::string>& ids, int status,
                                  const std::vector<Environment::AvatarEntry>* entries) {
    CVN_DCHECK_MAIN_THREAD();
    m_queryRunning = false;
    if (status != 0 || !entries) {
        LOGS(Log::WRN, "Failed to load avatars. Will be re-scheduled");
        for (const auto& text : ids) {
            const auto it = m_avatarFiles.find(std::stoull(text));
            if (it != m_avatarFiles.end() && it->second) it->second->reschedule();
        }
    } else {
        for (const auto& entry : *entries) {
            uint64_t id = 0;
            try {
                id = std::stoull(entry.id);
            } catch (const std::exception&) {
            }
            const auto it = m_avatarFiles.find(id);
            if (id == 0 || it == m_avatarFiles.end() || !it->second) {
                LOGS(Log::WRN, "Not found pending avatar for subscription_id: " + entry.id);
                continue;
            }
            const auto& file = it->second;
            file->setShowHeartBadge(entry.showHeartBadge);
            // An address that cannot be fetched is as good as none.
            if (entry.avatar.empty() || !isFetchableUrl(entry.avatar)) {
                file->setMissing();
                signals.avatarChanged(id);
                continue;
            }
            const std::string name = avatarFileName(entry.avatar);
            const std::string path = (m_paths.avatars / name).string();
            if (m_localFiles.count(name)) {
                file->fileExists(entry.avatar, path);
                signals.avatarChanged(id);
            } else {
                downloadAvatar(file, entry.avatar, path);
            }
        }
    }
    if (m_moreAvatarsPending) {
        std::weak_ptr<TaskGetSubscriptionAvatars> task = m_avatarsTask;
        async::post([task] {
            if (auto t = task.lock()) t->triggered = true;
        });
    }
}

void RemoteFileManager::downloadAvatar(const std::shared_ptr<AvatarFile>& file, const std::string& url,
                                       const std::string& path) {
    startDownload(url + "?cache=" + m_settings.avatarCacheTag, path, false);
    file->downloadStarted(url, path);
}

bool RemoteFileManager::load(std::shared_ptr<RawRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    if (!request || m_rawRequests.count(request->url)) return false;
    m_rawRequests.emplace(request->url, request);
    request->status = RawRequest::loading;
    uint64_t serial = 0;
    {
        Utils::LockGuard guard(m_requestsLock);
        serial = m_nextSerial++;
    }
    startRequest(serial, request->url, request->url, request->localPath, true, std::numeric_limits<uint64_t>::max());
    return true;
}

void RemoteFileManager::startDownload(const std::string& url, const std::string& path, bool capped) {
    uint64_t serial = 0;
    {
        Utils::LockGuard guard(m_requestsLock);
        serial = m_nextSerial++;
    }
    startRequest(serial, url, url, path, false,
                 capped ? m_settings.previewLimit : std::numeric_limits<uint64_t>::max());
}

void RemoteFileManager::startRequest(uint64_t serial, const std::string& key, const std::string& url,
                                     const std::string& path, bool raw, uint64_t limit) {
    rz::HTTPRequest::RequestParams params;
    params.url = url;
    params.method = "get";
    // No credentials of any kind: these are plain public pictures and files.
    if (!path.empty()) {
        params.outputFile = path;
        params.responseFormat = rz::HTTPRequest::Response::File;
    }
    params.reportDownloadProgress = limit != std::numeric_limits<uint64_t>::max();
    auto request = std::make_unique<Request>(weak_from_this(), serial, key, path, raw, limit);
    Request& r = *request;
    {
        Utils::LockGuard guard(m_requestsLock);
        m_requests.emplace(serial, std::move(request));
    }
    try {
        auto http = rz::HTTPRequest::RequestParams::start(params, m_worker.ioService(), &r);
        Utils::LockGuard guard(m_requestsLock);
        r.http = std::move(http);
    } catch (const std::exception&) {
        // The HTTP layer logged why, with the address masked.
        LOGS(Log::WRN, "[rfm] download could not start");
        r.handOver(false, {});
    }
}

void RemoteFileManager::complete(uint64_t serial, bool ok, std::string text) {
    CVN_DCHECK_MAIN_THREAD();
    std::unique_ptr<Request> done;
    {
        Utils::LockGuard guard(m_requestsLock);
        const auto it = m_requests.find(serial);
        if (it == m_requests.end()) return;
        done = std::move(it->second);
        m_requests.erase(it);
    }
    if (done->http) done->http->cancel();
    onUIRequestComplete(done->url, done->path, ok, done->raw, std::move(text));
}

void RemoteFileManager::onUIRequestComplete(const std::string& url, const std::string& path, bool ok, bool raw,
                                            std::string text) {
    if (raw) {
        const auto it = m_rawRequests.find(url);
        if (it == m_rawRequests.end()) return;
        LOGS(Log::EVT, "[rfm] Download complete: " + url + " success: " + (ok ? "1" : "0"));
        auto request = it->second;
        m_rawRequests.erase(it);
        request->status = ok ? RawRequest::done : RawRequest::failed;
        if (ok && request->localPath.empty()) request->body = std::move(text);
        signals.rawRequestCompleted(request);
        return;
    }
    std::vector<std::pair<uint64_t, std::shared_ptr<AvatarFile>>> avatars;
    for (const auto& [id, file] : m_avatarFiles)
        if (file && !path.empty() && file->path == path) avatars.emplace_back(id, file);
    if (!avatars.empty()) {
        for (const auto& [id, file] : avatars) {
            file->downloadComplete(ok);
            signals.avatarChanged(id);
        }
        if (ok) m_localFiles.emplace(leafName(path), path);
        return;
    }
    const std::string key = cachePath(url);
    if (const auto it = m_linkPreviews.find(key); it != m_linkPreviews.end()) {
        it->second->downloadComplete(ok);
        signals.linkPreviewChanged(it->second->url);
        return;
    }
    if (const auto it = m_filePreviews.find(key); it != m_filePreviews.end()) {
        it->second->downloadComplete(ok);
        signals.filePreviewChanged(it->second->url);
        return;
    }
    LOGS(Log::WRN, "[rfm] No avatar for URL: " + url);
}

std::string RemoteFileManager::cachePath(const std::string& url) const {
    return (m_paths.linkPreviewCache / cacheName(url)).string();
}

bool RemoteFileManager::onStorageHost(const std::string& url) const {
    const std::string storage = Protocols::HTTP::urlHost(m_settings.storageBaseUrl);
    return !storage.empty() && Protocols::HTTP::urlHost(url) == storage;
}

std::shared_ptr<LinkPreviewImage> RemoteFileManager::getLinkPreviewFile(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_linkPreviews.find(cachePath(url));
    return it == m_linkPreviews.end() ? nullptr : it->second;
}

std::shared_ptr<DownloadFile> RemoteFileManager::getFilePreview(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string key = cachePath(url);
    if (const auto it = m_filePreviews.find(key); it != m_filePreviews.end()) return it->second;
    if (!m_paths.ready || !isFetchableUrl(url)) return nullptr;
    auto file = std::make_shared<DownloadFile>(std::string(), url);
    m_filePreviews.emplace(key, file);
    startDownload(url, key, true);
    file->downloadStarted(url, key);
    return nullptr;
}

void RemoteFileManager::onTeamChatMessage(const UCP::ChatID& chatId, uint64_t messageId, const std::string& appMeta) {
    CVN_DCHECK_MAIN_THREAD();
    if (appMeta.empty() || !m_paths.ready) return;
    UCC::UI::AppMetaMgr meta;
    meta.load(appMeta);
    for (const auto& info : meta.urls()) {
        if (info.img.empty() || !isFetchableUrl(info.img) || getLinkPreviewFile(info.img)) continue;
        auto image = std::make_shared<LinkPreviewImage>(chatId, messageId, info.img);
        const std::string key = cachePath(info.img);
        m_linkPreviews.emplace(key, image);
        // Only the storage service's pictures come by themselves; any other waits for the user.
        if (onStorageHost(info.img)) {
            startDownload(info.img, key, true);
            image->downloadStarted(info.img, key);
        }
    }
}

bool RemoteFileManager::fetchLinkPreview(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    auto image = getLinkPreviewFile(url);
    if (!image || image->state != DownloadFile::pending || !image->path.empty()) return false;
    const std::string key = cachePath(url);
    startDownload(url, key, true);
    image->downloadStarted(url, key);
    return true;
}

bool uploadStepReached(uint64_t size, uint64_t sent) {
    if (size < 20) return false;
    return sent % (size / 20) > size / 21;
}

void RemoteFileManager::onUploadProgress(UCC::UI::AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    UCC::UI::TransactionAction* action = uploader ? uploader->action() : nullptr;
    UCC::UI::AMessage* message = action ? action->message() : nullptr;
    // Only a message of attachments (meta type 2) has items to count.
    if (!message || message->metaType != 2) return;
    const UCC::UI::AttachmentMessage sent(message);
    const auto& own = uploader->items().items;
    const uint32_t current = uploader->currentItem();
    for (size_t i = 0; i < sent.items.size(); ++i) {
        uint64_t done = 0;
        if (i < current) {
            done = i < own.size() ? own[i].size + own[i].previewSize : 0;
        } else if (i == current) {
            done = uploader->currentBytes() + (!uploader->sendingPreview() && i < own.size() ? own[i].previewSize : 0);
        }
        if (uploadStepReached(sent.items[i].size, done)) signals.attachmentUploadProgress(uploader);
    }
}

std::shared_ptr<PictureThumbnail> RemoteFileManager::getPersistantThumbnail(const std::filesystem::path& path) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto it = m_persistentThumbnails.find(path); it != m_persistentThumbnails.end()) return it->second;
    auto thumbnail = std::make_shared<PictureThumbnail>(m_worker, UCP::UNKNOWN_CID);
    thumbnail->initialize({}, {}, path);
    m_persistentThumbnails.emplace(path, thumbnail);
    return thumbnail;
}

void RemoteFileManager::onDownloadComplete(const std::string& id, bool) {
    CVN_DCHECK_MAIN_THREAD();
    signals.attachmentChanged(id);
}

void RemoteFileManager::onDownloadProgress(const std::string& id, double progress) {
    CVN_DCHECK_MAIN_THREAD();
    signals.attachmentProgress(id, progress);
}

// The storage client's reports reach here through the relay, on the main thread; a sid that is not followed has
// no one to tell.
void RemoteFileManager::onDownloadError(const std::string&, uint32_t code, int subCode, const std::string& text,
                                        const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    const auto attachment = getAttachment(sid);
    if (!attachment) return;
    LOGS(Log::WRN, "Failed to download " + attachment->getFileName() + " sid: " + sid + " message: " + text +
                       " type: " + std::to_string(code) + " code " + std::to_string(subCode));
    attachment->onDownloadComplete(false);
}

void RemoteFileManager::onDownloadProgress(const std::string&, uint64_t received, uint64_t total,
                                           const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto attachment = getAttachment(sid)) attachment->onDownloadProgress(received, total);
}

void RemoteFileManager::onDownloadFinished(const std::string&, uint64_t, const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto attachment = getAttachment(sid)) attachment->onDownloadComplete(true);
}

std::function<void(const std::vector<std::string>&, RemoteFileManager::Environment::AvatarsDone)> serviceAvatarQuery() {
    return [](const std::vector<std::string>& ids, RemoteFileManager::Environment::AvatarsDone done) {
        auto* service = WebAPI::getService();
        if (!service) {
            done(-1, nullptr);
            return;
        }
        rz::web::SubscriptionsAvatarParameters params;
        params.subscription_ids = ids;
        service->getSubscriptionsAvatars(params, [done](WebAPI::ValueStatus<web::SubscriptionsAvatars> result) {
            if (result.status != WebAPI::Ok || !result.value) {
                done(static_cast<int>(result.status == WebAPI::Ok ? -1 : result.status), nullptr);
                return;
            }
            std::vector<RemoteFileManager::Environment::AvatarEntry> entries;
            for (const auto& a : result.value->subscriptions) entries.push_back({a.id, a.avatar, a.show_heart_badge});
            done(0, &entries);
        });
    };
}

}  // namespace RemoteFile
