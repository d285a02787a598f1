#pragma once

// The desktop's permission store as the devices' wiring tests see it: one medium granted, the other not asked yet,
// and every request and settings page that reaches it recorded.
#include "Desktop/Privacy/PrivacyManagerImpl.h"

#include "cvn_platform_privacy/Permissions.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

class RecordingPermissions final : public cvn::privacy::Permissions {
public:
    explicit RecordingPermissions(cvn::privacy::Media granted) : granted(granted) {}
    bool mediaPermissionsExist() override { return true; }
    bool screenRecordingPermissionExists() override { return false; }
    cvn::privacy::CaptureStatus captureStatus(cvn::privacy::Media media) override {
        return media == granted ? cvn::privacy::CaptureStatus::Authorized : cvn::privacy::CaptureStatus::NotDetermined;
    }
    // The user says yes at once.
    void requestCaptureAccess(cvn::privacy::Media media, std::function<void(bool)> answer) override {
        requested.push_back(media);
        if (answer) answer(true);
    }
    bool isTrustedProcess(bool) override { return true; }
    bool otherWindowsVisible() override { return true; }
    bool requestScreenCapture() override { return true; }
    void openSettingsPage(const std::string& page) override { pages.push_back(page); }

    cvn::privacy::Media granted;
    std::vector<cvn::privacy::Media> requested;
    std::vector<std::string> pages;
};

// Puts a recording store in place of the desktop's while it lives, and the kept services back after.
class RecordedPermissions {
public:
    explicit RecordedPermissions(cvn::privacy::Media granted)
        : store(std::make_shared<RecordingPermissions>(granted)), m_kept(PrivacyManagerImpl::getServices()) {
        auto services = m_kept;
        services.permissions = store;
        PrivacyManagerImpl::setServices(services);
    }
    ~RecordedPermissions() { PrivacyManagerImpl::setServices(m_kept); }
    RecordedPermissions(const RecordedPermissions&) = delete;
    RecordedPermissions& operator=(const RecordedPermissions&) = delete;

    std::shared_ptr<RecordingPermissions> store;

private:
    PrivacyManagerImpl::Services m_kept;
};

}  // namespace cvn::testing
