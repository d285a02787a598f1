#pragma once

#include "cvn_voip/VoIPClient.h"

#include <cstdint>
#include <map>
#include <memory>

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

    // Until the in-call text fills them: sets both tables and marks the joining as ended.
    void setTablesForTesting(Participants callTable, Participants conferenceTable);

private:
    std::unique_ptr<SessionControllerImpl> m_impl;
};

}  // namespace vz
