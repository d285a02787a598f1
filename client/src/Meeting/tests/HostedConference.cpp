/*
 * Builds a conference in the host role from a set of services whose screen callbacks do nothing,
 * while its audio controller is a real one made on demand, and returns it unstarted.
 */
#include "HostedConference.h"

#include "Meeting/Audio/AudioController.h"
#include "Meeting/Conference/Conference.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <utility>

namespace cvn::testing {

std::shared_ptr<Meeting::IConference> makeHostedConference(Meeting::IMeetingControl& control,
                                                           std::shared_ptr<web::Subscription> plan,
                                                           std::function<Meeting::ScreenSharingServices()> sharing) {
    CVN_DCHECK_MAIN_THREAD();
    Meeting::ConferenceServices services;
    services.screenSharing = std::move(sharing);
    // Empty lambdas rather than unset members, because calling an unset std::function throws
    // std::bad_function_call.
    services.showMeetingScreen = [] {};
    services.showEnterConferenceError = [](const Meeting::StartResultInfo&) {};
    services.cancelModal = [] {};
    services.makeAudio = [](uint32_t flags) {
        return Meeting::AudioController::create(flags, Meeting::AudioController::Env());
    };
    return std::make_shared<Meeting::Conference>(&control, true, std::move(plan), std::move(services));
}

}  // namespace cvn::testing
