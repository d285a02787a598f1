#include "Teamchat/FileStorage/FileStorageClient.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/RefObj.h"
#include "cvn_cvn4d/CVN4D/SCDownloader.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

namespace FileStorage {

static_assert(FileStorageClient::kDownloadLimit == UCC::UI::AttachmentDownloader::kSizeLimit);

// A download of the storage client's own, by sid or by publish link. Its hooks run on the client's io thread.
// Anything but a finished download leaves no file behind.
class FileDownloader final : public CVN4D::SCDownloader {
public:
    FileDownloader(boost::asio::io_context& io, const CVN4D::StorageInfo& info, FileStorageClient* client,
                   std::string id, std::string sid)
        : SCDownloader(io, info), m_client(client), m_id(std::move(id)), m_sid(std::move(sid)) {}

    // The answer's length is the server's word: whatever it announces, the file stops at the limit.
    void startDownload(const Utils::EString& path, const Utils::EString& sid, const Utils::EString& publishURL,
                       uint64_t limit) {
        m_target = path.toString();
        m_sizeLimit = limit;
        if (!publishURL.empty())
            downloadByPublishURL(path, publishURL);
        else
            download(path, sid);
    }

protected:
    ~FileDownloader() override {
        if (downloadState() == Completed || m_target.empty()) return;
        closeFile();
        std::remove(m_target.c_str());
    }

    void onDownloadError(uint32_t kind, int32_t code, const std::string& text) override {
        LOGF(Log::FLT, ">>>>>>>>>>>>>>>>>>>>>> Download error(%u, %i, %s)", kind, code, text.c_str());
        if (m_client) m_client->onDownloadError(m_id, kind, code, text, m_sid);
    }
    void onDownloadStateChanged(uint32_t oldState) override {
        const uint32_t state = downloadState();
        LOGF(Log::INF, ">>>>>>>>>>>>>>>>>>>>>> Download state changed to: %u (from %u)", state, oldState);
        if (!m_client) return;
        m_client->onDownloadStateChanged(m_id, oldState, state, m_sid);
        if (state == Completed) m_client->onDownloadFinished(m_id, m_size, m_sid);
    }
    void onDownloadProgress(uint64_t bytes) override {
        const ResponseHdr* header = getResponseHeader();
        m_size = header ? header->contentLength : 0;
        LOGF(Log::DBG, "Downloaded %llu of %llu bytes", static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(m_size));
        if (m_client) m_client->onDownloadProgress(m_id, bytes, m_size, m_sid);
    }

private:
    FileStorageClient* const m_client;
    const std::string m_id;
    const std::string m_sid;
    std::string m_target;
    // The expected length; 0 until the first progress.
    uint64_t m_size = 0;
};

MainThreadRelay::MainThreadRelay(IFileStorageClient* target) : m_target(std::make_shared<IFileStorageClient*>(target)) {
    CVN_DCHECK_MAIN_THREAD();
}

MainThreadRelay::~MainThreadRelay() { detach(); }

void MainThreadRelay::detach() {
    CVN_DCHECK_MAIN_THREAD();
    *m_target = nullptr;
}

void MainThreadRelay::hand(std::function<void(IFileStorageClient*)> event) {
    if (cvn::mainloop::isMainThread()) {
        if (*m_target) event(*m_target);
        return;
    }
    post_to_main_thread([target = m_target, event = std::move(event)] {
        if (*target) event(*target);
    });
}

// Upload progress names the uploader only: the upload-progress steps read it on the main thread, where the team
// client raises it.
void MainThreadRelay::onUploadProgress(UCC::UI::AttachmentUploader* uploader) {
    hand([uploader](IFileStorageClient* o) { o->onUploadProgress(uploader); });
}

void MainThreadRelay::onDownloadError(const std::string& id, uint32_t code, int subCode, const std::string& text,
                                      const std::string& sid) {
    hand([id, code, subCode, text, sid](IFileStorageClient* o) { o->onDownloadError(id, code, subCode, text, sid); });
}

void MainThreadRelay::onDownloadStateChanged(const std::string& id, uint32_t previous, uint32_t current,
                                             const std::string& sid) {
    hand(
        [id, previous, current, sid](IFileStorageClient* o) { o->onDownloadStateChanged(id, previous, current, sid); });
}

void MainThreadRelay::onDownloadProgress(const std::string& id, uint64_t received, uint64_t total,
                                         const std::string& sid) {
    hand([id, received, total, sid](IFileStorageClient* o) { o->onDownloadProgress(id, received, total, sid); });
}

void MainThreadRelay::onDownloadFinished(const std::string& id, uint64_t size, const std::string& sid) {
    hand([id, size, sid](IFileStorageClient* o) { o->onDownloadFinished(id, size, sid); });
}

FileStorageClient* FileStorageClient::instance() {
    static FileStorageClient* client = new FileStorageClient();
    return client;
}

std::string FileStorageClient::generate_id() {
    static Utils::Mutex lock;
    static boost::uuids::random_generator generator GUARDED_BY(lock);
    Utils::LockGuard guard(lock);
    return boost::uuids::to_string(generator());
}

FileStorageClient::FileStorageClient(uint64_t downloadLimit) : ASIO::Processor("asio"), m_downloadLimit(downloadLimit) {
    LOGS(Log::INF, "FileStorageClient::FileStorageClient");
}

FileStorageClient::~FileStorageClient() {
    LOGS(Log::INF, "FileStorageClient::~FileStorageClient");
    std::multimap<std::string, ASIO::HTTPLoader*> loaders;
    {
        Utils::LockGuard guard(m_lock);
        loaders.swap(m_loaders);
    }
    for (auto& entry : loaders) entry.second->releaseRef();
}

void FileStorageClient::initialize(const char* baseAddress, const char* token, const char* containerId) {
    Utils::LockGuard guard(m_lock);
    m_storageInfo.baseAddress = baseAddress ? baseAddress : "";
    m_storageInfo.authKind = CVN4D::StorageInfo::Bearer;
    m_storageInfo.token = token ? token : "";
    m_storageInfo.containerId = containerId ? containerId : "";
}

std::string FileStorageClient::downloadFile(UCC::UI::AttachmentDownloader* downloader, const Utils::EString& path,
                                            unsigned int index, const std::string& id, bool queued) {
    if (!downloader || downloader->state() != UCC::UI::AttachmentDownloader::Idle) {
        LOGF(Log::FLT, "FileStorageClient download error: downloader with status %d",
             downloader ? static_cast<int>(downloader->state()) : -1);
        return {};
    }
    std::string result = id.empty() ? generate_id() : id;
    try {
        if (!queued) {
            {
                Utils::LockGuard guard(m_lock);
                m_downloaders.insert(downloader, result);
            }
            // Unlocked: a download that fails at once ends through this client's own events.
            downloader->saveAS(path.toString(), index);
            return result;
        }
        FileInfo info;
        info.id = result;
        info.path = path.toString();
        info.index = index;
        info.downloader = downloader;
        bool wasEmpty = false;
        {
            Utils::LockGuard guard(m_lock);
            wasEmpty = m_queue.empty();
            m_queue.push_back(info);
        }
        if (wasEmpty) downloadFile(downloader, path, index, result, false);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "FileStorageClient download error: %s", e.what());
        result.clear();
    }
    return result;
}

