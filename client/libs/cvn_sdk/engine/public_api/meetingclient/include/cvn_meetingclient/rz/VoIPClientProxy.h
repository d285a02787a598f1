#pragma once

#include "cvn_meetingclient/rz/VoIPClientDelegate.h"
#include "cvn_voip/VoIPClient.h"

#include <atomic>
#include <string>

namespace rz {

// The meeting's VoIP client: relays every event of the VoIP engine to its delegate, synchronously, on the thread
// that raised it. The delegate (the meeting client, which owns this object) outlives it; clearDelegate() stops
// the relay for a delegate that goes first.
class VoIPClientProxy : public vz::VoIPClient {
public:
    explicit VoIPClientProxy(VoIPClientDelegate* delegate);
    ~VoIPClientProxy() override;

    // Any thread.
    void clearDelegate() { m_delegate.store(nullptr); }

    void onCallStarted(ErrorCode code) override;
    void onCallHungUp(ErrorCode code) override;
    void onCallHungUpWithId(ErrorCode code, int callId) override;
    void onCallMuted(ErrorCode code) override;
    void onCallHeld(ErrorCode code) override;
    void onDTMFSent(ErrorCode code) override;
    void onMessageSent(ErrorCode code) override;
    void onCallStateChanged(State state) override;
    void onRetainedCallStateChanged(State state, int callId) override;
    void onMediaStateChanged(MediaType type, State state) override;
    void onCallMessage(const std::string& text) override;
    void onBroadcastStateChanged(MediaType type, bool broadcasting, bool presenter) override;

private:
    std::atomic<VoIPClientDelegate*> m_delegate;
};

}  // namespace rz
