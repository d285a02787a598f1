#pragma once

#include "Meeting/Conference/IConference.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include <functional>
#include <memory>

namespace web {
struct Subscription;
}
namespace Meeting {
class IMeetingControl;
}

namespace cvn::testing {

// A conference this client hosts at the bridge with the plan's number and PIN, made as the meeting controller
// makes one over control (which outlives it): the conference makes its own audio controller and shows no boxes;
// sharing gives the screen sharing's parts, as the program's wiring does (empty: the conference's defaults). The
// caller makes it the current meeting and starts it. Main thread only.
std::shared_ptr<Meeting::IConference> makeHostedConference(
    Meeting::IMeetingControl& control, std::shared_ptr<web::Subscription> plan,
    std::function<Meeting::ScreenSharingServices()> sharing = {});

}  // namespace cvn::testing
