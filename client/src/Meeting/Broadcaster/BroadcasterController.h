#pragma once

#include "Meeting/Broadcaster/BroadcasterNotificationController.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/RefObj.h"
#include "cvn_meetingclient/rz/BroadcasterNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace async {
class cancellablePeriodicTask;
}
namespace rz {
class HTTPRequest;
namespace meeting {
class MeetingBroadcastFeature;
}
}  // namespace rz
namespace WebAPI {
class TaskWSCall_uploadFile;
}

namespace Meeting {

// The broadcaster: the account's stored broadcast files and conference recordings, their uploads and conversions,
// and the notifications about them. Made once, shared, for the life of the application; started and stopped with
// each meeting. Everything runs on the main thread.
class BroadcasterController : public rz::BroadcasterRecordingNotificationsNullDelegate,
                              public std::enable_shared_from_this<BroadcasterController>,
                              public Controllers::WithStateChangedSignal,
                              public rz::BroadcasterPresentationNotificationsNullDelegate {
public:
    struct State {
        // The last successful load of "broadcast_resource" held at least one file.
        bool filesLoaded = false;
        // The same for "conference_recording".
        bool recordingsLoaded = false;
        // Empty, "unsupported_file_type" or "not_enough_space".
        std::string uploadingError;

        sciter::value toScript() const;
    };

    // A stored resource being played, with what the meeting SDK reported of it.
    struct BroadcastingResource : web::FileResource {
        BroadcastingResource() = default;
        // Takes every field of the resource but local_url; the fields below stay.
        BroadcastingResource& operator=(const web::FileResource& resource);

        std::string audio_url;
        std::string screensharing_url;
        std::string media_url;
        unsigned currentPage = 0;
    };

    // What the broadcaster reaches outside its module; an empty function does nothing.
    struct Services {
        // Opens the address in the user's browser.
        std::function<void(const std::string& url)> openURL;
    };

    static constexpr char kFiles[] = "broadcast_resource";
    static constexpr char kRecordings[] = "conference_recording";
    // Between two reloads of the resources whose conversion is followed.
    static constexpr uint32_t kConversionCheckPeriodMs = 5000;

    explicit BroadcasterController(Services services = {});
    ~BroadcasterController();
    BroadcasterController(const BroadcasterController&) = delete;
    BroadcasterController& operator=(const BroadcasterController&) = delete;

    // Lifecycle, from the meeting controller.
    void startup();
    void shutdown();
    void start();
    void stop();

    // The stored resources. An empty description loads the list unfiltered.
    void loadResources(const std::string& resourceType, const std::string& description);
    void loadFile(const std::string& id);
    void deleteFile(const std::string& id);
    void updateFile(const std::string& id, const std::string& description);
    std::shared_ptr<web::FileResourceList> files() const;
    std::shared_ptr<web::FileResourceList> recordings() const;
    // A copy of the first stored resource with the id; one with an empty id when none has it.
    web::FileResource resourceByID(const std::string& id) const;

    // Uploads.
    void uploadFile(const std::string& path);
    void cancelUpload(std::string path);
    void resetUploadingError();
    bool isUploading() const {
        CVN_DCHECK_MAIN_THREAD();
        return !m_uploads.empty();
    }
    // Whether the extension of the path is one of the uploadable types (exact, case-sensitive).
    static bool fileExtensionIsAvailable(const std::string& path);
    // Whether the file fits in the account's free storage; false without an account or subscription. Raises
    // std::filesystem::filesystem_error when the file's size cannot be read.
    static bool isResourceFitToStorage(const std::string& path);
    void onUploadFileProgress(const std::string& path, unsigned long long sent, unsigned long long total,
                              const RefObj::Ptr<rz::HTTPRequest>& request);

    // Notifications: empty before the first meeting start.
    std::vector<BroadcasterNotificationController::Notification> notifications() const;
    void closeNotification(const std::string& id);
    BroadcasterNotificationController* notificationController() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_notifications.get();
    }

