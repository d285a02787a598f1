/*
 * Keeps the account's stored files and recordings, uploads new files and drives playback in the
 * running session, reporting to the scripts through named events. Web requests end in completion
 * callbacks that update the shared lists in m_resources and then notify. Files still converting
 * are gathered in m_convertingIds and asked for again by a periodic task until they are done. An
 * upload is tracked by its local path; when it succeeds the file list is reloaded and the file
 * goes on under its id. Playback commands go to the session's broadcast feature, while m_current
 * follows what is playing and is completed by loadFile. The object must be owned by a shared_ptr,
 * and start() has to run before notifications can appear.
 */
#include "Meeting/Broadcaster/BroadcasterController.h"

#include "Account/IAccount.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Utils/Text/Util.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_meetingclient/rz/meeting/MeetingBroadcastFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/web/Parameters.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace Meeting {

namespace {

// These two texts travel to the scripts as the uploadingError value, so changing them changes what
// the scripts receive.
constexpr char kUnsupportedType[] = "unsupported_file_type";
constexpr char kNoSpace[] = "not_enough_space";
// What the web API client reports when the service has no storage left for the file.
constexpr int kNoStorageLeft = 7;

// Built on the first call and shared afterwards. The entries carry their leading dot because that
// is how std::filesystem returns an extension.
const std::unordered_set<std::string>& uploadableExtensions() {
    static const std::unordered_set<std::string> table{
        ".wav", ".mp3",  ".m4a",  ".pdf",  ".pptx", ".pptm", ".ppt", ".ppsx", ".ppsm", ".pps",  ".potx", ".potm",
        ".pot", ".docx", ".docm", ".doc",  ".dotx", ".dotm", ".dot", ".xlsx", ".xlsm", ".xls",  ".xltx", ".xltm",
        ".xlt", ".xlsb", ".odt",  ".fodt", ".ods",  ".fods", ".odp", ".fodp", ".mp4",  ".mpeg", ".mpg",  ".mov"};
    return table;
}

// A decimal count of megabytes; text that is not one counts as 0.
long long megabytes(const std::string& text) {
    long long value = 0;
    // On failure from_chars leaves value untouched, so the 0 above is the result for empty,
    // non-numeric or overflowing text. Parsing stops at the first character that does not fit:
    // "12.5" gives 12.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

sciter::value eventValue(std::initializer_list<std::pair<const char*, sciter::value>> items) {
    sciter::value value = sciter::value::make_map();
    for (const auto& [key, item] : items) value.set_item(key, item);
    return value;
}

// The SDK's unsigned values as they are: those beyond the script integers' range go as numbers, not negative.
sciter::value unsignedValue(unsigned number) {
    // The limit is 2147483647. A value such as 3000000000 would turn into -1294967296 as an int; a
    // double holds every 32-bit value exactly.
    if (number <= static_cast<unsigned>(std::numeric_limits<int>::max()))
        return sciter::value(static_cast<int>(number));
    return sciter::value(static_cast<double>(number));
}

}  // namespace

sciter::value BroadcasterController::State::toScript() const {
    return eventValue({{"filesLoaded", sciter::value(filesLoaded)},
                       {"recordingsLoaded", sciter::value(recordingsLoaded)},
                       {"uploadingError", sciter::value(uploadingError)}});
}

// Takes over the web data but keeps the local_url already set here. It has to be copied first,
// because the base assignment overwrites it. Members that this type adds to the base are not
// touched, so they survive a refresh from the server.
BroadcasterController::BroadcastingResource& BroadcasterController::BroadcastingResource::operator=(
    const web::FileResource& resource) {
    const std::string keptLocalUrl = local_url;
    web::FileResource::operator=(resource);
    local_url = keptLocalUrl;
    return *this;
}

BroadcasterController::BroadcasterController(Services services)
    : WithStateChangedSignal("broadcaster-change"), m_services(std::move(services)) {}

BroadcasterController::~BroadcasterController() { cancelConversionCheck(); }

// Lifecycle.

void BroadcasterController::start() {
    CVN_DCHECK_MAIN_THREAD();
    auto* container = RemoteFile::getContainer();
    // The connection is not dropped by stop(), so this test keeps a second start() from connecting
    // twice and handling each change double. The callback holds a weak pointer so that the
    // container's signal does not keep the controller alive.
    if (container && !m_previewConnection.connected()) {
        std::weak_ptr<BroadcasterController> weak = weak_from_this();
        m_previewConnection = container->signals.filePreviewChanged.connect([weak](const std::string& url) {
            if (auto self = weak.lock()) self->onPreviewFileChanged(url);
        });
    }
    m_notifications = std::make_unique<BroadcasterNotificationController>();
}

// Ends the conversion check and forgets lists, uploads, notifications and the current resource.
// Cancelling the check also matters for lifetime, since the periodic task holds a strong reference
// to this object.
void BroadcasterController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    cancelConversionCheck();
    m_state.filesLoaded = false;
    m_state.recordingsLoaded = false;
    m_state.uploadingError.clear();
    m_resources.clear();
    m_convertingIds.clear();
    // The tasks go on; their completions find no entry and report as usual.
    m_uploads.clear();
    if (m_notifications) m_notifications->clear();
    m_current = BroadcastingResource();
}

