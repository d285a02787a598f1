#pragma once

#include "cvn_voip/VoIPClient.h"
#include "cvn_voip_core/SessionRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vz {

class SessionControllerImpl;
class VoIPSession;

// The conference's participants of one session. The readers may be called from any thread.
class SessionController : public SessionRecords {
public:
    // The session owns the controller and outlives it.
    explicit SessionController(VoIPSession* session);
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;
    ~SessionController();

    // Empty until the conference has ended its joining announcements.
    Participants participants() const;
    Participants allParticipants() const;
    // Copies the conference table's entry; false when absent.
    bool participant(uint32_t id, Participant& out) const;

    // The inputs below arrive on the VoIP service's io context; the session posts them there.
    void onCallStateChanged(VoIPClient::State state);
    void onCallMediaChanged(VoIPClient::MediaType type, VoIPClient::MediaMode mode, VoIPClient::State state);
    // Participant id -> level; ids above 268435454 are ignored.
    void onActiveSpeakerUpdated(const std::map<uint32_t, int32_t>& levels);
    // One or more RT lines; asArrived selects the conference table (the text as it came) over the call table
    // (the text the session's filter let through). A malformed line is logged and skipped.
    void onCallMessage(const std::string& text, bool asArrived);
    // The call table ignores the participant until the conference drops it.
    void forbidParticipant(uint32_t id);

    // Wall-clock UTC microseconds; the active-speaker history reads it.
    using Clock = std::function<int64_t()>;
    void setClockForTesting(Clock clock);
    // Every joined (true) or left (false) report with its bundle flag, as the media dispatcher receives it.
    using ReportObserver = std::function<void(bool joined, const Participant& participant, bool bundleChange)>;
    void setReportObserverForTesting(ReportObserver observer);
    // Sets both tables and marks the joining as ended, for tests of the tables' readers.
    void setTablesForTesting(Participants callTable, Participants conferenceTable);

private:
    std::unique_ptr<SessionControllerImpl> m_impl;
};

}  // namespace vz