    // Opens the account's storage page of the web site.
    void buyMoreStorageSpace() const;

    // Playback. The broadcast feature of the running meeting; null without an active session.
    rz::meeting::MeetingBroadcastFeature* broadcastAPI() const;
    // Each command does nothing without the feature; the current resource follows the SDK's reports.
    void startBroadcasting(const web::FileResource& resource);
    void stopBroadcasting();
    void playBroadcasting();
    void pauseBroadcasting();
    // A page index for a document (beyond the last page does nothing), else a recording position.
    void seekBroadcasting(unsigned position);
    // Without the feature: 0 and idle. For a document, the page index and the page count.
    unsigned broadcastingProgress() const;
    unsigned broadcastingDuration() const;
    rz::types::BroadcasterState broadcastingState() const;

    // The SDK's player and presentation reports, on the main thread.
    void onStateChanged(rz::types::BroadcasterState state) override;
    void onPlaybackResourceChanged(const std::string& audioUrl, const std::string& vizianoUrl) override;
    void onPlaybackParamsChanged(unsigned duration, unsigned progress) override;
    void onPresentationChanged(const std::string& url) override;
    void onPresentationPageChanged(const std::string& pageUrl) override;
    void onPresentationError(const std::string& error) override;

    // The text after the first "id=" up to the next "&"; empty when there is none.
    static std::string extractId(const std::string& url);

    const State& state() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    const BroadcastingResource& current() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_current;
    }
    const std::set<std::string>& convertingIds() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_convertingIds;
    }
    bool isFollowingConversions() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_conversionCheckTask != nullptr;
    }
    const std::string& cancelingUploadPath() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_cancelingUploadPath;
    }
    const std::string& lastUploadedPath() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_lastUploadedPath;
    }

    boost::signals2::signal<void(rz::types::BroadcasterState)> playerStateChanged;

    // Internal: the conversion following.
    void checkResourcesConversion();
    void onCheckResourcesTimeout();
    // A preview's download ended: the resources showing it take its local file.
    void onPreviewFileChanged(const std::string& url);

private:
    using Notification = BroadcasterNotificationController::Notification;

    // Each does nothing while there is no notification controller.
    void postNotification(const std::string& id, Notification::Type type, const std::string& name, unsigned progress);
    void removeNotification(const std::string& id);

    // The first stored resource with the id, in type order, then list order; null when none.
    web::FileResource* findResource(const std::string& id);
    // Asks the remote-file container for the resource's preview (unless it has its local file and not `again`);
    // true when the preview was downloaded and the resource took its path.
    static bool takePreview(web::FileResource& file, bool again);
    void cancelConversionCheck();
    void onUploadDone(const std::string& path, const std::shared_ptr<WebAPI::TaskWSCall_uploadFile>& task);
    void sendUploadFail(const std::string& path, int errorCode, const std::string& uploadingError);

    // The current resource becomes the stored one with the id (or an empty one), and is reloaded.
    void assignResource(const std::string& id);
    // A presented document's page index, from the page the SDK shows; kept when no page matches.
    void restoreCurrentPage(BroadcastingResource& resource) const;
    void refreshCurrent(const web::FileResource& reloaded);
    void sendResourceChange();

    Services m_services;
    State m_state;
    std::map<std::string, std::shared_ptr<web::FileResourceList>> m_resources;
    std::set<std::string> m_convertingIds;
    std::shared_ptr<async::cancellablePeriodicTask> m_conversionCheckTask;
    std::map<std::string, std::shared_ptr<WebAPI::TaskWSCall_uploadFile>> m_uploads;
    BroadcastingResource m_current;
    std::unique_ptr<BroadcasterNotificationController> m_notifications;
    std::string m_cancelingUploadPath;
    std::string m_lastUploadedPath;
    // Made at the first start, kept for the controller's life.
    boost::signals2::scoped_connection m_previewConnection;
};

}  // namespace Meeting

// The services' members, leaves only, once, for the wiring's checks.
#define CVN_BROADCASTER_SERVICES_MEMBERS(X) X(openURL)
