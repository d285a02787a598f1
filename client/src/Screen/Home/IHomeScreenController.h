#pragma once

#include "Account/Records/Credentials.h"
#include "Meeting/IMeetingController.h"

#include <optional>

namespace Screen {

class IHomeScreenController {
public:
    // Validates the credentials and joins; failures are reported by the home screen.
    virtual void joinWithCredentials(const JoinCredentials& credentials,
                                     std::optional<Meeting::MeetingStartRequest> request) = 0;

protected:
    ~IHomeScreenController() = default;
};

}  // namespace Screen
