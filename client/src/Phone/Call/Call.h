#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace Phone {

// A telephone call of the softphone, as far as the meeting that carries its audio uses it. Main thread only.
class Call {
public:
    virtual ~Call() = default;
    // Ends the call.
    virtual void drop() = 0;
    // The service's id of the call.
    virtual uint64_t id() const { return 0; }
    // The far end's number and name as the service gives them.
    virtual std::string remoteNumber() const { return {}; }
    virtual std::string remoteName() const { return {}; }
    // False once the call was dropped or has finished.
    virtual bool isAlive() const { return true; }
    // The media gateway's address and the conference number with which the call's meeting session joins.
    virtual std::pair<std::string, std::string> getMeetingCredentials() const { return {}; }
    // The call's meeting session started (or failed to).
    virtual void onMeetingSessionStartResult(bool /*ok*/) {}
    // The call's meeting session ended after it had started.
    virtual void onMeetingSessionComplete() {}
};

}  // namespace Phone