// The stored resources.

void BroadcasterController::loadResources(const std::string& resourceType, const std::string& description) {
    CVN_DCHECK_MAIN_THREAD();
    auto account = Controllers::getAccount();
    if (!account) return;
    rz::web::FileResourceListParameters params;
    params.limit = std::numeric_limits<int32_t>::max();
    params.offset = 0;
    params.resource_type = resourceType;
    params.description = description;
    auto task = account->filesList(params);
    if (!task) return;
    std::weak_ptr<BroadcasterController> weak = weak_from_this();
    async::completionCallback(task, [weak, task, resourceType] {
        auto self = weak.lock();
        if (!self) return;
        const sciter::value value = eventValue({{"resource_type", sciter::value(resourceType)}});
        const auto& result = task->call.result;
        if (result.status != WebAPI::Ok || !result.value) {
            self->notifyUI("broadcaster-resources-load-fail", value);
            return;
        }
        self->m_resources[resourceType] = result.value;
        // The flags tell whether there is something to show: a successful load of an empty list
        // leaves them false.
        if (resourceType == kFiles) self->m_state.filesLoaded = !result.value->files.empty();
        if (resourceType == kRecordings) self->m_state.recordingsLoaded = !result.value->files.empty();

        // The set covers all resource types, so after clearing it the loop below goes over every
        // stored list and not just the one that arrived. Otherwise converting files of the other
        // type would no longer be followed.
        self->m_convertingIds.clear();
        // The finished upload's notification is keyed by its path; from here on the loop posts
        // under file ids, and both would show for the same file.
        if (!self->m_lastUploadedPath.empty()) self->removeNotification(self->m_lastUploadedPath);
        self->m_lastUploadedPath.clear();

        for (auto& [type, list] : self->m_resources) {
            if (!list) continue;
            for (auto& file : list->files) {
                file.description = Util::unescapeHtml(file.description);
                if (file.conversion_progress <= 99) {
                    self->m_convertingIds.insert(file.id);
                    // A negative progress is raised to 0 before the cast, since as an unsigned
                    // value it would become a huge number.
                    self->postNotification(file.id, Notification::processing, file.name,
                                           static_cast<unsigned>(std::max(file.conversion_progress, 0)));
                } else {
                    takePreview(file, false);
                }
            }
        }
        // Runs after the set has been rebuilt. With nothing converting it returns at once, and a
        // check still running ends itself at its next tick.
        self->checkResourcesConversion();
        self->notifyUI("broadcaster-resources-load-success", value);
        self->notifyStateChanged(true);
    });
}

// Reloads one file, both for the periodic conversion check and for the resource that has just
// begun to play. A failed request changes nothing: a converting id stays in the set and is asked
// for again at the next tick.
void BroadcasterController::loadFile(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    auto account = Controllers::getAccount();
    if (!account) return;
    auto task = account->getFile(id);
    if (!task) return;
    std::weak_ptr<BroadcasterController> weak = weak_from_this();
    async::completionCallback(task, [weak, task] {
        auto self = weak.lock();
        if (!self) return;
        const auto& result = task->call.result;
        if (result.status != WebAPI::Ok || !result.value) return;
        const web::FileResource reloaded = *result.value;
        // A conversion is over at 100 or with an error. A file at 60 without an error stays in the
        // set.
        if (reloaded.conversion_progress == 100 || reloaded.conversion_error) self->m_convertingIds.erase(reloaded.id);
        if (web::FileResource* stored = self->findResource(reloaded.id)) {
            *stored = reloaded;
            stored->description = Util::unescapeHtml(reloaded.description);
            takePreview(*stored, false);
        }
        self->notifyUI("broadcaster-file-change", eventValue({{"id", sciter::value(reloaded.id)}}));
        // m_current.id is empty while nothing is played, so without the first test a reply with an
        // empty id would count as the current resource.
        if (!reloaded.id.empty() && reloaded.id == self->m_current.id) {
            // The one being played is refreshed in place and gets no notification.
            self->refreshCurrent(reloaded);
            return;
        }
        // The error is looked at before the progress, so a file at 100 that carries an error is
        // reported as failed.
        const Notification::Type type = reloaded.conversion_error             ? Notification::fail
                                        : reloaded.conversion_progress == 100 ? Notification::success
                                                                              : Notification::processing;
        self->postNotification(reloaded.id, type, reloaded.name,
                               static_cast<unsigned>(std::max(reloaded.conversion_progress, 0)));
    });
}

