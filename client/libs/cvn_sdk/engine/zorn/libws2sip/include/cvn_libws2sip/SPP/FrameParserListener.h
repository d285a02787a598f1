#pragma once

#include "cvn_libws2sip/SPP/Records.h"

#include <cstdint>
#include <string>

namespace SPP {

// Every received command; each default writes one "unexpected" line at PNC. Calls run on the connection's io
// thread while a frame is parsed; records and texts live for the call only.
class FrameParserListener {
public:
    FrameParserListener();
    virtual ~FrameParserListener();

    // The peer acknowledged frames (client end only); the default does nothing.
    virtual void onACKReceived();
    virtual void onHello(const HelloCmd& hello);
    virtual void onWelcome(const WelcomeCmd& welcome);
    virtual void onRefer(const std::string& url);
    virtual void onRegister(const std::string& phone);
    virtual void onRegistered(const std::string& phone);
    virtual void onReady(const std::string& phone);
    virtual void onSubscriptionChanged();
    virtual void onDevice(const DeviceInfo& device);
    virtual void onHistoryLoad(uint64_t from, uint32_t limit);
    virtual void onHistoryItem(const HistoryItem& item);
    virtual void onHistoryLoadStatus(uint32_t count, uint64_t lastMTime);
    virtual void onCHIMarkOld(uint64_t callId);
    virtual void onCHIDelete(uint64_t callId);
    virtual void onCHIClear(uint64_t mtime);
    virtual void onVMailLoad();
    virtual void onVoiceMail(const VoiceMail& voiceMail);
    virtual void onVoiceMailListEnd(uint32_t count, uint32_t mtime);
    virtual void onVMMarkOld(const std::string& id);
    virtual void onVMDelete(const std::string& id);
    virtual void onVMDeleteAll();
    virtual void onRecLoad();
    virtual void onRecording(const Recording& recording);
    virtual void onRecListEnd(uint32_t count, uint32_t mtime);
    virtual void onRecDelete(const std::string& id);
    virtual void onRecDeleteAll();
    virtual void onLoadRecentChats();
    virtual void onLoadChatHistory(const std::string& remote, uint32_t limit);
    virtual void onChat(const std::string& remote, uint32_t lastTime);
    virtual void onChatListEnd(uint32_t count, uint32_t lastTime);
    virtual void onSMS(const SMSMessage& message);
    virtual void onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime);
    virtual void onSendSMS(const std::string& remote, const std::string& text, const std::string& url);
    virtual void onMarkSMS(const std::string& id, const std::string& remote);
    virtual void onDeleteSMS(const std::string& id, const std::string& phone);
    virtual void onCall(const CallInfo& call);
    virtual void onStartCall(const StartCall& call);
    virtual void onUpdateCall(const UpdateCallInfo& call);
    virtual void onAcceptCall(uint64_t callId, const std::string& destination, bool ttd);
    virtual void onTransferCall(const TransferCall& transfer);
    virtual void onConnectCall(uint64_t callId, bool connected);
    virtual void onDropCall(uint64_t callId);
    virtual void onDetachCall(uint64_t callId, bool sessionMode);
    virtual void onNumberLookupRequest(const LookupRequest& request);
    virtual void onNumberLookupResponse(const LookupResponse& response);
    virtual void onBye(const std::string& reason);
};

}  // namespace SPP
