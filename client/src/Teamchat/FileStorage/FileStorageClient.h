#pragma once

#include "Teamchat/Client/TeamClientListener.h"
#include "Utils/Signals/Observable.h"
#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace FileStorage {

// What the storage client tells its observers, keyed by download id. Raised on the main thread (attachment
// loaders) and on the client's "asio" thread (its own downloaders), under the observer list's lock: observers
// hand the work on to their own thread and never block.
class IFileStorageClient {
public:
    virtual void onUploadError(const std::string& id, uint32_t code, int subCode, const std::string& text) = 0;
    virtual void onUploadStateChanged(const std::string& id, uint32_t previous, uint32_t current) = 0;
    virtual void onUploadProgress(const std::string& id, uint64_t sent, uint64_t total) = 0;
    virtual void onUploadProgress(UCC::UI::AttachmentUploader* uploader) = 0;
    virtual void onUploadFinished(const std::string& id, const std::string& sid, const std::string& name,
                                  const std::string& publishURL, uint64_t size) = 0;
    virtual void onDownloadError(const std::string& id, uint32_t code, int subCode, const std::string& text,
                                 const std::string& sid) = 0;
    virtual void onDownloadStateChanged(const std::string& id, uint32_t previous, uint32_t current,
                                        const std::string& sid) = 0;
    virtual void onDownloadProgress(const std::string& id, uint64_t received, uint64_t total,
                                    const std::string& sid) = 0;
    virtual void onDownloadFinished(const std::string& id, uint64_t size, const std::string& sid) = 0;

protected:
    ~IFileStorageClient() = default;
};

// An observer that hears only what it overrides.
class FileStorageNotifications : public IFileStorageClient {
public:
    void onUploadError(const std::string&, uint32_t, int, const std::string&) override {}
    void onUploadStateChanged(const std::string&, uint32_t, uint32_t) override {}
    void onUploadProgress(const std::string&, uint64_t, uint64_t) override {}
    void onUploadProgress(UCC::UI::AttachmentUploader*) override {}
    void onUploadFinished(const std::string&, const std::string&, const std::string&, const std::string&,
                          uint64_t) override {}
    void onDownloadError(const std::string&, uint32_t, int, const std::string&, const std::string&) override {}
    void onDownloadStateChanged(const std::string&, uint32_t, uint32_t, const std::string&) override {}
    void onDownloadProgress(const std::string&, uint64_t, uint64_t, const std::string&) override {}
    void onDownloadFinished(const std::string&, uint64_t, const std::string&) override {}

protected:
    ~FileStorageNotifications() = default;
};

// Hands the storage client's download events and uploader progress to an observer on the main thread: at once
// when raised there, else posted, in the order they were raised. Main thread: construction, detach and destruction;
// after detach nothing more reaches the target, also of what was posted before.
class MainThreadRelay final : public FileStorageNotifications {
public:
    explicit MainThreadRelay(IFileStorageClient* target);
    ~MainThreadRelay();
    MainThreadRelay(const MainThreadRelay&) = delete;
    MainThreadRelay& operator=(const MainThreadRelay&) = delete;

    void detach();

    void onUploadProgress(UCC::UI::AttachmentUploader* uploader) override;
    void onDownloadError(const std::string& id, uint32_t code, int subCode, const std::string& text,
                         const std::string& sid) override;
    void onDownloadStateChanged(const std::string& id, uint32_t previous, uint32_t current,
                                const std::string& sid) override;
    void onDownloadProgress(const std::string& id, uint64_t received, uint64_t total, const std::string& sid) override;
    void onDownloadFinished(const std::string& id, uint64_t size, const std::string& sid) override;

private:
    void hand(std::function<void(IFileStorageClient*)> event);

    // Read and cleared on the main thread only; shared with what is still posted.
    std::shared_ptr<IFileStorageClient*> m_target;
};

// Loaders by download id and ids by loader; loaders are not owned.
template <class Loader>
struct LoaderCollection {
    std::multimap<std::string, Loader*> byId;
    std::multimap<Loader*, std::string> byLoader;

    void insert(Loader* loader, const std::string& id) {
        byId.emplace(id, loader);
        byLoader.emplace(loader, id);
    }
    // Empty for an unknown loader.
    std::string idOf(Loader* loader) const {
        auto it = byLoader.find(loader);
        return it == byLoader.end() ? std::string() : it->second;
    }
    // Forgets the loader and every loader under its first id; the number of the loader's own entries.
    size_t deleteLoader(Loader* loader) {
        auto it = byLoader.find(loader);
        if (it == byLoader.end()) return 0;
        byId.erase(it->second);
        return byLoader.erase(loader);
    }
};

// A queued download: the attachment form when downloader is set, else by publish link (first) or sid.
struct FileInfo {
    // Empty: no download.
    std::string id;
    std::string path;
    std::string sid;
    std::string publishURL;
    uint32_t index = 0;
    // Not owned.
    UCC::UI::AttachmentDownloader* downloader = nullptr;
};

