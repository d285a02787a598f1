#pragma once

#include <string>

namespace Meeting {

// The conference's invitation box. Main thread only.
class IInMeetingInvite {
public:
    // Opens the box on its dial-out page with the number.
    virtual void showDialout(const std::string& number) = 0;
    // Opens the box, or closes it with false.
    virtual void show(bool) {}

protected:
    ~IInMeetingInvite() = default;
};

}  // namespace Meeting
