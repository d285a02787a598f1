#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/VoIPClient.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ASIO {
class Timer;
}

namespace vz {

class MediaParams;
class VoIPSession;

// The per-call half of the signalling stack that knows calls but not the wire: it queues the call's requests and
// carries them out one at a time, each completing on the gateway's answer; it owns the call state and the local,
// remote and pending media descriptions, paces RT lines and handles DTMF and hold. The concrete channel puts
// things on the wire and calls back with what the gateway sent. Everything runs on the signalling engine's thread.
class VoIPChannel {
public:
    // Reads "secure_media" (must be present and an integer) and "call_id" (when present) from the start notice.
    explicit VoIPChannel(const SIPNotice& startNotice);
    VoIPChannel(const VoIPChannel&) = delete;
    VoIPChannel& operator=(const VoIPChannel&) = delete;

    virtual void sendInvite(std::shared_ptr<MediaParams> params) = 0;
    virtual void sendResponse(std::shared_ptr<MediaParams> params) = 0;
    virtual void sendMessage(const std::string& line) = 0;
    virtual void sendChatMessage(const VoIPClient::ChatMessage& message) = 0;
    virtual void closeChannel() = 0;
    virtual ~VoIPChannel();
    // Queues the start notice and runs the queue.
    virtual void startCall(const SIPNotice& notice);

    void doNotify(const SIPNotice& notice);
    void setTransportReady(bool ready);
    // Starts the head notice when the transport is ready and nothing is in progress.
    void fixUpNotices();
    void processNextNotice();
    void noticeProcessed();
    // The pending description while one is on offer, else the local one.
    std::shared_ptr<MediaParams> localMedia() const;
    void onSDPAnswer(const std::shared_ptr<MediaParams>& answer);
    void onSDPOffer(const std::shared_ptr<MediaParams>& offer);
    void onMessage(const std::string& text);
    void onChatMessage(const VoIPClient::ChatMessage& message);
    void sendDTMF(const std::string& digits);
    void hold(bool on);
    void setCallState(VoIPClient::State state);
    void hangUp();
    void onTerminated();

    VoIPClient::State getCallState() const { return callState; }
    int32_t getCallSessionId() const { return callSessionId; }
    bool isRetained() const { return retained; }
    bool isBusy() const { return busy; }
    const std::shared_ptr<VoIPSession>& session() const { return voipSession; }
    size_t queuedNotices() const { return notices.size(); }

protected:
    bool transportReady = false;
    int32_t callSessionId = 0;
    // The client's id of this call, told with each state report: a session's next call can begin before the end
    // of this one has been reported. -1 when the start named none.
    int32_t callId = -1;
    VoIPClient::State callState = VoIPClient::ST_Idle;
    std::shared_ptr<VoIPSession> voipSession;
    // The concrete channel clears it to send the head notice again (after a 491 answer).
    bool busy = false;
    std::shared_ptr<MediaParams> localParams;
    std::shared_ptr<MediaParams> remoteParams;
    std::shared_ptr<MediaParams> pendingParams;
    std::deque<std::unique_ptr<SIPNotice>> notices;
    bool retained = false;

private:
    void setMediaType(const SIPNotice& notice);
    void retainCall(bool retain);
    void onRetained();
    void onMediaTypeChanged(const std::shared_ptr<MediaParams>& params, uint32_t forced);
    void setupMediaEngines();
    // A RESPONSE 6 for the head line: that line goes out again after a short delay.
    void scheduleResend();
    void completeHoldOnly();

    // Counts completed head notices, so a resend armed for one line never resends the next.
    uint64_t headSerial = 0;
    std::vector<RefObj::Ptr<ASIO::Timer>> resendTimers;
};

}  // namespace vz
