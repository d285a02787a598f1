/*
 * Builds a real meeting controller in which a phone call becomes a SoftPhoneCall with the default
 * in-call services, except for a message box that does nothing. Callers share the controller
 * through a shared pointer.
 */
#include "CallCarryingMeetings.h"

#include "Meeting/Calls/PhoneCallControls.h"
#include "Meeting/Calls/SoftPhoneCall.h"
#include "Meeting/MeetingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>
#include <utility>

namespace cvn::testing {

CallCarryingMeetings::CallCarryingMeetings() {
    CVN_DCHECK_MAIN_THREAD();
    Meeting::MeetingController::Environment env;
    env.createSoftPhoneCall = [](Meeting::IMeetingControl* control,
                                 std::shared_ptr<Phone::Call> call) -> std::shared_ptr<Meeting::IMeeting> {
        auto controls = Phone::InCallServices::defaults();
        controls.showModalBox = [](const std::string&, const std::string&) {};
        return std::make_shared<Meeting::SoftPhoneCall>(control, std::move(call), nullptr, std::move(controls));
    };
    // The environment is moved away here, so its hooks must be set before this line.
    m_controller = std::make_shared<Meeting::MeetingController>(std::move(env));
    m_controller->initialize();
}

// Drops only this object's reference: a controller still held elsewhere lives on, and cleanup() is
// not called from here.
CallCarryingMeetings::~CallCarryingMeetings() { CVN_DCHECK_MAIN_THREAD(); }

std::shared_ptr<Meeting::IMeetingController> CallCarryingMeetings::controller() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller;
}

void CallCarryingMeetings::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->cleanup();
}

}  // namespace cvn::testing