std::string FileStorageClient::downloadFile(const Utils::EString& path, const Utils::EString& sid,
                                            const Utils::EString& publishURL, const std::string& id, bool queued) {
    std::string result = id.empty() ? generate_id() : id;
    try {
        if (!queued) {
            RefObj::Ptr<FileDownloader> loader;
            {
                Utils::LockGuard guard(m_lock);
                loader = RefObj::Ptr<FileDownloader>(
                    new FileDownloader(ioService(), m_storageInfo, this, result, sid.toString()));
                loader->proxy = m_proxy;
                loader->addRef();
                m_loaders.emplace(result, loader.get());
            }
            loader->startDownload(path, sid, publishURL, m_downloadLimit);
            return result;
        }
        FileInfo info;
        info.id = result;
        info.path = path.toString();
        info.sid = sid.toString();
        info.publishURL = publishURL.toString();
        bool wasEmpty = false;
        {
            Utils::LockGuard guard(m_lock);
            wasEmpty = m_queue.empty();
            m_queue.push_back(info);
        }
        if (wasEmpty) downloadFile(path, sid, publishURL, result, false);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "FileStorageClient download error: %s", e.what());
        result.clear();
    }
    return result;
}

void FileStorageClient::downloadFile(const FileInfo& info) {
    FileInfo next = info;
    while (!next.id.empty()) {
        const std::string started =
            next.downloader ? downloadFile(next.downloader, Utils::EString(next.path), next.index, next.id, false)
                            : downloadFile(Utils::EString(next.path), Utils::EString(next.sid),
                                           Utils::EString(next.publishURL), next.id, false);
        if (!started.empty()) return;
        // A head that cannot start would never end, and the queue behind it would wait for ever: it goes.
        Utils::LockGuard guard(m_lock);
        if (m_queue.empty() || m_queue.front().id != next.id) return;
        m_queue.pop_front();
        next = m_queue.empty() ? FileInfo() : m_queue.front();
    }
}

size_t FileStorageClient::queuedCount() const {
    Utils::LockGuard guard(m_lock);
    return m_queue.size();
}

size_t FileStorageClient::storageDownloadsInFlight() const {
    Utils::LockGuard guard(m_lock);
    return m_loaders.size();
}

void FileStorageClient::forgetLoaders(const std::string& id) {
    std::vector<ASIO::HTTPLoader*> ended;
    {
        Utils::LockGuard guard(m_lock);
        ended = takeLoaders(id);
    }
    for (auto* loader : ended) loader->releaseRef();
}

