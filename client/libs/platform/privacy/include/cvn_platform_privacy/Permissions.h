#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cvn::privacy {

enum class Media { Audio, Video };

// The capture permission of a medium as the desktop keeps it; only Authorized counts as granted.
enum class CaptureStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// The desktop's privacy permissions for capture. Main thread only, but for the answer of requestCaptureAccess.
class Permissions {
public:
    virtual ~Permissions() = default;

    // Whether the desktop controls microphone, camera and accessibility at all; when not, they count as granted.
    virtual bool mediaPermissionsExist() = 0;
    // Whether the desktop controls screen recording at all.
    virtual bool screenRecordingPermissionExists() = 0;
    virtual CaptureStatus captureStatus(Media media) = 0;
    // Asks the user; the answer comes once, on a thread of the backend's choosing.
    virtual void requestCaptureAccess(Media media, std::function<void(bool granted)> answer) = 0;
    // Whether this process may drive input; prompt lets the desktop ask the user.
    virtual bool isTrustedProcess(bool prompt) = 0;
    // Whether other applications' named windows can be seen: screen recording works.
    virtual bool otherWindowsVisible() = 0;
    // The one-time screen-recording request: true when a capture could be made.
    virtual bool requestScreenCapture() = 0;
    // Opens the desktop's privacy settings on the named page.
    virtual void openSettingsPage(const std::string& page) = 0;

    // The backend of this session.
    static std::shared_ptr<Permissions> create();
};

enum class Session { X11, Wayland };

// The kind of graphical session from its environment values (XDG_SESSION_TYPE, WAYLAND_DISPLAY); null when unset.
Session sessionFrom(const char* sessionType, const char* waylandDisplay);

// The backend for a session: X11 lets any client read the screen, Wayland only through a portal we do not use.
std::shared_ptr<Permissions> createForSession(Session session);

}  // namespace cvn::privacy
