#pragma once

#include "Notifications/Center/Notification.h"

#include <memory>
#include <string>
#include <vector>

namespace Meeting {

// The notices about the session's state: Q&A started or over, muted or unmuted by the host. Each change pings the
// notification queue; asked, the summary tells one pending change (Q&A first), and only in the main meeting, and
// a moderator hears nothing of Q&A. Main thread only; always owned by a shared pointer.
class SessionStateSummary final : public Notifications::Source,
                                  public std::enable_shared_from_this<SessionStateSummary> {
public:
    void qaStateChanged(bool on);
    // muted: muted and not by the user.
    void muteStateChanged(bool muted);
    // Nothing is told after this.
    void stop() { m_stopped = true; }
    std::shared_ptr<Notifications::Notification> notify() override;
    std::shared_ptr<Notifications::Notification> createNotification();

    // The changes reported before the stop, as their texts, oldest first.
    const std::vector<std::string>& notices() const { return m_notices; }

private:
    void add(const char* text);

    bool m_qaOn = false;
    bool m_qaPending = false;
    bool m_mutedByOther = false;
    bool m_mutePending = false;
    bool m_stopped = false;
    std::vector<std::string> m_notices;
};

}  // namespace Meeting
