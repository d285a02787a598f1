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
    // The hang-up of the call with that id (-1 when not known); by default onTransportCallHungUp.
    virtual void onTransportCallHungUpWithId(vz::VoIPClient::ErrorCode code, int callId);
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

    // Each calls its operation on the delegate, which must be valid.
    static void fireTransportCallStarted(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code);
    static void fireTransportCallHungUp(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code);
    static void fireTransportCallHungUpWithId(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code, int callId);
    static void fireTransportCallMuted(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code);
    static void fireTransportCallHeld(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code);
    static void fireTransportDTMFSent(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code);
    static void fireTransportMessageSent(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code);
    static void fireTransportMessage(VoIPClientDelegate* d, const std::string& text);
    static void fireTransportCallStateChanged(VoIPClientDelegate* d, vz::VoIPClient::State state);
    static void fireTransportRetainedCallStateChanged(VoIPClientDelegate* d, vz::VoIPClient::State state, int callId);
    static void fireTransportMediaStateChanged(VoIPClientDelegate* d, vz::VoIPClient::MediaType type,
                                               vz::VoIPClient::State state);
    static void fireBroadcastStateChanged(VoIPClientDelegate* d, vz::VoIPClient::MediaType type, bool broadcasting,
                                          bool presenter);
};

}  // namespace rz
