#pragma once

#include "cvn_voip/VoIPClient.h"

#include <string>

namespace rz {

// Receives the transport events of the meeting's VoIP client, on the thread that raised them (the SDK io thread).
class VoIPClientDelegate {
public:
    virtual ~VoIPClientDelegate();
    virtual void onTransportCallStarted(vz::VoIPClient::ErrorCode code);
    virtual void onTransportCallHungUp(vz::VoIPClient::ErrorCode code);
    virtual void onTransportCallMuted(vz::VoIPClient::ErrorCode code);
    virtual void onTransportCallHeld(vz::VoIPClient::ErrorCode code);
    virtual void onTransportDTMFSent(vz::VoIPClient::ErrorCode code);
    virtual void onTransportMessageSent(vz::VoIPClient::ErrorCode code);
    virtual void onTransportMessage(const std::string& text);
    virtual void onTransportCallStateChanged(vz::VoIPClient::State state) = 0;
    // (state, call id)
    virtual void onTransportRetainedCallStateChanged(vz::VoIPClient::State state, int callId) = 0;
    virtual void onTransportMediaStateChanged(vz::VoIPClient::MediaType type, vz::VoIPClient::State state) = 0;
    virtual void onBroadcastStateChanged(vz::VoIPClient::MediaType type, bool broadcasting, bool presenter) = 0;
};

}  // namespace rz