// Removes the file locally after the service has confirmed the deletion. An id that is in no
// loaded list still leads to the success event.
void BroadcasterController::deleteFile(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    auto account = Controllers::getAccount();
    if (!account) return;
    auto task = account->deleteFile(id);
    if (!task) return;
    std::weak_ptr<BroadcasterController> weak = weak_from_this();
    async::completionCallback(task, [weak, task, id] {
        auto self = weak.lock();
        if (!self) return;
        const sciter::value value = eventValue({{"id", sciter::value(id)}});
        const auto& result = task->call.result;
        if (result.status != WebAPI::Ok || !result.value) {
            self->notifyUI("broadcaster-file-delete-fail", value);
            return;
        }
        self->m_convertingIds.erase(id);
        for (auto& [type, list] : self->m_resources) {
            if (!list) continue;
            auto found = std::find_if(list->files.begin(), list->files.end(),
                                      [&](const web::FileResource& f) { return f.id == id; });
            if (found == list->files.end()) continue;
            // The erase invalidates the iterator, and the search ends with this first match.
            list->files.erase(found);
            self->removeNotification(id);
            break;
        }
        self->notifyUI("broadcaster-file-delete-success", value);
    });
}

void BroadcasterController::updateFile(const std::string& id, const std::string& description) {
    CVN_DCHECK_MAIN_THREAD();
    auto account = Controllers::getAccount();
    if (!account) return;
    auto task = account->updateFile(id, description);
    if (!task) return;
    std::weak_ptr<BroadcasterController> weak = weak_from_this();
    async::completionCallback(task, [weak, task, id, description] {
        auto self = weak.lock();
        if (!self) return;
        const auto& result = task->call.result;
        if (result.status != WebAPI::Ok || !result.value) return;
        web::FileResource* stored = self->findResource(id);
        if (!stored) return;
        // The stored text is the one that was sent, not one read from the reply. It is unescaped
        // as in the load paths, so the lists hold plain text.
        stored->description = Util::unescapeHtml(description);
        self->notifyUI("broadcaster-file-change",
                       eventValue({{"id", sciter::value(id)}, {"description", sciter::value(stored->description)}}));
    });
}

// Hands out the stored list itself, so holders see later edits such as a deletion. It is null
// until a load of this type has succeeded and again after stop().
std::shared_ptr<web::FileResourceList> BroadcasterController::files() const {
    CVN_DCHECK_MAIN_THREAD();
    auto found = m_resources.find(kFiles);
    return found == m_resources.end() ? nullptr : found->second;
}

std::shared_ptr<web::FileResourceList> BroadcasterController::recordings() const {
    CVN_DCHECK_MAIN_THREAD();
    auto found = m_resources.find(kRecordings);
    return found == m_resources.end() ? nullptr : found->second;
}

web::FileResource BroadcasterController::resourceByID(const std::string& id) const {
    CVN_DCHECK_MAIN_THREAD();
    // findResource is not const because it returns a writable pointer. Here the result is just
    // read and copied, and an unknown id gives a default resource.
    const web::FileResource* found = const_cast<BroadcasterController*>(this)->findResource(id);
    return found ? *found : web::FileResource();
}

// Sets local_url once the container has the preview ready, and returns true just in that case.
// With again false a path already set is kept; with again true it is replaced, which is needed
// when the container reports a change. A preview that is not ready leaves the file as it is until
// onPreviewFileChanged comes round.
bool BroadcasterController::takePreview(web::FileResource& file, bool again) {
    if (file.preview_url.empty() || (!again && !file.local_url.empty())) return false;
    auto* container = RemoteFile::getContainer();
    const auto preview = container ? container->getFilePreview(file.preview_url) : nullptr;
    if (!preview || preview->state != RemoteFile::DownloadFile::ready) return false;
    file.local_url = preview->path;
    return true;
}

