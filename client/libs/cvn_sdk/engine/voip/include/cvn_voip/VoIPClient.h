#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

class AudioEngine;
class VideoEngine;
class VoIPClientImpl;
class VoIPSession;

// The public face of the VoIP engine; owners derive from it and implement its callbacks, which run on the VoIP
// service's io context.
class VoIPClient {
public:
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

    // The parameters of one call; the field names are its JSON keys.
    struct CallInfo {
        std::string SbcUrl;
        std::string ToNumber;
        std::string UserName;
        std::string UserEmail;
        std::string UserNumber;
        std::string UserToken;
        uint32_t ChatMode = 3;
        uint32_t SessionId = 0;
        uint32_t SessionKey = 0;

        // Compact JSON with the nine keys in field order.
        std::string serialize() const;
        // Overwrites every field; a missing key gives the empty string or 0 (ChatMode too). Malformed JSON
        // raises the JSON reader's error.
        void deserialize(const std::string& json);
    };

    struct ChatMessage {
        std::string from;
        std::string to;
        std::string text;
        std::string meta;

        void serializeTo(std::string& out) const;
        // Missing keys read as empty strings.
        void deserialize(const std::string& json);
    };

    // Registers a new session for this client.
    VoIPClient();
    VoIPClient(const VoIPClient&) = delete;
    VoIPClient& operator=(const VoIPClient&) = delete;
    virtual ~VoIPClient();

    virtual void onCallStarted(ErrorCode code) = 0;
    virtual void onCallHungUp(ErrorCode code) = 0;
    virtual void onCallMuted(ErrorCode code);
    virtual void onCallHeld(ErrorCode code);
    virtual void onDTMFSent(ErrorCode code);
    virtual void onMessageSent(ErrorCode code);
    virtual void onChatMessageSent(ErrorCode code);
    virtual void onCallStateChanged(State state) = 0;
    virtual void onRetainedCallStateChanged(State state, int callId);
    virtual void onMediaStateChanged(MediaType type, State state) = 0;
    virtual void onCallMessage(const std::string& text);
    virtual void onChatMessage(const ChatMessage& message);
    virtual void onBroadcastStateChanged(MediaType type, bool broadcasting, bool presenter);

    // Sends RT text on the active call. A four-token MUTE-SELF line whose last token is not an unsigned number
    // raises boost::bad_lexical_cast before anything is sent.
    void sendMessage(const std::string& text);
    // Reports EC_Success once a media dispatcher mutes the voice, EC_Failed while the session has none, through
    // onCallMuted.
    void muteCall(bool mute);
    // Atomically increments the current session's RT command counter; the first id is 1.
    int nextRTCommandId();

    // The facades of the current session; the video facade is none until the video engine exists. Fetch them anew
    // each time.
    AudioEngine* audioEngine() const;
    VideoEngine* videoEngine() const;

    std::shared_ptr<VoIPSession> session() const;

private:
    std::unique_ptr<VoIPClientImpl> m_impl;
};

}  // namespace vz