// Downloads of chat files, by the chat's attachment downloaders or by its own storage downloaders on its
// "asio" thread, told to every observer by download id. Queued downloads run one at a time. The storage
// settings (a bearer token among them) are never logged. The owner starts and stops the io thread.
class FileStorageClient : private IFileStorageClient,
                          public vz::Observable<IFileStorageClient>,
                          public ASIO::Processor,
                          public Team::AttachmentLoaderListener {
public:
    // Any thread; made on the first call, kept until the process ends.
    static FileStorageClient* instance();
    // A 36-character random UUID in lower case.
    static std::string generate_id();

    // Own instances are for tests; the program uses instance(). A download by sid or publish link stops with an
    // error once its file would pass downloadLimit bytes (by default the attachments' own limit).
    explicit FileStorageClient(uint64_t downloadLimit = kDownloadLimit);
    static constexpr uint64_t kDownloadLimit = 314572800;
    ~FileStorageClient() override;

    // Any thread. Settings of storage downloaders made from now on.
    void initialize(const char* baseAddress, const char* token, const char* containerId);

    // Any thread (the attachments call on the main thread). The download id, or empty when nothing started.
    std::string downloadFile(UCC::UI::AttachmentDownloader* downloader, const Utils::EString& path, unsigned int index,
                             const std::string& id, bool queued);
    std::string downloadFile(const Utils::EString& path, const Utils::EString& sid, const Utils::EString& publishURL,
                             const std::string& id, bool queued);
    // Starts a queued download now; nothing for an empty id. A queue head that cannot start leaves the queue, and
    // the next one starts.
    void downloadFile(const FileInfo& info);

    // Main thread: the team client's attachment events.
    void onUploadProgress(UCC::UI::AttachmentUploader* uploader, unsigned long long sent) override;
    void onUploadError(UCC::UI::AttachmentUploader* uploader, unsigned int code, int subCode,
                       const std::string& text) override;
    void onUploadFinished(UCC::UI::AttachmentUploader* uploader) override;
    void onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, unsigned long long received) override;
    void onDownloadError(UCC::UI::AttachmentDownloader* downloader, unsigned int code, int subCode,
                         const std::string& text) override;
    void onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) override;

    // For tests, any thread.
    size_t queuedCount() const;
    size_t storageDownloadsInFlight() const;

private:
    friend class FileDownloader;

    // Raise to the observers, then clean up (and advance the queue) where the download or upload ended.
    void onUploadError(const std::string& id, uint32_t code, int subCode, const std::string& text) override;
    void onUploadStateChanged(const std::string& id, uint32_t previous, uint32_t current) override;
    void onUploadProgress(const std::string& id, uint64_t sent, uint64_t total) override;
    void onUploadProgress(UCC::UI::AttachmentUploader* uploader) override;
    void onUploadFinished(const std::string& id, const std::string& sid, const std::string& name,
                          const std::string& publishURL, uint64_t size) override;
    void onDownloadError(const std::string& id, uint32_t code, int subCode, const std::string& text,
                         const std::string& sid) override;
    void onDownloadStateChanged(const std::string& id, uint32_t previous, uint32_t current,
                                const std::string& sid) override;
    void onDownloadProgress(const std::string& id, uint64_t received, uint64_t total, const std::string& sid) override;
    void onDownloadFinished(const std::string& id, uint64_t size, const std::string& sid) override;

    void onStart() override {}
    // The loaders end (their references go) outside the lock: an ending loader may call back.
    void forgetLoaders(const std::string& id) EXCLUDES(m_lock);
    std::vector<ASIO::HTTPLoader*> takeLoaders(const std::string& id) REQUIRES(m_lock);
    void advanceQueue(const std::string& id) EXCLUDES(m_lock);
    std::string downloadIdOf(UCC::UI::AttachmentDownloader* downloader) const EXCLUDES(m_lock);
    void forgetDownloader(UCC::UI::AttachmentDownloader* downloader) EXCLUDES(m_lock);

    const uint64_t m_downloadLimit;
    // Never held across a download's start or a loader's end, which may call back into this client.
    mutable Utils::Mutex m_lock;
    CVN4D::StorageInfo m_storageInfo GUARDED_BY(m_lock);
    // Empty host: a direct connection, never the process-wide default proxy.
    ASIO::BaseHTTPLoader::ProxyInfo m_proxy;
    std::multimap<std::string, ASIO::HTTPLoader*> m_loaders GUARDED_BY(m_lock);  // One reference each.
    LoaderCollection<UCC::UI::AttachmentDownloader> m_downloaders GUARDED_BY(m_lock);
    std::deque<FileInfo> m_queue GUARDED_BY(m_lock);  // The head runs.
};

}  // namespace FileStorage
