#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_voe/VoETypes.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip_core/MediaSession.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vz {

class RTFilter;
class SBCInfo;
class SessionController;
class VoIPNotice;
class VoIPSessionImpl;

// The session of one client registration; always owned by a shared pointer. Report operations may be called from
// any thread: they copy their arguments and post the work to the VoIP service's io context, holding the session.
class VoIPSession : public std::enable_shared_from_this<VoIPSession>, public MediaSession {
public:
    VoIPSession();
    VoIPSession(const VoIPSession&) = delete;
    VoIPSession& operator=(const VoIPSession&) = delete;
    ~VoIPSession() override;

    // Any thread.
    void setAttr(const std::string& key, const std::string& value);
    void setAttr(const std::string& key, int value);
    void setAttr(const std::string& key, unsigned value);
    // Empty text, and a PNC line, when the key is absent.
    std::string attr(const std::string& key) const;
    // Raises boost::bad_lexical_cast when the value is absent or not an unsigned number.
    unsigned attrUnsigned(const std::string& key) const;

    SessionController& controller() const;
    // The media layer's view: the controller's participants, the dispatcher's ringing report, the signalling
    // engine's quality report and the client's in-call text.
    std::shared_ptr<MediaSession> sharedMediaSession() override { return shared_from_this(); }
    SessionRecords::Participants participants() const override;
    void audioRingingTerminated(bool busy) override;
    void reportVoiceQuality(const std::string& report) override;
    bool sendRTCommand(const std::function<std::string(uint32_t id)>& compose) override;
    // The filter that takes the media layer's lines out of the session's incoming in-call text.
    RTFilter& rtFilter() const override;
    // The client the registry holds this session for; null when none does.
    VoIPClient* client() const;
    const RefObj::Ptr<SBCInfo>& sbcInfo() const override { return m_sbcInfo; }

    void retain(bool retained);
    bool isRetained() const;
    // Asks the signalling engine to hang up this session's call.
    void close() override;

    void callStarted(VoIPClient::ErrorCode code);
    // callId: the call that was hung up, -1 when not known.
    void callHungUp(VoIPClient::ErrorCode code, int callId = -1);
    void callMuted(VoIPClient::ErrorCode code);
    void callHeld(VoIPClient::ErrorCode code, bool onHold);
    void messageSent(VoIPClient::ErrorCode code);
    void chatMessageSent(VoIPClient::ErrorCode code);
    void DTMFSent(VoIPClient::ErrorCode code);

    // The channel's notices; each handler gets a copy.
    void callStateChanged(const VoIPNotice& notice);
    void mediaStateChanged(const VoIPNotice& notice);
    void mediaEndpointChanged(const VoIPNotice& notice);
    void messageReceived(const VoIPNotice& notice);
    void chatMessageReceived(const VoIPNotice& notice);

    // The client's hand-over of what it made of those notices.
    void propagateOnCallStateChanged(VoIPClient::State state, bool retainedCall, int callId);
    void propagateOnMediaStateChanged(VoIPClient::MediaType type, VoIPClient::MediaMode mode, VoIPClient::State state,
                                      bool silent);
    void propagateOnCallMessage(const std::string& text, const std::vector<uint32_t>& participants);

    void announceSpeechLevels(uint32_t input, uint32_t output);
    void announceVolumeLevels(uint32_t microphone, uint32_t speaker);
    void announceKrispState(const VoE::KrispAudioState& state);
    // Dropped at once unless enabled.
    void announceActiveSpeaker(const std::map<uint32_t, int32_t>& levels) override;
    void enableActiveSpeakerAnnounce(bool enable);
    // The last active-speaker map delivered to the client.
    std::map<uint32_t, int32_t> lastActiveSpeakersForTesting() const;

    void markAsTestSession();
    bool isTestSession() const;
    void setTestQualityRatio(double ratio) override;
    double testQualityRatio() const;
    // "address:port" of the media once it became active in a test session; empty when none.
    std::string testMediaEndpoint(VoIPClient::MediaType type) const;

    // Last RT command id handed out; VoIPClient::nextRTCommandId increments it.
    std::atomic<uint32_t> rtCommandCounter{0};

private:
    template <class F>
    void post(F&& handler);
    // In a test session, where the media that became active is reached.
    void recordTestEndpoint(const VoIPNotice& notice);

    std::unique_ptr<VoIPSessionImpl> m_impl;
    std::map<std::string, std::string> m_attributes GUARDED_BY(m_attributesLock);
    RefObj::Ptr<SBCInfo> m_sbcInfo;
    mutable Utils::Mutex m_attributesLock;
};

}  // namespace vz
