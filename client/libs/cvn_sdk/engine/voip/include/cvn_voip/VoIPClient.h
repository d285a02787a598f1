#pragma once

#include "cvn_voip_core/VoIPTypes.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vz {

class AudioEngine;
class ScreenSharingEngine;
class VideoEngine;
class VoIPClientImpl;
class VoIPNotice;
class VoIPSession;

// The public face of the VoIP engine; owners derive from it and implement its callbacks, which run on the VoIP
// service's io context.
class VoIPClient : public VoIPTypes {
public:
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
        // The called address as log lines show it (a host PIN in it masked); empty: ToNumber. Not serialized.
        std::string LogNumber;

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
    // The hang-up of the call with that id (-1 when it named none): it can come after the next call has started.
    // By default onCallHungUp.
    virtual void onCallHungUpWithId(ErrorCode code, int callId);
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

    using MediaSet = std::set<MediaInfo>;

    // A URL without a final '/' gets one.
    void setSBCURL(const std::string& url);
    // Defaults for the UserEmail and UserName of calls started without them.
    void setCallingNumber(const std::string& number);
    void setCallingName(const std::string& name);

    // Starts a call, or resumes the retained call started with the same ToNumber and tag; returns the call id.
    int startCall(CallInfo info, const std::string& tag);
    int startCall2(const std::string& number, unsigned sessionId, unsigned sessionKey, bool chat,
                   const std::string& tag);

    // The requests below act on the active call and raise VoIPException while it is retained.
    void addMedia(const MediaSet& medias);
    void delMedia(const MediaSet& medias);
    // Only MT_ScreenSharing and MT_Video.
    void enableBroadcasting(MediaType media, bool enable, bool presenter, bool force);
    // Reports EC_Success once a media dispatcher mutes the voice, EC_Failed while the session has none, through
    // onCallMuted.
    void muteCall(bool mute);
    void holdCall(bool hold);
    void sendDTMF(const std::string& digits);
    // Sends RT text on the active call. A four-token MUTE-SELF line whose last token is not an unsigned number
    // raises boost::bad_lexical_cast before anything is sent.
    void sendMessage(const std::string& text);
    // Atomically increments the current session's RT command counter; the first id is 1.
    int nextRTCommandId();

    // Only the active call can be retained; it keeps its id.
    void retainCall(int callId);
    // The most recently retained call comes last.
    std::vector<int> retainedCallIDs() const;
    // A negative id means the active call.
    void hangUpCall(int callId);

    // The conference session id of the active call; 0 until a call-state report carried one.
    unsigned sessionID() const;
    // 1 direct, 2 through the media gateway.
    int callConnectedMethod() const;

    // The facades of the current session; they are replaced when it changes, so fetch them anew each time.
    AudioEngine* audioEngine() const;
    VideoEngine* videoEngine() const;
    ScreenSharingEngine* screenSharingEngine() const;

    // The current session.
    std::shared_ptr<VoIPSession> session() const;

    // Called by the sessions on the VoIP io context.
    void onCallStartedHandler(ErrorCode code);
    void onCallHeldHandler(ErrorCode code, bool onHold);
    // The session must still be owned by a shared pointer.
    void onCallStateChangedHandler(const VoIPNotice& notice, VoIPSession* session);
    void onMediaStateChangedHandler(const VoIPNotice& notice);
    void onMediaEndpointChangedHandler(const VoIPNotice& notice);
    void onCallMessageHandler(const std::string& text);

private:
    std::unique_ptr<VoIPClientImpl> m_impl;
};

}  // namespace vz
