#pragma once

#include <string>
#include <vector>

namespace Meeting {

// The notices about the session's state that the user is told of: Q&A started or over, muted or unmuted by the
// host. Logs each and keeps them in order until stopped. Main thread only.
class SessionStateSummary {
public:
    void qaStateChanged(bool on);
    void muteStateChanged(bool muted);
    // No notice after this.
    void stop() { m_stopped = true; }

    const std::vector<std::string>& notices() const { return m_notices; }

private:
    void add(const char* text);

    bool m_stopped = false;
    std::vector<std::string> m_notices;
};

}  // namespace Meeting