std::vector<ASIO::HTTPLoader*> FileStorageClient::takeLoaders(const std::string& id) {
    std::vector<ASIO::HTTPLoader*> taken;
    auto [first, last] = m_loaders.equal_range(id);
    for (auto it = first; it != last; ++it) taken.push_back(it->second);
    m_loaders.erase(first, last);
    return taken;
}

void FileStorageClient::advanceQueue(const std::string& id) {
    FileInfo next;
    std::vector<ASIO::HTTPLoader*> ended;
    {
        Utils::LockGuard guard(m_lock);
        ended = takeLoaders(id);
        // Whichever download ended, the head goes: the queue runs one at a time.
        if (!m_queue.empty()) {
            m_queue.pop_front();
            if (!m_queue.empty()) next = m_queue.front();
        }
    }
    for (auto* loader : ended) loader->releaseRef();
    downloadFile(next);
}

std::string FileStorageClient::downloadIdOf(UCC::UI::AttachmentDownloader* downloader) const {
    Utils::LockGuard guard(m_lock);
    return m_downloaders.idOf(downloader);
}

void FileStorageClient::forgetDownloader(UCC::UI::AttachmentDownloader* downloader) {
    Utils::LockGuard guard(m_lock);
    m_downloaders.deleteLoader(downloader);
}

void FileStorageClient::onUploadError(const std::string& id, uint32_t code, int subCode, const std::string& text) {
    raise([&](IFileStorageClient* o) { o->onUploadError(id, code, subCode, text); });
    forgetLoaders(id);
}

void FileStorageClient::onUploadStateChanged(const std::string& id, uint32_t previous, uint32_t current) {
    raise([&](IFileStorageClient* o) { o->onUploadStateChanged(id, previous, current); });
}

void FileStorageClient::onUploadProgress(const std::string& id, uint64_t sent, uint64_t total) {
    raise([&](IFileStorageClient* o) { o->onUploadProgress(id, sent, total); });
}

void FileStorageClient::onUploadProgress(UCC::UI::AttachmentUploader* uploader) {
    raise([&](IFileStorageClient* o) { o->onUploadProgress(uploader); });
}

void FileStorageClient::onUploadFinished(const std::string& id, const std::string& sid, const std::string& name,
                                         const std::string& publishURL, uint64_t size) {
    raise([&](IFileStorageClient* o) { o->onUploadFinished(id, sid, name, publishURL, size); });
    LOGF(Log::INF, "FileStorageClient uploaded file SID is [%s]", sid.c_str());
    forgetLoaders(id);
}

void FileStorageClient::onDownloadError(const std::string& id, uint32_t code, int subCode, const std::string& text,
                                        const std::string& sid) {
    raise([&](IFileStorageClient* o) { o->onDownloadError(id, code, subCode, text, sid); });
    advanceQueue(id);
}

void FileStorageClient::onDownloadStateChanged(const std::string& id, uint32_t previous, uint32_t current,
                                               const std::string& sid) {
    raise([&](IFileStorageClient* o) { o->onDownloadStateChanged(id, previous, current, sid); });
}

void FileStorageClient::onDownloadProgress(const std::string& id, uint64_t received, uint64_t total,
                                           const std::string& sid) {
    raise([&](IFileStorageClient* o) { o->onDownloadProgress(id, received, total, sid); });
}

void FileStorageClient::onDownloadFinished(const std::string& id, uint64_t size, const std::string& sid) {
    raise([&](IFileStorageClient* o) { o->onDownloadFinished(id, size, sid); });
    advanceQueue(id);
}

void FileStorageClient::onUploadProgress(UCC::UI::AttachmentUploader* uploader, unsigned long long) {
    CVN_DCHECK_MAIN_THREAD();
    // Uploads are never registered under an id: only the uploader form reaches the observers.
    onUploadProgress(uploader);
}

void FileStorageClient::onUploadError(UCC::UI::AttachmentUploader*, unsigned int, int, const std::string&) {
    CVN_DCHECK_MAIN_THREAD();
}

void FileStorageClient::onUploadFinished(UCC::UI::AttachmentUploader*) { CVN_DCHECK_MAIN_THREAD(); }

void FileStorageClient::onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, unsigned long long received) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string id = downloadIdOf(downloader);
    if (id.empty()) return;
    onDownloadProgress(id, received, downloader->expectedTotal(), downloader->currentSid());
}

void FileStorageClient::onDownloadError(UCC::UI::AttachmentDownloader* downloader, unsigned int code, int subCode,
                                        const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string id = downloadIdOf(downloader);
    if (id.empty()) return;
    onDownloadError(id, code, subCode, text, downloader->currentSid());
    forgetDownloader(downloader);
}

void FileStorageClient::onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string id = downloadIdOf(downloader);
    if (id.empty()) return;
    onDownloadFinished(id, downloader->expectedTotal(), downloader->currentSid());
    forgetDownloader(downloader);
}

}  // namespace FileStorage
