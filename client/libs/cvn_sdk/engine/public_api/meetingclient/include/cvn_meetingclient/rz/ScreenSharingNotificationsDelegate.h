#pragma once

#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>
#include <utility>
#include <vector>

// The four requests (CpuUsage, CursorCapture, CursorImageCapture, ClipboardContent) are answered through their
// non-const reference arguments before the callback returns.
#define RZ_SCREEN_SHARING_NOTIFICATIONS(X)                                                                          \
    X(screenSharingWillStart, (), ())                                                                               \
    X(screenSharingStarted, (), ())                                                                                 \
    X(screenSharingStartFailed, (unsigned int code), (code))                                                        \
    X(screenSharingStreamStarted, (const rz::types::SessionId& id), (id))                                           \
    X(screenSharingStreamStopped, (const rz::types::SessionId& id), (id))                                           \
    X(screenSharingMediaOnHold, (bool onHold, rz::types::MediaHoldType type), (onHold, type))                       \
    X(screenSharingWillStop, (), ())                                                                                \
    X(screenSharingStopped, (), ())                                                                                 \
    X(screenSharingStopFailed, (), ())                                                                              \
    X(screenSharingPaused, (), ())                                                                                  \
    X(screenSharingUnpaused, (), ())                                                                                \
    X(screenSharingSuspended, (), ())                                                                               \
    X(screenSharingResumed, (), ())                                                                                 \
    X(screenSharingEnabled, (), ())                                                                                 \
    X(screenSharingDisabled, (), ())                                                                                \
    X(screenSharingPromotionSuccess, (), ())                                                                        \
    X(screenSharingPromotionFailed, (unsigned int code), (code))                                                    \
    X(screenSharingPromotionTimeout, (const rz::types::SessionId& id), (id))                                        \
    X(screenSharingPromotionAcceptanceTimeout, (), ())                                                              \
    X(screenSharingPromotionCanceled, (const rz::types::SessionId& id), (id))                                       \
    X(screenSharingPromotionStopped, (const rz::types::SessionId& id), (id))                                        \
    X(screenSharingPromotionUserDropped, (const rz::types::SessionId& id), (id))                                    \
    X(screenSharingPromotedAsPresenter, (const rz::types::ProposalParams& params), (params))                        \
    X(screenSharingPresenterProposed, (const rz::types::SessionId& id), (id))                                       \
    X(screenSharingPresentingWillStart, (), ())                                                                     \
    X(screenSharingPresentingStarted, (), ())                                                                       \
    X(screenSharingPresentingStartFailed, (unsigned int code), (code))                                              \
    X(screenSharingPresentingWillStop, (), ())                                                                      \
    X(screenSharingPresentingStopped, (), ())                                                                       \
    X(screenSharingPresentingStopFailed, (unsigned int code), (code))                                               \
    X(screenSharingStatisticsUpdate, (unsigned int value), (value))                                                 \
    X(screenSharingDisplaySnapshotReady,                                                                            \
      (const unsigned char* pixels, int width, int height, const rz::types::Rect& area, unsigned char format,       \
       const std::vector<rz::types::Rect>& dirty),                                                                  \
      (pixels, width, height, area, format, dirty))                                                                 \
    X(screenSharingRemotePainterReady, (unsigned int id), (id))                                                     \
    X(screenSharingRequestedPainterReady, (RefObj::Ptr<WhiteBoard::Painter> & painter), (painter))                  \
    X(screenSharingWhiteboardDrawInfoReceived, (const WhiteBoard::Painter::DrawInfo& info), (info))                 \
    X(screenSharingWhiteboardAllowed, (bool allowed), (allowed))                                                    \
    X(screenSharingWhiteboardModeChanged, (), ())                                                                   \
    X(screenSharingWhiteboardAction, (rz::types::WhiteboardAction action), (action))                                \
    X(screenSharingWhiteboardSnapshotReady, (const unsigned char* pixels, int width, int height),                   \
      (pixels, width, height))                                                                                      \
    X(screenSharingCursorPositionUpdated, (const std::vector<std::pair<int, int>>& positions), (positions))         \
    X(screenSharingCursorImageUpdated, (const std::vector<unsigned char>& image, int x, int y), (image, x, y))      \
    X(screenSharingCpuUsageRequest, (unsigned long& usage), (usage))                                                \
    X(screenSharingCursorCaptureRequest, (int& x, int& y, bool& changed), (x, y, changed))                          \
    X(screenSharingCursorImageCaptureRequest, (std::vector<unsigned char> & image, int& x, int& y), (image, x, y))  \
    X(screenSharingClipboardContentRequest,                                                                         \
      (int& type, std::vector<unsigned char>& data, std::vector<unsigned char>& extra), (type, data, extra))        \
    X(screenSharingDirectorRequest, (const rz::types::SessionId& from, const rz::types::SessionId& to), (from, to)) \
    X(screenSharingDirectorPromote, (const rz::types::SessionId& from, const rz::types::SessionId& to), (from, to)) \
    X(screenSharingDirectorPromoteStatus,                                                                           \
      (const rz::types::SessionId& from, const rz::types::SessionId& to, unsigned int status), (from, to, status))  \
    X(screenSharingDirectorKeyboardEvent,                                                                           \
      (const std::string& key, int code, bool down, bool repeat, unsigned int modifiers),                           \
      (key, code, down, repeat, modifiers))                                                                         \
    X(screenSharingDirectorMouseEvent, (int type, int button, int clicks, int x, int y, unsigned int modifiers),    \
      (type, button, clicks, x, y, modifiers))                                                                      \
    X(screenSharingDirectorScrollWheelEvent, (int dx, int dy, unsigned int modifiers), (dx, dy, modifiers))         \
    X(screenSharingDirectorClipboardContent,                                                                        \
      (const int& type, const std::vector<unsigned char>& data, const std::vector<unsigned char>& extra),           \
      (type, data, extra))                                                                                          \
    X(screenSharingPresenterTakeControl, (), ())                                                                    \
    X(screenSharingPresenterReleaseControl, (), ())                                                                 \
    X(screenSharingBroadcastStateChanged, (bool a, bool b), (a, b))                                                 \
    X(screenSharingRevoked, (const rz::types::SessionId& id), (id))                                                 \
    X(screenSharingEnded, (), ())

namespace rz {

class ScreenSharingNotifications {
public:
    virtual ~ScreenSharingNotifications() = default;
    RZ_SCREEN_SHARING_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IScreenSharingNotificationsDelegate : public ScreenSharingNotifications {
public:
    ~IScreenSharingNotificationsDelegate() override = default;
};

// The requests leave their answers as the caller set them.
RZ_NULL_DELEGATE_BEGIN
class ScreenSharingNotificationsNullDelegate : public IScreenSharingNotificationsDelegate {
public:
    RZ_SCREEN_SHARING_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
