/*
 * Turns session state changes into fixed English notices. Both handlers go through add(), which
 * logs and appends, so its stop check silences both while earlier notices stay readable.
 */
#include "Meeting/SessionStateSummary.h"

#include "cvn_common/Log/Logger.h"

namespace Meeting {

void SessionStateSummary::qaStateChanged(bool on) { add(on ? "Q&A session has started" : "Q&A session is over"); }

void SessionStateSummary::muteStateChanged(bool muted) {
    add(muted ? "You've been muted by host" : "You have been unmuted by host");
}

void SessionStateSummary::add(const char* text) {
    if (m_stopped) return;
    LOGF(Log::INF, "[SessionStateSummary] %s", text);
    m_notices.emplace_back(text);
}

}  // namespace Meeting