void BroadcasterController::onPreviewFileChanged(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    for (auto& [type, list] : m_resources) {
        if (!list) continue;
        for (auto& file : list->files) {
            // The loop goes on after a match, because several files may share one preview URL and
            // each needs its own event.
            if (file.preview_url == url && takePreview(file, true))
                notifyUI("broadcaster-file-change", eventValue({{"id", sciter::value(file.id)}}));
        }
    }
}

// The pointer leads into a stored list. Use it at once: reloading a list or erasing a file can
// leave it dangling.
web::FileResource* BroadcasterController::findResource(const std::string& id) {
    for (auto& [type, list] : m_resources) {
        if (!list) continue;
        for (auto& file : list->files) {
            if (file.id == id) return &file;
        }
    }
    return nullptr;
}

// Conversion following.

void BroadcasterController::checkResourcesConversion() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_convertingIds.empty()) return;
    // Replaces a running check instead of adding one, so there is one periodic task at a time and
    // its period starts anew.
    cancelConversionCheck();
    // The strong reference keeps the controller alive until the check is cancelled, by stop() or
    // by a tick that finds no ids left.
    std::shared_ptr<BroadcasterController> self = shared_from_this();
    m_conversionCheckTask = std::make_shared<async::cancellablePeriodicTask>(
        kConversionCheckPeriodMs, [self] { self->onCheckResourcesTimeout(); });
    async::add_task(m_conversionCheckTask);
}

void BroadcasterController::onCheckResourcesTimeout() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_convertingIds.empty()) {
        cancelConversionCheck();
        return;
    }
    // loadFile's completions change the set, later.
    const std::set<std::string> ids = m_convertingIds;
    // One request per converting file and tick, so three converting files mean three requests each
    // period.
    for (const auto& id : ids) loadFile(id);
}

// Does nothing without a task, so stop(), the destructor and a restart can call it in any state.
void BroadcasterController::cancelConversionCheck() {
    if (!m_conversionCheckTask) return;
    // It ends at its next step and then lets go of its function, which holds this controller.
    m_conversionCheckTask->cancel();
    m_conversionCheckTask.reset();
}

// Uploads.

bool BroadcasterController::fileExtensionIsAvailable(const std::string& path) {
    // Looks at the last extension alone: "notes.v2.pdf" gives ".pdf" and passes, while a name
    // without a dot gives an empty text that is not in the table.
    return uploadableExtensions().count(std::filesystem::path(path).extension().string()) != 0;
}

bool BroadcasterController::isResourceFitToStorage(const std::string& path) {
    auto account = Controllers::getAccount();
    if (!account) return false;
    auto subscription = account->getSubscription();
    if (!subscription) return false;
    const long long freeMegabytes =
        megabytes(subscription->max_storage_size) - megabytes(subscription->current_storage_size);
    if (freeMegabytes < 0) return false;
    // Throws when the size cannot be read, for instance for a missing file; uploadFile catches it.
    const uintmax_t bytes = std::filesystem::file_size(std::filesystem::path(path));
    // The size is counted in whole megabytes, rounded down. With 10 free, 11000000 bytes count as
    // 10 and pass, while 11534336 bytes count as 11 and do not.
    return bytes / 1048576u <= static_cast<uintmax_t>(freeMegabytes);
}

