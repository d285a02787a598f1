#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

#include <string>
#include <vector>

// The current meeting's dial-out invitees: phone numbers the conference is asked to call and team-chat users
// invited into the call. Main thread only.
class DialOutAttendeeManager {
public:
    // Invites team-chat users with the payload; nothing happens while no team-chat client is connected, which is
    // always the case in this build.
    void dialOut(const std::vector<unsigned long long>& userIds, const std::string& payload);

    // Asks the active session's dial-out feature to call `number`, showing `callerNumber`, into the meeting of
    // `accessCode`, with `name` as the callee's display name (empty: the call carries the local user's own audio).
    // False when there is no active session.
    bool PSTNDialout(const std::string& number, const std::string& callerNumber, const std::string& accessCode,
                     const std::string& name);

    // The number of the last phone dial-out asked for, until the conference reports it.
    const std::string& pendingNumber() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_pendingNumber;
    }
    bool pendingNameless() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_pendingNameless;
    }

private:
    std::string m_pendingNumber;
    bool m_pendingNameless = false;
};
