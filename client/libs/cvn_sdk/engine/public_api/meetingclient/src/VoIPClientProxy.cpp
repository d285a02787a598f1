/*
 * Relays the VoIP client's callbacks to a delegate that can be cleared. Each event enters an
 * overridden proxy method, which loads the atomic delegate pointer, drops the event if it is null,
 * and otherwise passes it through a static helper to the matching delegate method. The delegate's
 * empty default bodies let it handle just the events it cares about.
 */
#include "cvn_meetingclient/rz/VoIPClientProxy.h"

#include "cvn_common/Log/Logger.h"

namespace rz {

VoIPClientDelegate::~VoIPClientDelegate() {
    LOGF(Log::EVT, "VoIPClientDelegate::~VoIPClientDelegate - %p", static_cast<void*>(this));
}
// Does nothing by default, as do most of the handlers below, so a subclass overrides only what it
// needs.
void VoIPClientDelegate::onTransportCallStarted(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportCallHungUp(vz::VoIPClient::ErrorCode) {}
// Falls back to the handler without an id, so a delegate that doesn't tell calls apart still
// learns of the hang-up. A subclass that overrides this one no longer gets the plain call unless
// it makes it itself.
void VoIPClientDelegate::onTransportCallHungUpWithId(vz::VoIPClient::ErrorCode code, int) {
    onTransportCallHungUp(code);
}
void VoIPClientDelegate::onTransportCallMuted(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportCallHeld(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportDTMFSent(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportMessageSent(vz::VoIPClient::ErrorCode) {}
void VoIPClientDelegate::onTransportMessage(const std::string&) {}

// This helper and those below use the delegate without a null check; the proxy methods make that
// check before calling them.
void VoIPClientDelegate::fireTransportCallStarted(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code) {
    d->onTransportCallStarted(code);
}
void VoIPClientDelegate::fireTransportCallHungUp(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code) {
    d->onTransportCallHungUp(code);
}
// With no override, a hang-up of call 7 goes from here to onTransportCallHungUpWithId(code, 7) and
// on to onTransportCallHungUp(code), where the 7 is dropped.
void VoIPClientDelegate::fireTransportCallHungUpWithId(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code,
                                                       int callId) {
    d->onTransportCallHungUpWithId(code, callId);
}
void VoIPClientDelegate::fireTransportCallMuted(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code) {
    d->onTransportCallMuted(code);
}
void VoIPClientDelegate::fireTransportCallHeld(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code) {
    d->onTransportCallHeld(code);
}
void VoIPClientDelegate::fireTransportDTMFSent(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code) {
    d->onTransportDTMFSent(code);
}
void VoIPClientDelegate::fireTransportMessageSent(VoIPClientDelegate* d, vz::VoIPClient::ErrorCode code) {
    d->onTransportMessageSent(code);
}
// The text is passed on by reference, so a delegate that needs it after the callback has to copy
// it.
void VoIPClientDelegate::fireTransportMessage(VoIPClientDelegate* d, const std::string& text) {
    d->onTransportMessage(text);
}
void VoIPClientDelegate::fireTransportCallStateChanged(VoIPClientDelegate* d, vz::VoIPClient::State state) {
    d->onTransportCallStateChanged(state);
}
void VoIPClientDelegate::fireTransportRetainedCallStateChanged(VoIPClientDelegate* d, vz::VoIPClient::State state,
                                                               int callId) {
    d->onTransportRetainedCallStateChanged(state, callId);
}
void VoIPClientDelegate::fireTransportMediaStateChanged(VoIPClientDelegate* d, vz::VoIPClient::MediaType type,
                                                        vz::VoIPClient::State state) {
    d->onTransportMediaStateChanged(type, state);
}
void VoIPClientDelegate::fireBroadcastStateChanged(VoIPClientDelegate* d, vz::VoIPClient::MediaType type,
                                                   bool broadcasting, bool presenter) {
    d->onBroadcastStateChanged(type, broadcasting, presenter);
}

// Keeps a plain pointer and never deletes it, so the delegate's owner must keep it alive for as
// long as events can reach it.
VoIPClientProxy::VoIPClientProxy(VoIPClientDelegate* delegate) : vz::VoIPClient(), m_delegate(delegate) {}

// The pointer is cleared before anything else, so an event that loads it from here on finds null
// and is dropped.
VoIPClientProxy::~VoIPClientProxy() {
    m_delegate.store(nullptr);
    LOGF(Log::EVT, "VoIPClientProxy::~VoIPClientProxy - %p", static_cast<void*>(this));
}

// The pointer is loaded once into a local, and the test and the call both use that copy. Loading
// it twice could pass the test and then call through null if the pointer were cleared in between.
// The other callbacks follow the same pattern.
void VoIPClientProxy::onCallStarted(ErrorCode code) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportCallStarted(d, code);
}

void VoIPClientProxy::onCallHungUp(ErrorCode code) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportCallHungUp(d, code);
}

// Separate from the plain hang-up event: this one keeps the call id up to the delegate, which may
// use it or let the default discard it.
void VoIPClientProxy::onCallHungUpWithId(ErrorCode code, int callId) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportCallHungUpWithId(d, code, callId);
}

void VoIPClientProxy::onCallMuted(ErrorCode code) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportCallMuted(d, code);
}

void VoIPClientProxy::onCallHeld(ErrorCode code) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportCallHeld(d, code);
}

void VoIPClientProxy::onDTMFSent(ErrorCode code) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportDTMFSent(d, code);
}

void VoIPClientProxy::onMessageSent(ErrorCode code) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportMessageSent(d, code);
}

void VoIPClientProxy::onCallStateChanged(State state) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportCallStateChanged(d, state);
}

// The id goes along with the state, so the delegate can tell which retained call has changed.
void VoIPClientProxy::onRetainedCallStateChanged(State state, int callId) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportRetainedCallStateChanged(d, state, callId);
}

void VoIPClientProxy::onMediaStateChanged(MediaType type, State state) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportMediaStateChanged(d, type, state);
}

void VoIPClientProxy::onCallMessage(const std::string& text) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireTransportMessage(d, text);
}

// Both flags are passed on unchanged together with the media type; the proxy keeps no broadcast
// state of its own.
void VoIPClientProxy::onBroadcastStateChanged(MediaType type, bool broadcasting, bool presenter) {
    if (auto* d = m_delegate.load()) VoIPClientDelegate::fireBroadcastStateChanged(d, type, broadcasting, presenter);
}

}  // namespace rz
