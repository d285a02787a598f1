/*
 * Works out the state of one message item from what lies on disk and, failing that, from the
 * message's status, name and size. update() looks for the file first and falls back to
 * tryDownload(), which starts pictures through startDownload(). onDownloadComplete() ends a
 * download and serves the requests that launch() and saveTo() left in openWhenReady and
 * saveTarget. The item's own paths are built from folder, a checked sid and a cleaned file name,
 * so an unusable sid empties them all. No lock guards the state, hence the main-thread checks.
 */
#include "RemoteFile/Attachments/Attachment.h"

#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/PictureThumbnail.h"
#include "RemoteFile/Thumbnails/impl/FileNames.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <locale>
#include <set>
#include <system_error>

namespace RemoteFile {

namespace {

namespace fs = std::filesystem;

// Looked up with a lower-cased extension, so an entry added here must be lower case and include
// the dot.
const std::set<std::string>& pictureExtentions() {
    static const std::set<std::string> set{".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".webp", ".gif"};
    return set;
}

// Compared exactly: an upper-case ".EXE" is not on it.
const std::set<std::string>& unsafeExtentions() {
    static const std::set<std::string> set{".exe", ".dmg", ".so", ".dll", ".ocx", ".bat", ".sys"};
    return set;
}

// What the Linux desktop runs when opened; compared in any letter case.
const std::set<std::string>& launchableExtentions() {
    static const std::set<std::string> set{".desktop", ".sh", ".run", ".appimage", ".jar"};
    return set;
}

// Works byte by byte with the global locale's ctype, so a multi-byte character is not handled as
// one letter; the lists it serves are plain ASCII.
std::string lowered(std::string text) {
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (char& c : text) c = ctype.tolower(c);
    return text;
}

// Any entry at p, links followed; a failing query counts as none.
bool entryExists(const fs::path& p) {
    if (p.empty()) return false;
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

std::string pathText(const fs::path& p) { return p.string(); }

}  // namespace

Attachment::Attachment(const UCC::UI::AttachmentMessage::ItemInfo& item, UCP::ChatID chatId, uint64_t messageId,
                       uint32_t itemIndex, const std::filesystem::path& folder, FileSystemWorker& worker,
                       AttachmentLinks links)
    : fileName(allowedName(item.name)),
      itemIndex(itemIndex),
      chatId(chatId),
      messageId(messageId),
      folder(folder.string()),
      worker(worker),
      links(std::move(links)) {
    // By now every member is in place, which update() needs: it builds downloadPath() from
    // fileName and may start a picture's download at once.
    CVN_DCHECK_MAIN_THREAD();
    update(item);
}

Attachment::~Attachment() {
    // The transfer is aborted while the downloader is still held, and the progress task is stopped
    // because its callback captures this. destroy() comes after both, as the pointer must not be
    // used once it is given back.
    if (state == Downloading && downloader) downloader->abort();
    stopProgressTask();
    if (downloader) downloader->destroy();
    downloader = nullptr;
    thumbnail.reset();
}

void Attachment::update(const UCC::UI::AttachmentMessage::ItemInfo& item) {
    CVN_DCHECK_MAIN_THREAD();
    // Replaces localPath too: a message that comes back without one depends on the link file or on
    // the downloaded copy.
    info = item;
    // The order matters. A link that still leads to a file wins and is not rewritten; next, a
    // local path from the message gets a new link; last comes a copy downloaded earlier.
    const bool found = entryExists(fs::path(uploadedPath())) || createUploadLink() || entryExists(downloadPath());
    if (found) {
        // A file at the download path may still be being written, so a running download stays
        // Downloading until onDownloadComplete().
        if (state != Downloading) state = Ready;
        return;
    }
    // The file this client attached is gone: its link would lead nowhere.
    const fs::path link = uploadLinkPath();
    if (entryExists(link)) {
        std::error_code ec;
        fs::remove(link, ec);
    }
    tryDownload();
}

void Attachment::tryDownload() {
    CVN_DCHECK_MAIN_THREAD();
    // A status that none of the cases below names leaves the item at None.
    state = None;
    switch (info.status) {
        case UCC::UI::AttachmentMessage::Pending:
            state = WaitingUpload;
            break;
        case UCC::UI::AttachmentMessage::Failed:
            state = Failed;
            break;
        case UCC::UI::AttachmentMessage::Ready:
            // The name is judged before the size, so an oversized .exe is Unsafe, not TooLarge.
            // The limit itself still passes: 314572800 bytes is Available, 314572801 is TooLarge.
            if (isUnsafe()) {
                state = Unsafe;
            } else if (info.size > kSizeLimit) {
                state = TooLarge;
            } else {
                // Set before the start, because startDownload() leaves the state alone when it
                // fails: the picture then stays Available and can be asked for again.
                state = Available;
                if (isPicture()) startDownload();
            }
            break;
        default:
            break;
    }
}

bool Attachment::startDownload() {
    CVN_DCHECK_MAIN_THREAD();
    // Unsafe, TooLarge and Failed are let through: they hold back the automatic start, not an
    // explicit request.
    if (state == WaitingUpload || state == Downloading) return false;
    if (!createAttachmentDir()) return false;
    // A downloader that ended cannot start again: the chat client makes a fresh one once the old is given back.
    if (downloader) downloader->destroy();
    downloader = links.downloaderFor ? links.downloaderFor(chatId, messageId, itemIndex) : nullptr;
    if (!downloader) return false;
    // Taken afresh, since update() may have brought another name after construction;
    // downloadPath() on the next line depends on it.
    fileName = allowedName(info.name);
    const fs::path target = downloadPath();
    if (target.empty() || !links.startTransfer) return false;
    // An empty id means that nothing started. Downloading is set only past this point, and
    // launch() and saveTo() read that to learn whether a request can wait.
    if (links.startTransfer(downloader, target.string(), itemIndex, info.sid).empty()) return false;
    state = Downloading;
    startProgressTask();
    return true;
}

bool Attachment::cancelDownload() {
    CVN_DCHECK_MAIN_THREAD();
    if (state != Downloading || !downloader) return false;
    // The downloader is only aborted here; the next startDownload() or the destructor gives it
    // back. The waiting open and copy are dropped, so a later download does not serve a cancelled
    // request.
    downloader->abort();
    state = Available;
    openWhenReady = false;
    saveTarget.clear();
    stopProgressTask();
    return true;
}

void Attachment::onDownloadProgress(uint64_t, uint64_t) {
    CVN_DCHECK_MAIN_THREAD();
    // The counts are ignored, since the report reads them from the downloader. While one report is
    // pending further calls add nothing, so a burst ends in a single report.
    if (progressTask && !progressTask->pending) progressTask->trigger();
}

void Attachment::onDownloadProgress(const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    if (IDownloadStatus* status = getDownloadStatus()) status->onDownloadProgress(sid, getDownloadProgress());
}

void Attachment::onDownloadComplete(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    // Set before launch() and saveTo() run, because path() is empty in any state but Ready. The
    // requests are copied out and cleared first, so they are served once and a failure drops them.
    state = ok ? Ready : Failed;
    const bool open = openWhenReady;
    const fs::path copyTo = saveTarget;
    stopProgressTask();
    openWhenReady = false;
    saveTarget.clear();
    if (ok) {
        info.localPath = downloadPath().string();
        if (open) launch();
        if (!copyTo.empty()) saveTo(copyTo);
    }
    if (IDownloadStatus* status = getDownloadStatus()) status->onDownloadComplete(info.sid, ok);
}

double Attachment::getDownloadProgress() const {
    CVN_DCHECK_MAIN_THREAD();
    if (state != Downloading || !downloader) return -1;
    const uint64_t total = downloader->expectedTotal();
    if (total == 0) return 0;
    // With 300 bytes done, 200 current and 1000 expected this gives 0.5; in whole numbers the
    // division would give 0.
    return double(downloader->doneBytes() + downloader->currentBytes()) / double(total);
}

bool Attachment::launch() {
    CVN_DCHECK_MAIN_THREAD();
    const fs::path file = path();
    if (entryExists(file)) {
        if (links.openFile) links.openFile(file.string());
        return true;
    }
    if (!openWhenReady) {
        // A download that already runs takes the request as well.
        startDownload();
        // Read from the state, not from startDownload()'s result, which is also false when a
        // download already runs. If none runs the request is not kept, and the next call tries
        // again.
        openWhenReady = state == Downloading;
    }
    return false;
}

bool Attachment::saveTo(const std::filesystem::path& target) {
    CVN_DCHECK_MAIN_THREAD();
    const fs::path file = path();
    if (entryExists(file)) {
        if (isFolderTarget(target)) return copyIntoFolder(file, target);
        std::error_code ec;
        fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
        if (!ec) return true;
        LOGF(Log::FLT, "Attachment saveTo %s failed: %s", pathText(target).c_str(), ec.message().c_str());
        return false;
    }
    // Only the first target is kept; another one asked for during the same download is dropped.
    if (saveTarget.empty()) {
        startDownload();
        if (state == Downloading) saveTarget = target;
    }
    return false;
}

bool Attachment::isFolderTarget(const std::filesystem::path& target) {
    if (target.empty()) return false;
    // A trailing separator means a folder even when none exists there. The copy then fails and is
    // logged, and no file is created under the folder's name.
    if (!target.has_filename()) return true;
    std::error_code ec;
    return fs::is_directory(target, ec);
}

bool Attachment::copyIntoFolder(const std::filesystem::path& file, const std::filesystem::path& folder) const {
    const std::string base = peerBaseName(info.name);
    std::error_code ec;
    // Number 0 is the plain name, so with report.pdf taken the next try is "report (1).pdf". Only
    // a taken name moves on; another error, such as a missing folder, would come back for each
    // number and ends the loop.
    for (unsigned n = 0; n < kMaxNameVariants; ++n) {
        const fs::path candidate = folder / numberedName(base, n);
        // Without overwriting the copy creates the file exclusively: a name taken meanwhile, or a link placed
        // there, is never written through.
        ec.clear();
        fs::copy_file(file, candidate, fs::copy_options::none, ec);
        if (!ec) return true;
        if (ec != std::errc::file_exists) {
            LOGF(Log::FLT, "Attachment saveTo %s failed: %s", pathText(candidate).c_str(), ec.message().c_str());
            return false;
        }
    }
    LOGF(Log::FLT, "Attachment saveTo %s failed: no free name for %s", pathText(folder).c_str(), base.c_str());
    return false;
}

std::shared_ptr<PictureThumbnail> Attachment::getThumbnail() {
    CVN_DCHECK_MAIN_THREAD();
    if (state != Ready || !isPicture()) return nullptr;
    // Made at the first request and kept, so later calls return the same object.
    if (!thumbnail) {
        thumbnail = std::make_shared<PictureThumbnail>(worker, chatId);
        thumbnail->initialize(info.sid, attachmentPath(), path());
    }
    return thumbnail;
}

std::filesystem::path Attachment::path() const {
    CVN_DCHECK_MAIN_THREAD();
    if (state != Ready || safeSid().empty()) return {};
    // The path is not checked for existence here; launch() and saveTo() do that themselves before
    // they use the file.
    if (!info.localPath.empty()) return info.localPath;
    const std::string uploaded = uploadedPath();
    if (!uploaded.empty()) return uploaded;
    return downloadPath();
}

std::filesystem::path Attachment::attachmentPath() const {
    CVN_DCHECK_MAIN_THREAD();
    const std::string sid = safeSid();
    if (sid.empty()) return {};
    return fs::path(folder) / sid;
}

std::filesystem::path Attachment::downloadPath() const {
    CVN_DCHECK_MAIN_THREAD();
    const fs::path base = attachmentPath();
    // A name such as ".." would lead out of the item's folder, so it yields no path and
    // startDownload() stops on it.
    if (base.empty() || !isSafeEntryName(fileName)) return {};
    return base / fileName;
}

std::filesystem::path Attachment::uploadLinkPath() const {
    CVN_DCHECK_MAIN_THREAD();
    const fs::path base = attachmentPath();
    if (base.empty()) return {};
    return base / kUploadLinkFileName;
}

std::string Attachment::uploadedPath() const {
    CVN_DCHECK_MAIN_THREAD();
    const fs::path link = uploadLinkPath();
    if (link.empty()) return {};
    // The link is an ordinary file holding a path as raw bytes. It is read whole, so a line end
    // written into it would become part of the path.
    std::ifstream in(link, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Attachment::isPicture() const {
    CVN_DCHECK_MAIN_THREAD();
    return isPictureName(info.name);
}

bool Attachment::isUnsafe() const {
    CVN_DCHECK_MAIN_THREAD();
    return isUnsafeName(info.name);
}

bool Attachment::isFileReady(const std::filesystem::path& p) const {
    CVN_DCHECK_MAIN_THREAD();
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    // A missing file is a normal answer and is not logged. Other failures, such as a link that
    // leads to itself, are logged and count as not ready.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        LOGF(Log::FLT, "[attachment] isFileReady exception: %s code: %s:%d", ec.message().c_str(), ec.category().name(),
             ec.value());
        return false;
    }
    return fs::exists(status);
}

bool Attachment::createAttachmentDir() {
    CVN_DCHECK_MAIN_THREAD();
    const fs::path dir = attachmentPath();
    if (dir.empty()) return false;
    // create_directory() returns false for a folder that is already there, so that case is
    // answered first. It makes one level only: folder itself must exist.
    if (entryExists(dir)) return true;
    std::error_code ec;
    return fs::create_directory(dir, ec);
}

bool Attachment::createUploadLink() {
    CVN_DCHECK_MAIN_THREAD();
    if (safeSid().empty() || info.localPath.empty() || !entryExists(info.localPath)) return false;
    // The downloaded copy lies in this folder itself: no link needed to find it.
    if (fs::path(info.localPath) == downloadPath()) return false;
    if (!createAttachmentDir()) return false;
    std::ofstream out(uploadLinkPath(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << info.localPath;
    out.flush();
    return true;
}

Attachment::State Attachment::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return state;
}

const UCC::UI::AttachmentMessage::ItemInfo& Attachment::getInfo() const {
    CVN_DCHECK_MAIN_THREAD();
    return info;
}

const std::string& Attachment::getFileName() const {
    CVN_DCHECK_MAIN_THREAD();
    return fileName;
}

std::string Attachment::allowedName(const std::string& name) { return RemoteFile::allowedName(name); }

std::string Attachment::extensionOf(const std::string& name) {
    if (name == "." || name == "..") return {};
    // "archive.jar.png" gives ".png", and a name that starts with its only dot, such as ".jpg", is
    // all extension.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool Attachment::isPictureName(const std::string& name) {
    return pictureExtentions().count(lowered(extensionOf(name))) != 0;
}

bool Attachment::isUnsafeName(const std::string& name) {
    const std::string ext = extensionOf(name);
    return unsafeExtentions().count(ext) != 0 || launchableExtentions().count(lowered(ext)) != 0;
}

void Attachment::startProgressTask() {
    stopProgressTask();
    // Copied into the callback, so the reports keep the sid the download started with even if
    // update() replaces info meanwhile.
    const std::string sid = info.sid;
    progressTask =
        std::make_shared<async::throttleCallTask>([this, sid] { onDownloadProgress(sid); }, kProgressPeriodMs);
    async::add_task(progressTask);
}

void Attachment::stopProgressTask() {
    if (!progressTask) return;
    progressTask->stop();
    // The scheduler ends the task at its next beat; it must not reach this attachment any more.
    progressTask->fn = nullptr;
    progressTask.reset();
}

std::string Attachment::safeSid() const { return isSafeEntryName(info.sid) ? info.sid : std::string(); }

}  // namespace RemoteFile
