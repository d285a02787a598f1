#include "cvn_platform_privacy/Permissions.h"

#include <cstdlib>
#include <cstring>

namespace cvn::privacy {
namespace {

// The desktop keeps no per-application capture permissions: devices are open to the user's processes.
class DesktopPermissions final : public Permissions {
public:
    explicit DesktopPermissions(Session session) : m_session(session) {}

    bool mediaPermissionsExist() override { return false; }
    bool screenRecordingPermissionExists() override { return true; }
    CaptureStatus captureStatus(Media) override { return CaptureStatus::Authorized; }
    void requestCaptureAccess(Media, std::function<void(bool)> answer) override {
        if (answer) answer(true);
    }
    bool isTrustedProcess(bool) override { return true; }
    bool otherWindowsVisible() override { return m_session == Session::X11; }
    bool requestScreenCapture() override { return m_session == Session::X11; }
    void openSettingsPage(const std::string&) override {}

private:
    Session m_session;
};

bool nonEmpty(const char* value) { return value && *value; }

}  // namespace

Session sessionFrom(const char* sessionType, const char* waylandDisplay) {
    if (nonEmpty(sessionType)) return std::strcmp(sessionType, "wayland") == 0 ? Session::Wayland : Session::X11;
    return nonEmpty(waylandDisplay) ? Session::Wayland : Session::X11;
}

std::shared_ptr<Permissions> createForSession(Session session) { return std::make_shared<DesktopPermissions>(session); }

std::shared_ptr<Permissions> Permissions::create() {
    return createForSession(sessionFrom(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY")));
}

}  // namespace cvn::privacy
