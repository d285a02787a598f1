#include "cvn_meetingclient/rz/VoIPClientProxy.h"

namespace rz {

VoIPClientDelegate::~VoIPClientDelegate() = default;
void VoIPClientDelegate::onTransportCallStarted(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportCallHungUp(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportCallMuted(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportCallHeld(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportDTMFSent(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportMessageSent(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportMessage(const std::string&) {}

VoIPClientProxy::VoIPClientProxy(VoIPClientDelegate* delegate) : vz::VoIPClient(), m_delegate(delegate) {}

VoIPClientProxy::~VoIPClientProxy() = default;

void VoIPClientProxy::onCallStarted(ErrorCode code) {
    if (auto* d = m_delegate.load()) d->onTransportCallStarted(code);
}

void VoIPClientProxy::onCallHungUp(ErrorCode code) {
    if (auto* d = m_delegate.load()) d->onTransportCallHungUp(code);
}

void VoIPClientProxy::onCallMuted(ErrorCode code) {
    if (auto* d = m_delegate.load()) d->onTransportCallMuted(code);
}

void VoIPClientProxy::onCallHeld(ErrorCode code) {
    if (auto* d = m_delegate.load()) d->onTransportCallHeld(code);
}

void VoIPClientProxy::onDTMFSent(ErrorCode code) {
    if (auto* d = m_delegate.load()) d->onTransportDTMFSent(code);
}

void VoIPClientProxy::onMessageSent(ErrorCode code) {
    if (auto* d = m_delegate.load()) d->onTransportMessageSent(code);
}

void VoIPClientProxy::onCallStateChanged(State state) {
    if (auto* d = m_delegate.load()) d->onTransportCallStateChanged(state);
}

void VoIPClientProxy::onRetainedCallStateChanged(State state, int callId) {
    if (auto* d = m_delegate.load()) d->onTransportRetainedCallStateChanged(state, callId);
}

void VoIPClientProxy::onMediaStateChanged(MediaType type, State state) {
    if (auto* d = m_delegate.load()) d->onTransportMediaStateChanged(type, state);
}

void VoIPClientProxy::onCallMessage(const std::string& text) {
    if (auto* d = m_delegate.load()) d->onTransportMessage(text);
}

void VoIPClientProxy::onBroadcastStateChanged(MediaType type, bool broadcasting, bool presenter) {
    if (auto* d = m_delegate.load()) d->onBroadcastStateChanged(type, broadcasting, presenter);
}

}  // namespace rz