// Checks the type, then the space, then whether this path is already being uploaded, and starts
// the task. The path serves as the key for the upload, its notification and its events until the
// file is listed under an id.
void BroadcasterController::uploadFile(const std::string& path) {
    CVN_DCHECK_MAIN_THREAD();
    try {
        if (!fileExtensionIsAvailable(path)) {
            m_state.uploadingError = kUnsupportedType;
        } else if (!isResourceFitToStorage(path)) {
            m_state.uploadingError = kNoSpace;
        }
    } catch (const std::exception&) {
        // The file's size could not be read: nothing starts, and the scripts hear of it like of a failed upload.
        notifyUI("broadcaster-file-upload-fail",
                 eventValue({{"path", sciter::value(path)}, {"errorCode", sciter::value(-1)}}));
        return;
    }
    // An error kept from an earlier upload ends the call here too, until resetUploadingError() or
    // stop() clears it.
    if (!m_state.uploadingError.empty()) {
        notifyUI("broadcaster-file-upload-fail",
                 eventValue({{"uploadingError", sciter::value(m_state.uploadingError)}}));
        return;
    }
    if (m_uploads.count(path) != 0) return;
    auto account = Controllers::getAccount();
    // Unlike the other requests, an upload holds the controller strongly, so its end is still
    // handled when others have let go of it.
    std::shared_ptr<BroadcasterController> self = shared_from_this();
    std::shared_ptr<WebAPI::TaskWSCall_uploadFile> task =
        account ? account->uploadFile(path, kFiles,
                                      [self, path](unsigned long long sent, unsigned long long total,
                                                   RefObj::Ptr<rz::HTTPRequest> request) {
                                          self->onUploadFileProgress(path, sent, total, request);
                                      })
                : nullptr;
    // There is no task status to report in this case, so the scripts get -1 as the code.
    if (!task) {
        postNotification(path, Notification::fail, path, 0);
        sendUploadFail(path, -1, {});
        return;
    }
    // The entry must exist before the first progress call, because onUploadFileProgress ignores
    // paths without one. That call, with 0 of 0, shows the notification before any byte is sent.
    m_uploads[path] = task;
    onUploadFileProgress(path, 0, 0, RefObj::Ptr<rz::HTTPRequest>());
    async::completionCallback(task, [self, task, path] { self->onUploadDone(path, task); });
}

void BroadcasterController::onUploadFileProgress(const std::string& path, unsigned long long sent,
                                                 unsigned long long total,
                                                 const RefObj::Ptr<rz::HTTPRequest>& request) {
    CVN_DCHECK_MAIN_THREAD();
    // cancelUpload leaves its path here, and the next progress report brings the request that can
    // be cancelled. The path is cleared afterwards so that a later upload of the same file is not
    // stopped as well.
    if (!m_cancelingUploadPath.empty() && path == m_cancelingUploadPath) {
        if (request) request->cancel();
        m_cancelingUploadPath.clear();
        return;
    }
    // Reports that arrive after stop() or after the upload's end are dropped, so they cannot bring
    // its notification back.
    if (m_uploads.count(path) == 0) return;
    // A total of 0 counts as no progress and avoids the division. With 512 of 2048 bytes sent, the
    // scripts get 0.25 and the notification 25.
    const double progress = total == 0 ? 0.0 : static_cast<double>(sent) / static_cast<double>(total);
    postNotification(path, Notification::uploading, path, static_cast<unsigned>(progress * 100));
    notifyUI("broadcaster-file-upload-progress",
             eventValue({{"path", sciter::value(path)}, {"progress", sciter::value(progress)}}));
}

void BroadcasterController::cancelUpload(std::string path) {
    CVN_DCHECK_MAIN_THREAD();
    auto found = m_uploads.find(path);
    if (found == m_uploads.end()) return;
    // onUploadDone reads this flag to tell a cancelled upload from a failed one, so it is set
    // before the task is called. The entry in m_uploads is left for onUploadDone to erase.
    found->second->cancelled = true;
    (*found->second)();
    m_cancelingUploadPath = std::move(path);
}

// Sorts the end of an upload into cancelled, failed or stored. A result with an Ok status counts
// as stored even if a cancel came in, since the service already has the file. Ok without a result
// is a cancel if the flag is set and a failure otherwise.
void BroadcasterController::onUploadDone(const std::string& path,
                                         const std::shared_ptr<WebAPI::TaskWSCall_uploadFile>& task) {
    m_uploads.erase(path);
    // The success event below sends this same value, with the path and code 0.
    const sciter::value cancelled = eventValue({{"path", sciter::value(path)}, {"errorCode", sciter::value(0)}});
    if (task->status != WebAPI::Ok) {
        if (task->cancelled) {
            removeNotification(path);
            notifyUI("broadcaster-file-upload-canceled", cancelled);
            return;
        }
        std::string error;
        // The service can run out of space although the check before the upload passed. Keeping
        // the error in m_state makes the next uploadFile stop early.
        if (task->status == kNoStorageLeft) {
            m_state.uploadingError = kNoSpace;
            error = kNoSpace;
        }
        postNotification(path, Notification::fail, path, 0);
        sendUploadFail(path, task->status, error);
        return;
    }
    if (task->result) {
        // The service goes on converting the file, so the notification changes to processing
        // instead of vanishing. The path is remembered for loadResources, which removes this
        // notification once the list has arrived.
        postNotification(path, Notification::processing, path, 0);
        m_lastUploadedPath = path;
        notifyUI("broadcaster-file-upload-success", cancelled);
        loadResources(kFiles, "");
        return;
    }
    if (task->cancelled) {
        removeNotification(path);
        notifyUI("broadcaster-file-upload-canceled", cancelled);
        return;
    }
    postNotification(path, Notification::fail, path, 0);
    sendUploadFail(path, task->status, {});
}

