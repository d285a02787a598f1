#include "cvn_libws2sip/SPP/FrameParserListener.h"

#include "cvn_common/Log/Logger.h"

namespace SPP {

namespace {

void unexpected(const char* text) {
    Log::Logger* logger = Log::Logger::s_instance.load(std::memory_order_acquire);
    if (logger && logger->isEnabled(Log::PNC)) logger->print(Log::PNC, __FILE__, __LINE__, Utils::EString(text));
}

}  // namespace

FrameParserListener::FrameParserListener() = default;
FrameParserListener::~FrameParserListener() = default;

void FrameParserListener::onACKReceived() {}
void FrameParserListener::onHello(const HelloCmd&) { unexpected("SPP:: unexpected HELLO command"); }
void FrameParserListener::onWelcome(const WelcomeCmd&) { unexpected("SPP:: unexpected WELCOME command"); }
void FrameParserListener::onRefer(const std::string&) { unexpected("SPP:: unexpected REFER command"); }
void FrameParserListener::onRegister(const std::string&) { unexpected("SPP:: unexpected REGISTER command"); }
void FrameParserListener::onRegistered(const std::string&) { unexpected("SPP:: unexpected REGISTERED command"); }
void FrameParserListener::onReady(const std::string&) { unexpected("SPP:: unexpected READY command"); }
void FrameParserListener::onSubscriptionChanged() { unexpected("SPP:: unexpected SUBSCRIPTION-CHANGED command"); }
void FrameParserListener::onDevice(const DeviceInfo&) { unexpected("SPP:: unexpected DEVICE command"); }
void FrameParserListener::onHistoryLoad(uint64_t, uint32_t) { unexpected("SPP:: unexpected HISTORY-LOAD command"); }
void FrameParserListener::onHistoryItem(const HistoryItem&) { unexpected("SPP:: unexpected HISTORY-ITEM command"); }
void FrameParserListener::onHistoryLoadStatus(uint32_t, uint64_t) {
    unexpected("SPP:: unexpected HISTORY-LOAD-STATUS command");
}
void FrameParserListener::onCHIMarkOld(uint64_t) { unexpected("SPP:: unexpected CHI-MARK-OLD command"); }
void FrameParserListener::onCHIDelete(uint64_t) { unexpected("SPP:: unexpected CHI-DELETE command"); }
void FrameParserListener::onCHIClear(uint64_t) { unexpected("SPP:: unexpected CHI-CLEAR command"); }
void FrameParserListener::onVMailLoad() { unexpected("SPP:: unexpected VMAIL-LOAD command"); }
void FrameParserListener::onVoiceMail(const VoiceMail&) { unexpected("SPP:: unexpected VOICE-MAIL command"); }
void FrameParserListener::onVoiceMailListEnd(uint32_t, uint32_t) { unexpected("SPP:: unexpected VML-END command"); }
void FrameParserListener::onVMMarkOld(const std::string&) { unexpected("SPP:: unexpected VM-MARK-OLD command"); }
void FrameParserListener::onVMDelete(const std::string&) { unexpected("SPP:: unexpected VM-DELETE command"); }
void FrameParserListener::onVMDeleteAll() { unexpected("SPP:: unexpected VM-DELETE-ALL command"); }
void FrameParserListener::onRecLoad() { unexpected("SPP:: unexpected REC-LOAD command"); }
void FrameParserListener::onRecording(const Recording&) { unexpected("SPP:: unexpected RECORDING command"); }
void FrameParserListener::onRecListEnd(uint32_t, uint32_t) { unexpected("SPP:: unexpected REC-LIST-EDN command"); }
void FrameParserListener::onRecDelete(const std::string&) { unexpected("SPP:: unexpected REC-DELETE command"); }
void FrameParserListener::onRecDeleteAll() { unexpected("SPP:: unexpected REC-DELETE-ALL command"); }
void FrameParserListener::onLoadRecentChats() { unexpected("SPP:: unexpected LOAD-RECENT-CHATS command"); }
void FrameParserListener::onLoadChatHistory(const std::string&, uint32_t) {
    unexpected("SPP:: unexpected LOAD-CHAT-HISTORY command");
}
void FrameParserListener::onChat(const std::string&, uint32_t) { unexpected("SPP:: unexpected CHAT command"); }
void FrameParserListener::onChatListEnd(uint32_t, uint32_t) { unexpected("SPP:: unexpected CHAT-LIST-END command"); }
void FrameParserListener::onSMS(const SMSMessage&) { unexpected("SPP:: unexpected SMS command"); }
void FrameParserListener::onChatHistoryEnd(const std::string&, uint32_t, uint32_t) {
    unexpected("SPP:: unexpected CHAT-HISTORY-END command");
}
void FrameParserListener::onSendSMS(const std::string&, const std::string&, const std::string&) {
    unexpected("SPP:: unexpected SEND-SMS command");
}
void FrameParserListener::onMarkSMS(const std::string&, const std::string&) {
    unexpected("SPP:: unexpected MARK-SMS command");
}
void FrameParserListener::onDeleteSMS(const std::string&, const std::string&) {
    unexpected("SPP:: unexpected DELETE-SMS command");
}
void FrameParserListener::onCall(const CallInfo&) { unexpected("SPP:: unexpected CALL command"); }
void FrameParserListener::onStartCall(const StartCall&) { unexpected("SPP:: unexpected START-CALL command"); }
void FrameParserListener::onUpdateCall(const UpdateCallInfo&) { unexpected("SPP:: unexpected UPDATE-CALL command"); }
void FrameParserListener::onAcceptCall(uint64_t, const std::string&, bool) {
    unexpected("SPP:: unexpected ACCEPT-CALL command");
}
void FrameParserListener::onTransferCall(const TransferCall&) { unexpected("SPP:: unexpected TRANSFER-CALL command"); }
void FrameParserListener::onConnectCall(uint64_t, bool) { unexpected("SPP:: unexpected CONNECT-CALL command"); }
void FrameParserListener::onDropCall(uint64_t) { unexpected("SPP:: unexpected DROP-CALL command"); }
void FrameParserListener::onDetachCall(uint64_t, bool) { unexpected("SPP:: unexpected DETACH-CALL command"); }
void FrameParserListener::onNumberLookupRequest(const LookupRequest&) {
    unexpected("SPP:: unexpected NUMBER-LOOKUP (request) command");
}
void FrameParserListener::onNumberLookupResponse(const LookupResponse&) {
    unexpected("SPP:: unexpected NUMBER-LOOKUP (response) command");
}
void FrameParserListener::onBye(const std::string&) { unexpected("SPP:: unexpected BYE command"); }

}  // namespace SPP
