#pragma once

#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Teamchat/FileStorage/FileStorageClient.h"
#include "Utils/Paths/AppPaths.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RemoteFile {

class TaskGetSubscriptionAvatars;

// Drives the avatar queries: the manager is the one starter.
class IQueryStarter {
public:
    virtual void startQuery() = 0;
    virtual bool isCompleted() = 0;

protected:
    ~IQueryStarter() = default;
};

// The application's owner of files from the network: avatars by subscription id (asked of the service in queries of
// at most 49 ids, at least 1000 ms apart), link-preview images, file previews and raw loads, downloaded on its worker
// "VZMNGR" and handed back to the main thread, where every registry lives. At start it lays out the data folders and
// runs the storage client's io thread. Always owned by a shared pointer. Main thread only, unless said otherwise.
class RemoteFileManager final : private IQueryStarter,
                                public std::enable_shared_from_this<RemoteFileManager>,
                                public IRemoteFileContainer,
                                public IDownloadStatus,
                                private FileStorage::FileStorageNotifications {
public:
    // Settings of the build; the token is a secret and never logged.
    struct Settings {
        std::string storageBaseUrl;
        std::string storageToken;
        std::string storageContainerId;
        // Appended to avatar addresses as "?cache=<tag>".
        std::string avatarCacheTag = "RFM0001";
        // The folder below which the data folders are laid out.
        std::filesystem::path dataFolder;
        // Largest link-preview image or file preview taken; a longer answer fails the download.
        uint64_t previewLimit = 4u << 20;
    };
    // What the manager reaches of other modules; an empty function is a service the build lacks.
    struct Environment {
        // The storage client whose io thread the manager runs; null: none.
        FileStorage::FileStorageClient* storage = nullptr;
        // The service's avatar query: the ids in decimal; the callback on the main thread with a status (0 ok) and,
        // on success, the (id, avatar address, heart badge) entries.
        struct AvatarEntry {
            std::string id;
            std::string avatar;
            bool showHeartBadge = false;
        };
        using AvatarsDone = std::function<void(int status, const std::vector<AvatarEntry>* entries)>;
        std::function<void(const std::vector<std::string>& ids, AvatarsDone done)> queryAvatars;
        // The data folders once laid out (the application's path set).
        std::function<void(const Application::AppPaths&)> pathsReady;
        // What the attachments of chat messages reach: their downloaders, transfers and the opener.
        AttachmentLinks attachments;
    };

    RemoteFileManager(Settings settings, Environment environment);
    ~RemoteFileManager();
    RemoteFileManager(const RemoteFileManager&) = delete;
    RemoteFileManager& operator=(const RemoteFileManager&) = delete;

    // The stock avatars and the storage settings. std::bad_weak_ptr when not owned by a shared pointer.
    void initialize();
    // The worker (the data folders its first job), the avatar task and the storage client's io thread.
    void start();
    // Cancels every download, joins the worker, ends the avatar task, stops the storage client's io thread. Once;
    // later calls do nothing.
    void stop();

    std::shared_ptr<AvatarFile> getAvatar(unsigned long long subscriptionId) override;
    std::shared_ptr<AvatarFile> getStockAvatar(StockAvatar kind) override;
    std::shared_ptr<Attachment> getAttachment(const std::string& sid) override;
    std::shared_ptr<LinkPreviewImage> getLinkPreviewFile(const std::string& url) override;
    std::shared_ptr<DownloadFile> getFilePreview(const std::string& url) override;
    void clearAttachments() override;
    bool load(std::shared_ptr<RawRequest> request) override;
    std::shared_ptr<PictureThumbnail> getPersistantThumbnail(const std::filesystem::path& path) override;

    void onDownloadComplete(const std::string& id, bool ok) override;
    void onDownloadProgress(const std::string& id, double progress) override;

    // A chat message arrived or changed: its link previews are registered, and those on the storage service's
    // host are downloaded. Any other preview waits for fetchLinkPreview (the user's click).
    void onTeamChatMessage(const UCP::ChatID& chatId, uint64_t messageId, const std::string& appMeta);
    // The message's file items: a followed sid is updated, a new one followed from now on; attachmentChanged is
    // raised for each. Items without a sid are skipped.
    void updateAttachments(const UCP::ChatID& chatId, uint64_t messageId, const UCC::UI::AttachmentMessage& message);
    // Follows the item under its sid (a followed one is kept); null for an item without a sid.
    std::shared_ptr<Attachment> startAttachment(const UCC::UI::AttachmentMessage::ItemInfo& item,
                                                const UCP::ChatID& chatId, uint64_t messageId, uint32_t index);
    // Downloads a registered link-preview image now; false when none is registered or it is ready or loading.
    bool fetchLinkPreview(const std::string& url);
    // An upload moved on: attachmentUploadProgress is raised once for each item (of 20 bytes or more) whose sent
    // count stands at one of its twenty steps.
    void onUploadProgress(UCC::UI::AttachmentUploader* uploader) override;

    // The data folders; ready once the worker's first job has run.
    const Application::AppPaths& paths() const;
    // An avatar query is in flight.
    bool queryRunning() const;

private:
    class Request;
    friend class TaskGetSubscriptionAvatars;

    void startQuery() override;
    bool isCompleted() override;

    void onAvatars(const std::vector<std::string>& ids, int status,
                   const std::vector<Environment::AvatarEntry>* entries);
    void downloadAvatar(const std::shared_ptr<AvatarFile>& file, const std::string& url, const std::string& path);
    void startDownload(const std::string& url, const std::string& path, bool capped);
    void startRequest(uint64_t serial, const std::string& key, const std::string& url, const std::string& path,
                      bool raw, uint64_t limit);
    void complete(uint64_t serial, bool ok, std::string text);
    void onUIRequestComplete(const std::string& url, const std::string& path, bool ok, bool raw, std::string text);
    std::string cachePath(const std::string& url) const;
    bool onStorageHost(const std::string& url) const;
    void trigger();

    void onDownloadError(const std::string& id, uint32_t code, int subCode, const std::string& text,
                         const std::string& sid) override;
    void onDownloadProgress(const std::string& id, uint64_t received, uint64_t total, const std::string& sid) override;
    void onDownloadFinished(const std::string& id, uint64_t size, const std::string& sid) override;

    const Settings m_settings;
    const Environment m_env;
    std::map<uint64_t, std::shared_ptr<AvatarFile>> m_avatarFiles;
    // Avatar files downloaded in this run, by file name: the path.
    std::map<std::string, std::string> m_localFiles;
    std::map<std::string, std::shared_ptr<RawRequest>> m_rawRequests;
    std::map<std::string, std::shared_ptr<Attachment>> m_attachmentFiles;
    std::map<std::string, std::shared_ptr<LinkPreviewImage>> m_linkPreviews;
    std::map<std::string, std::shared_ptr<DownloadFile>> m_filePreviews;
    std::map<StockAvatar, std::shared_ptr<AvatarFile>> m_stockAvatars;
    std::map<std::filesystem::path, std::shared_ptr<PictureThumbnail>> m_persistentThumbnails;
    bool m_moreAvatarsPending = false;
    bool m_queryRunning = false;
    // Started once and stopped once: the worker runs one thread in its life.
    bool m_started = false;
    bool m_stopped = false;
    bool m_storageStarted = false;
    FileSystemWorker m_worker{"VZMNGR"};
    Application::AppPaths m_paths;
    std::shared_ptr<TaskGetSubscriptionAvatars> m_avatarsTask;
    std::unique_ptr<FileStorage::MainThreadRelay> m_relay;
    // Downloads in flight, by address; ended on "VZMNGR", taken out on the main thread or by stop.
    Utils::Mutex m_requestsLock;
    std::map<uint64_t, std::unique_ptr<Request>> m_requests GUARDED_BY(m_requestsLock);
    uint64_t m_nextSerial GUARDED_BY(m_requestsLock) = 1;
};

// Whether an item of size bytes with sent of them sent stands at one of its twenty progress steps: sent modulo a
// twentieth of the size beyond a twenty-first of it. Never for items under 20 bytes.
bool uploadStepReached(uint64_t size, uint64_t sent);

// The avatar query of the application's web service (WebAPI::getService); answers status -1 when there is none.
std::function<void(const std::vector<std::string>&, RemoteFileManager::Environment::AvatarsDone)> serviceAvatarQuery();

}  // namespace RemoteFile