void BroadcasterController::sendUploadFail(const std::string& path, int errorCode, const std::string& uploadingError) {
    sciter::value value = eventValue({{"path", sciter::value(path)}, {"errorCode", sciter::value(errorCode)}});
    // The key is left out when there is no specific reason, so the event then carries the code
    // alone.
    if (!uploadingError.empty()) value.set_item("uploadingError", sciter::value(uploadingError));
    notifyUI("broadcaster-file-upload-fail", value);
}

// Has to be called after a refused type or a lack of space before uploadFile accepts another file.
void BroadcasterController::resetUploadingError() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.uploadingError.clear();
    notifyStateChanged(true);
}

// Notifications.

void BroadcasterController::postNotification(const std::string& id, Notification::Type type, const std::string& name,
                                             unsigned progress) {
    if (m_notifications) m_notifications->notify(id, type, name, progress);
}

void BroadcasterController::removeNotification(const std::string& id) {
    if (m_notifications) m_notifications->remove(id);
}

std::vector<BroadcasterNotificationController::Notification> BroadcasterController::notifications() const {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_notifications) return {};
    const auto& shown = m_notifications->shownNotifications();
    // Returns a copy, so closing a notification while walking through the result does not disturb
    // the caller.
    return {shown.begin(), shown.end()};
}

void BroadcasterController::closeNotification(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_notifications) m_notifications->close(id);
}

// Playback.

rz::meeting::MeetingBroadcastFeature* BroadcasterController::broadcastAPI() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return nullptr;
    return session->broadcast();
}

// Sends the command alone. m_current is filled later, by onPlaybackResourceChanged or
// onPresentationChanged.
void BroadcasterController::startBroadcasting(const web::FileResource& resource) {
    CVN_DCHECK_MAIN_THREAD();
    auto* api = broadcastAPI();
    if (!api) return;
    if (resource.media.document) {
        api->startPresentation(resource.url, resource.id);
    } else {
        api->startRecording(resource.url, resource.media.screen_sharing, resource.password, resource.id);
    }
}

void BroadcasterController::stopBroadcasting() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* api = broadcastAPI()) api->stop();
}

void BroadcasterController::playBroadcasting() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* api = broadcastAPI()) api->playRecording();
}

void BroadcasterController::pauseBroadcasting() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* api = broadcastAPI()) api->pauseRecording();
}

void BroadcasterController::seekBroadcasting(unsigned position) {
    CVN_DCHECK_MAIN_THREAD();
    auto* api = broadcastAPI();
    if (!api) return;
    // For a document the position is a page index from 0: with 10 pages, 9 shows the last one and
    // 10 is ignored. For a recording it is passed on as it is.
    if (m_current.media.document) {
        if (position < m_current.pages.size()) api->showPresentationPage(m_current.pages[position].image_url_internal);
        return;
    }
    api->seekRecording(position);
}

unsigned BroadcasterController::broadcastingProgress() const {
    CVN_DCHECK_MAIN_THREAD();
    auto* api = broadcastAPI();
    if (!api) return 0;
    return m_current.media.document ? m_current.currentPage : api->getRecordingProgress();
}

unsigned BroadcasterController::broadcastingDuration() const {
    CVN_DCHECK_MAIN_THREAD();
    auto* api = broadcastAPI();
    if (!api) return 0;
    // A document's length is its page count while its progress is an index from 0, so 10 pages
    // give a duration of 10 and a progress from 0 to 9.
    return m_current.media.document ? static_cast<unsigned>(m_current.pages.size()) : api->getRecordingDuration();
}

rz::types::BroadcasterState BroadcasterController::broadcastingState() const {
    CVN_DCHECK_MAIN_THREAD();
    auto* api = broadcastAPI();
    return api ? api->getState() : rz::types::BroadcasterState::Idle;
}

