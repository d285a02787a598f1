#pragma once

namespace Meeting {

// Every meeting object. getType: 0 a conference, 1 a chat call, 2 a softphone call.
class IMeeting {
public:
    virtual ~IMeeting() = default;
    virtual int getType() = 0;
};

}  // namespace Meeting
