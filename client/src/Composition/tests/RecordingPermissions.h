#pragma once

// The desktop's permission store as the devices' wiring tests see it: one medium granted, the other not asked yet,
// and every request and settings page that reaches it recorded.
#include "Desktop/Privacy/PrivacyManagerImpl.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_privacy/Permissions.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <functional>
#include <map>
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

// The walk's checks of a devices environment's permission members, for the medium it is about: its own permission is
// the one read (the other medium granted instead, so that a swap shows), the desktop is asked for it once with the
// answer passed on, and its settings page is the one opened.
template <typename Environment>
std::map<std::string, MemberCheck> permissionChecks(const Environment& env, cvn::mainloop::TestMainLoop& loop,
                                                    cvn::privacy::Media own, const std::string& page,
                                                    const std::string& what) {
    const auto other = own == cvn::privacy::Media::Audio ? cvn::privacy::Media::Video : cvn::privacy::Media::Audio;
    const auto unless = [](bool reached, const std::string& instead) { return reached ? std::string() : instead; };
    return {
        {"permissionGranted",
         [&env, own, other, what, unless] {
             bool mine = false, theirs = true;
             {
                 RecordedPermissions desktop(own);
                 mine = env.permissionGranted();
             }
             {
                 RecordedPermissions desktop(other);
                 theirs = env.permissionGranted();
             }
             return unless(mine && !theirs, "not the " + what + "'s permission");
         }},
        {"checkPermission",
         [&env, &loop, own, other, what, unless] {
             RecordedPermissions desktop(other);
             std::vector<bool> answers;
             env.checkPermission([&answers](bool granted) { answers.push_back(granted); });
             loop.runPending();
             return unless(desktop.store->requested == std::vector<cvn::privacy::Media>{own} &&
                               answers == std::vector<bool>{true},
                           "the desktop was not asked for the " + what + " once, or its answer was lost");
         }},
        {"openPrivacySettings",
         [&env, own, page, what, unless] {
             RecordedPermissions desktop(own);
             env.openPrivacySettings();
             return unless(desktop.store->pages == std::vector<std::string>{page},
                           "not the " + what + "'s settings page");
         }},
    };
}

}  // namespace cvn::testing
