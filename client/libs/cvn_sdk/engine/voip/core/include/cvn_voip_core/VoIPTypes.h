#pragma once

#include <cstdint>

namespace vz {

// The media kinds, modes, call states and outcomes of the VoIP engine. VoIPClient derives from this, so they read
// as VoIPClient::MT_Audio and the like everywhere.
struct VoIPTypes {
    enum MediaType : int32_t { MT_Audio = 1, MT_ScreenSharing = 2, MT_Video = 4 };
    enum MediaMode : int32_t { MM_SendReceive = 0, MM_SendOnly = 1, MM_ReceiveOnly = 2, MM_Inactive = 3 };
    enum State : int32_t {
        ST_Idle = 0,
        ST_Starting = 1,
        ST_Ringing = 2,
        ST_Held = 3,
        ST_Active = 4,
        ST_Congested = 5,
        ST_Terminating = 6,
        ST_Terminated = 7,
    };
    enum ErrorCode : int32_t {
        EC_Success = 1,
        EC_NotApproved = 2,
        EC_NoCall = 3,
        EC_Failed = 4,
        EC_StartError = 5,
        EC_HoldError = 7,
        EC_InvalidArgument = 8,
        EC_NoMedia = 9,
        EC_RequestError = 10,
    };

    // One entry of a media request; sets of them are ordered by type alone.
    struct MediaInfo {
        MediaInfo() = default;
        MediaInfo(MediaType type, int32_t codec) : type(type), codec(codec) {}
        MediaInfo(MediaType type, MediaMode mode, int32_t codec) : type(type), mode(mode), codec(codec) {}
        bool operator<(const MediaInfo& other) const { return type < other.type; }

        MediaType type = MT_Audio;
        MediaMode mode = MM_SendReceive;
        int32_t codec = -1;
    };
};

}  // namespace vz
