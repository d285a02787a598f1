#pragma once

#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_meetingclient/vz/ViE/ViewLayout.h"

#include <map>
#include <vector>

#define RZ_VIDEO_NOTIFICATIONS(X)                                                                                    \
    X(videoStarting, (), ())                                                                                         \
    X(videoStarted, (), ())                                                                                          \
    X(videoStartFailed, (), ())                                                                                      \
    X(videoStopping, (), ())                                                                                         \
    X(videoStopped, (), ())                                                                                          \
    X(videoStopFailed, (), ())                                                                                       \
    X(videoPresenterStarted, (const rz::types::SessionId& id), (id))                                                 \
    X(videoPresenterStopped, (const rz::types::SessionId& id), (id))                                                 \
    X(videoEnabled, (), ())                                                                                          \
    X(videoDisabled, (), ())                                                                                         \
    X(videoRejected, (), ())                                                                                         \
    X(videoStartCaptureDeviceFailure, (bool fatal), (fatal))                                                         \
    X(videoPresentersStackUpdated2, (vz::ViE::ViewLayout layout, unsigned int size), (layout, size))                 \
    X(videoPresentersChainUpdated2,                                                                                  \
      (vz::ViE::ViewLayout layout, const std::vector<unsigned int>& chain, unsigned long flags),                     \
      (layout, chain, flags))                                                                                        \
    X(videoPresenterChanged, (unsigned int slot, const rz::types::SessionId& id, bool on), (slot, id, on))           \
    X(videoPresentersChanged, (const std::map<unsigned int, rz::types::SessionId>& presenters), (presenters))        \
    X(videoPresenterChanging, (unsigned int slot, const rz::types::SessionId& id), (slot, id))                       \
    X(videoPresentingChanged, (unsigned int slot), (slot))                                                           \
    X(videoStreamingStatusChanged, (bool streaming), (streaming))                                                    \
    X(videoProposal, (const rz::types::SessionId& id, bool on), (id, on))                                            \
    X(videoSelectPresenterModeChanged, (unsigned int mode, const rz::types::SessionId& id, bool on), (mode, id, on)) \
    X(videoMediaOnHold, (bool onHold, rz::types::MediaHoldType type), (onHold, type))                                \
    X(videoOveruseDetected, (int level), (level))                                                                    \
    X(videoRewindingEnded, (), ())                                                                                   \
    X(videoEffectsStarted, (), ())                                                                                   \
    X(videoEffectsStopped, (), ())                                                                                   \
    X(videoEffectsStartFailed, (int code), (code))                                                                   \
    X(videoEffectsChanged, (), ())                                                                                   \
    X(videoDumpStarted, (), ())                                                                                      \
    X(videoDumpStartedFailed, (int code), (code))                                                                    \
    X(videoDumpStopped, (), ())                                                                                      \
    X(videoDumpStoppedFailed, (int code), (code))

namespace rz {

class VideoNotifications {
public:
    virtual ~VideoNotifications() = default;
    RZ_VIDEO_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IVideoNotificationsDelegate : public VideoNotifications {
public:
    ~IVideoNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class VideoNotificationsNullDelegate : public IVideoNotificationsDelegate {
public:
    RZ_VIDEO_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
