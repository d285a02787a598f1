#pragma once

#include "cvn_voip/VoIPClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vz {

class SessionControllerImpl;
class VoIPSession;

// The conference's participants of one session. The readers may be called from any thread.
class SessionController {
public:
    enum Role : int32_t { RL_Moderator = 0, RL_Speaker = 1, RL_Listener = 2 };
    enum MuteState : int32_t { MS_False = 0, MS_Strict = 1, MS_Relaxed = 2 };

    struct Participant {
        uint32_t id = 0;
        uint32_t audioKey = 0;
        uint32_t speakerRank = 0;
        int32_t speechLevel = 0;
        uint64_t subConferenceId = 0;
        MuteState muteSelf = MS_False;
        MuteState muteModerator = MS_False;
        MuteState muteQA = MS_False;
        Role role = RL_Listener;
        bool isPrivate = false;
        bool privateASD = false;
        bool inLobby = false;
        // Media type -> presenter mark.
        std::map<VoIPClient::MediaType, bool> medias;

        // With presenterOnly, the media must also carry the presenter mark.
        bool hasMedia(VoIPClient::MediaType type, bool presenterOnly) const;
    };
    using Participants = std::map<uint32_t, Participant>;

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