// Returns the text between the first "id=" and the next "&" or the end, or an empty text without
// that key. In "play?id=42&t=5" the key is at 5, the value runs from 8 up to 10, and the result is
// "42".
std::string BroadcasterController::extractId(const std::string& url) {
    static constexpr std::string_view kKey = "id=";
    const auto at = url.find(kKey);
    if (at == std::string::npos) return {};
    const auto begin = at + kKey.size();
    const auto end = url.find('&', begin);
    return url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void BroadcasterController::assignResource(const std::string& id) {
    m_current = BroadcastingResource();
    if (id.empty()) return;
    m_current = resourceByID(id);
    // Set even when no loaded list has the file, because loadFile's completion compares ids to
    // recognise the current resource and fill in the rest.
    m_current.id = id;
    loadFile(id);
}

// Finds the page the session is showing by its URL. If no page matches, currentPage keeps its
// value.
void BroadcasterController::restoreCurrentPage(BroadcastingResource& resource) const {
    if (!resource.media.document) return;
    auto* api = broadcastAPI();
    if (!api) return;
    const std::string pageUrl = api->getPresentationPageUrl();
    for (size_t i = 0; i < resource.pages.size(); ++i) {
        if (resource.pages[i].image_url_internal == pageUrl) {
            resource.currentPage = static_cast<unsigned>(i);
            return;
        }
    }
}

void BroadcasterController::refreshCurrent(const web::FileResource& reloaded) {
    m_current = reloaded;
    // Needs the pages that the assignment above has just brought in, so the order matters.
    restoreCurrentPage(m_current);
    playerStateChanged(broadcastingState());
    sendResourceChange();
}

void BroadcasterController::sendResourceChange() {
    notifyUI("broadcaster-player-resource-change", eventValue({{"id", sciter::value(m_current.id)}}));
}

void BroadcasterController::onStateChanged(rz::types::BroadcasterState state) {
    CVN_DCHECK_MAIN_THREAD();
    // A document that has become ready goes back to the page it showed.
    if (state == rz::types::BroadcasterState::Paused && m_current.currentPage < m_current.pages.size()) {
        if (auto* api = broadcastAPI())
            api->showPresentationPage(m_current.pages[m_current.currentPage].image_url_internal);
    }
    playerStateChanged(state);
    notifyUI("broadcaster-player-change", sciter::value());
}

void BroadcasterController::onPlaybackResourceChanged(const std::string& audioUrl, const std::string& vizianoUrl) {
    CVN_DCHECK_MAIN_THREAD();
    // Uses the audio URL for the id and the other one if there is no audio. The URLs are stored
    // after this call, because assignResource starts from a blank resource. If both are empty,
    // m_current is left blank and the event carries an empty id.
    assignResource(extractId(audioUrl.empty() ? vizianoUrl : audioUrl));
    m_current.audio_url = audioUrl;
    m_current.screensharing_url = vizianoUrl;
    sendResourceChange();
}

void BroadcasterController::onPlaybackParamsChanged(unsigned duration, unsigned progress) {
    CVN_DCHECK_MAIN_THREAD();
    notifyUI("broadcaster-player-progress",
             eventValue({{"duration", unsignedValue(duration)}, {"progress", unsignedValue(progress)}}));
}

void BroadcasterController::onPresentationChanged(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    assignResource(extractId(url));
    m_current.media_url = url;
    // The pages may not be known yet. When loadFile completes, refreshCurrent looks up the page
    // really shown.
    m_current.currentPage = 0;
    sendResourceChange();
}

// Turns the page URL into an index, so the third page gives 2. For an unknown URL the index stays
// as it was, and the event still goes out with the new URL.
void BroadcasterController::onPresentationPageChanged(const std::string& pageUrl) {
    CVN_DCHECK_MAIN_THREAD();
    for (size_t i = 0; i < m_current.pages.size(); ++i) {
        if (m_current.pages[i].image_url_internal == pageUrl) {
            m_current.currentPage = static_cast<unsigned>(i);
            break;
        }
    }
    notifyUI("broadcaster-player-progress",
             eventValue({{"page_url", sciter::value(pageUrl)}, {"progress", unsignedValue(m_current.currentPage)}}));
}

void BroadcasterController::onPresentationError(const std::string& error) {
    CVN_DCHECK_MAIN_THREAD();
    notifyUI("broadcaster-player-error", eventValue({{"error", sciter::value(error)}}));
}

}  // namespace Meeting
