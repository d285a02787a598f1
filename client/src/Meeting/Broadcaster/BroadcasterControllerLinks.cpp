// The broadcaster's ties to the SDK's notification adaptors and the account's storage page, apart from the rest so
// that a program without them (the fuzz target) links the controller alone.
#include "Meeting/Broadcaster/BroadcasterController.h"

#include "Account/IAccount.h"
#include "Meeting/Events/MeetingEvents.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

namespace {

constexpr char kStoragePage[] = "profile/settings?anchor=extra_storage&tab=upgrades";

}  // namespace

void BroadcasterController::startup() {
    CVN_DCHECK_MAIN_THREAD();
    auto& events = getMeetingEvents();
    events.broadcasterRecording.addListener(this);
    events.broadcasterPresentation.addListener(this);
}

void BroadcasterController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    stop();
    auto& events = getMeetingEvents();
    events.broadcasterRecording.removeListener(this);
    events.broadcasterPresentation.removeListener(this);
}

void BroadcasterController::buyMoreStorageSpace() const {
    CVN_DCHECK_MAIN_THREAD();
    auto account = Controllers::getAccount();
    if (!account || !m_services.openURL) return;
    m_services.openURL(account->webURL(kStoragePage));
}

}  // namespace Meeting
