#pragma once

#include "cvn_common/ASIO/Timer.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip_core/RTFilter.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vz {

class AudioEngine;
class ScreenSharingEngine;
class VideoEngine;
class VoIPNotice;
class VoIPSession;

// The bookkeeping behind a VoIPClient: the active call, the lines of retained calls, the notice queue with its
// merge timer, the media table and the RT commands awaiting an answer. Everything runs on the VoIP io context.
class VoIPClientImpl : public RTParser {
public:
    using State = VoIPClient::State;
    using MediaType = VoIPClient::MediaType;
    using MediaMode = VoIPClient::MediaMode;

    struct Media {
        MediaType type = VoIPClient::MT_Audio;
        MediaMode mode = VoIPClient::MM_SendReceive;
        State state = VoIPClient::ST_Idle;
    };

    // One retained (or resumed) call.
    class Line {
    public:
        explicit Line(std::shared_ptr<VoIPSession> session);
        // Keeps the session and the call id.
        void reset();

        std::shared_ptr<VoIPSession> session;
        int callId = -1;
        VoIPClient::CallInfo callInfo;
        std::string tag;
        bool retained = false;
        bool detached = false;
        bool current = false;
        bool refreshed = false;
    };
    using LinePtr = std::shared_ptr<Line>;

    // The 100 ms wait during which media additions are merged.
    class NoticeTimer : public std::enable_shared_from_this<NoticeTimer> {
    public:
        explicit NoticeTimer(VoIPClientImpl* client);
        ~NoticeTimer();
        NoticeTimer(const NoticeTimer&) = delete;
        NoticeTimer& operator=(const NoticeTimer&) = delete;

        void engage();
        // A wait already queued then does nothing.
        void cancel();
        void onTimeout(bool cancelled);

    private:
        VoIPClientImpl* m_client;
        RefObj::Ptr<ASIO::Timer> m_timer;
    };

    static constexpr uint32_t kNoticeMergeMs = 100;

    VoIPClientImpl(VoIPClient* owner, std::shared_ptr<VoIPSession> session);
    ~VoIPClientImpl() override;
    VoIPClientImpl(const VoIPClientImpl&) = delete;
    VoIPClientImpl& operator=(const VoIPClientImpl&) = delete;

    void setSession(std::shared_ptr<VoIPSession> newSession);
    void reset();

    void sendNotice(const SIPNotice& notice);
    void onNoticesTimeout(NoticeTimer* timer);

    void onCallStateChanged(const VoIPNotice& notice);
    void onMediaStateChanged(const VoIPNotice& notice);
    bool setMediaState(MediaType type, MediaMode mode, State state);
    static int mediaMask(const VoIPClient::MediaSet& medias);

    void onMessageSent(const std::string& text);
    void onCallMessage(const std::string& text);
    void onRTMessage(const std::vector<std::string>& tokens) override;
    void onRTResponse(const std::vector<std::string>& tokens);

    bool findParticipant(uint32_t id, SessionController::Participant& out) const;
    void onSubConferenceChanged(uint64_t subConference);

    // The session must still be owned by a shared pointer (std::bad_weak_ptr otherwise).
    LinePtr findLine(VoIPSession* sessionAddress) const;
    LinePtr findLine(const std::shared_ptr<VoIPSession>& lineSession) const;
    LinePtr findLine(int callId) const;
    LinePtr findLineByNumber(const std::string& number, const std::string& lineTag) const;
    std::vector<int> retainedLineIDs() const;
    void onRetainedLine(const LinePtr& line);
    void removeLine(const LinePtr& line);

    // Whether a notice may go to the signalling engine now.
    bool callConnected() const { return callState == VoIPClient::ST_Held || callState == VoIPClient::ST_Active; }
    void notify(const SIPNotice& notice) const;
    void stopScreenSharing();

    int activeCallId = -1;
    int nextCallId = 0;
    State callState = VoIPClient::ST_Idle;
    uint32_t sessionId = 0;
    uint64_t subConferenceId = 0;
    std::string sbcUrl;
    bool secureMedia = true;
    std::string callingNumber;
    std::string callingName;
    VoIPClient::CallInfo callInfo;
    std::string tag;
    int connectedMethod = 1;
    VoIPClient* client;
    std::shared_ptr<VoIPSession> session;
    std::shared_ptr<AudioEngine> audioEngine;
    std::shared_ptr<ScreenSharingEngine> screenSharingEngine;
    std::shared_ptr<VideoEngine> videoEngine;
    boost::asio::ip::tcp::endpoint screenEndpoint;
    boost::asio::ip::tcp::endpoint screenInternalEndpoint;
    std::string screenFingerprint;
    std::string screenCertName;
    std::list<SIPNotice> pendingNotices;
    std::map<MediaType, Media> medias;
    std::list<std::pair<int, std::string>> pendingCommands;
    std::shared_ptr<NoticeTimer> noticeTimer;
    std::map<std::shared_ptr<VoIPSession>, LinePtr> lines;
    int audioCodec = -1;
    bool heldByConference = false;
    bool screenRestart = false;
    std::vector<uint32_t> joinedParticipants;
};

}  // namespace vz
