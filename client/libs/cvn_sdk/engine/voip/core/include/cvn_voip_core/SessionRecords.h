#pragma once

#include "cvn_voip_core/VoIPTypes.h"

#include <cstdint>
#include <map>

namespace vz {

// A conference participant as one session sees it. SessionController derives from this, so the records read as
// SessionController::Participant and the like everywhere.
struct SessionRecords {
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
        std::map<VoIPTypes::MediaType, bool> medias;

        // With presenterOnly, the media must also carry the presenter mark.
        bool hasMedia(VoIPTypes::MediaType type, bool presenterOnly) const;
    };
    using Participants = std::map<uint32_t, Participant>;
};

}  // namespace vz
