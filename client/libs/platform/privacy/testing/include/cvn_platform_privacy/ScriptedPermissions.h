#pragma once

#include "cvn_platform_privacy/Permissions.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::privacy {

// A backend whose answers the test sets; it records requests and holds the access answers until the test gives
// them (from any thread). Main thread only, but for answerCaptureRequest.
class ScriptedPermissions final : public Permissions {
public:
    bool mediaPermissionsExist() override { return mediaGate; }
    bool screenRecordingPermissionExists() override { return screenGate; }
    CaptureStatus captureStatus(Media media) override;
    void requestCaptureAccess(Media media, std::function<void(bool)> answer) override;
    bool isTrustedProcess(bool prompt) override;
    bool otherWindowsVisible() override { return windowsVisible; }
    bool requestScreenCapture() override;
    void openSettingsPage(const std::string& page) override { openedPages.push_back(page); }

    // Calls the oldest pending access answer; false when none is pending.
    bool answerCaptureRequest(bool granted);
    size_t pendingCaptureRequests() const;

    bool mediaGate = true;
    bool screenGate = true;
    std::map<Media, CaptureStatus> statuses;
    bool trusted = false;
    bool windowsVisible = false;
    bool captureMade = true;

    std::vector<Media> accessRequests;
    std::vector<bool> trustPrompts;
    int screenCaptureRequests = 0;
    std::vector<std::string> openedPages;

private:
    mutable std::mutex m_lock;
    std::vector<std::function<void(bool)>> m_pending;  // Guarded by m_lock.
};

}  // namespace cvn::privacy
