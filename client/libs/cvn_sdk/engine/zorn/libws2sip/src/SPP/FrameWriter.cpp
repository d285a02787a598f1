/*
 * Turns client commands into XML elements appended to the outgoing buffer of BaseFrameWriter. Each
 * write method calls open, adds attributes through appendAttr and ends with closeTag, except the
 * two delete-all methods, whose constant is already a complete element. Appending sends nothing by
 * itself: elements gather in m_buffer until open finds it over the threshold or doFlush runs, so
 * several commands can share one numbered frame.
 */
#include "cvn_libws2sip/SPP/Session.h"

namespace SPP {

namespace {

// The opening tags lack their closing bracket so that attributes can follow; closeTag supplies it.
// Without closeTag the next element would run into this one and the frame would be malformed.
const char OT_HELLO[] = "<hello", OT_DEVICE[] = "<device", OT_REGISTER[] = "<register", OT_START_CALL[] = "<start-call",
           OT_ACCEPT_CALL[] = "<accept-call", OT_UPDATE_CALL[] = "<update-call", OT_TRANSFER_CALL[] = "<transfer-call",
           OT_CONNECT_CALL[] = "<connect-call", OT_DROP_CALL[] = "<drop-call", OT_DETACH_CALL[] = "<detach-call",
           OT_HISTORY_LOAD[] = "<history-load", OT_CHI_MARK_OLD[] = "<chi-mark-old", OT_CHI_DELETE[] = "<chi-delete",
           OT_CHI_CLEAR[] = "<chi-clear", OT_VMAIL_LOAD[] = "<vmail-load", OT_VM_MARK_OLD[] = "<vm-mark-old",
           OT_VM_DELETE[] = "<vm-delete", OT_REC_LOAD[] = "<rec-load", OT_REC_DELETE[] = "<rec-delete",
           OT_LOAD_RECENT_CHATS[] = "<load-recent-chats", OT_LOAD_CHAT_HISTORY[] = "<load-chat-history",
           OT_SEND_SMS[] = "<send-sms", OT_NUMBER_LOOKUP[] = "<number-lookup", OT_BYE[] = "<bye";
// These are whole elements and go to open alone; a closeTag after them would leave a stray "/>" in
// the frame.
const char FT_VM_DELETE_ALL[] = "<vm-delete-all />", FT_REC_DELETE_ALL[] = "<rec-delete-all />";
// Each constant carries the leading space, the equals sign and the opening quote; appendAttr adds
// only the value and the closing quote. AS_ID with 42 gives id="42" after a space.
const char AS_MY_NAME[] = " myName=\"", AS_SUBSCRIPTION_ID[] = " subscriptionId=\"",
           AS_SUBSCRIPTION_TOKEN[] = " subscriptionToken=\"", AS_APP[] = " app=\"", AS_VERSION[] = " version=\"",
           AS_UA[] = " ua=\"", AS_APP_ID[] = " appId=\"", AS_APP_UID[] = " appUID=\"", AS_STD_TOKEN[] = " stdToken=\"",
           AS_VOIP_TOKEN[] = " voipToken=\"", AS_PHONE[] = " phone=\"", AS_TO[] = " to=\"", AS_INTENT[] = " intent=\"",
           AS_DESTINATION[] = " destination=\"", AS_ID[] = " id=\"", AS_MODE[] = " mode=\"",
           AS_CALL_ID[] = " callId=\"", AS_MASTER[] = " master=\"", AS_TO_CALL[] = " toCall=\"",
           AS_TO_NUMBER[] = " toNumber=\"", AS_CONNECTED[] = " connected=\"", AS_FROM[] = " from=\"",
           AS_LIMIT[] = " limit=\"", AS_MTIME[] = " mtime=\"", AS_REMOTE[] = " remote=\"", AS_TEXT[] = " text=\"",
           AS_URL[] = " url=\"", AS_REQUEST[] = " request=\"", AS_STATUS[] = " status=\"", AS_PROFILE[] = " profile=\"",
           AS_PRICE[] = " price=\"", AS_REASON[] = " reason=\"";

}  // namespace

FrameWriter::FrameWriter(XFL::BaseSession& session) : BaseFrameWriter(session) {}

FrameWriter::~FrameWriter() = default;

// The flush check comes before the tag is added, while the buffer still ends on an element
// boundary. Checking later could cut an element in two and put its halves in different frames.
void FrameWriter::open(const char* opening) {
    flushIfFull();
    m_buffer += opening;
}

void FrameWriter::writeHello(const HelloCmd& hello) {
    open(OT_HELLO);
    if (!hello.myName.empty()) appendAttr(AS_MY_NAME, hello.myName);
    if (!hello.subscriptionId.empty()) appendAttr(AS_SUBSCRIPTION_ID, hello.subscriptionId);
    if (!hello.subscriptionToken.empty()) appendAttr(AS_SUBSCRIPTION_TOKEN, hello.subscriptionToken);
    if (!hello.app.empty()) appendAttr(AS_APP, hello.app);
    // The version is written unconditionally, while the text fields around it are dropped when
    // empty.
    appendAttr(AS_VERSION, hello.version);
    if (!hello.ua.empty()) appendAttr(AS_UA, hello.ua);
    closeTag();
}

// Unlike in writeHello, the attributes are written even when empty, so the receiver sees an empty
// value rather than a missing attribute.
void FrameWriter::writeDevice(const DeviceInfo& device) {
    open(OT_DEVICE);
    appendAttr(AS_APP_ID, device.appId);
    appendAttr(AS_APP_UID, device.appUID);
    appendAttr(AS_STD_TOKEN, device.stdToken);
    appendAttr(AS_VOIP_TOKEN, device.voipToken);
    closeTag();
}

void FrameWriter::writeRegister(const std::string& phone) {
    open(OT_REGISTER);
    appendAttr(AS_PHONE, phone);
    closeTag();
}

void FrameWriter::writeStartCall(const StartCall& call) {
    open(OT_START_CALL);
    appendAttr(AS_PHONE, call.phone);
    appendAttr(AS_TO, call.to);
    // An intent other than these two adds no attribute.
    if (call.intent == IntentMeet) appendAttr(AS_INTENT, "meet");
    if (call.intent == IntentCall) appendAttr(AS_INTENT, "call");
    if (!call.destination.empty()) appendAttr(AS_DESTINATION, call.destination);
    closeTag();
}

void FrameWriter::writeAcceptCall(const AcceptCall& call) {
    open(OT_ACCEPT_CALL);
    appendAttr(AS_PHONE, call.phone);
    appendAttr(AS_ID, call.id);
    appendAttr(AS_DESTINATION, call.destination);
    // Other modes are expressed by leaving the attribute out.
    if (call.mode == AcceptModeTTD) appendAttr(AS_MODE, "ttd");
    closeTag();
}

void FrameWriter::writeUpdateCall(const UpdateCallInfo& call) {
    open(OT_UPDATE_CALL);
    appendAttr(AS_CALL_ID, call.callId);
    // -1 stands for no value and is not sent, whereas 0 is written as master="0".
    if (call.master != -1) appendAttr(AS_MASTER, call.master);
    closeTag();
}

void FrameWriter::writeTransfer(const TransferCall& transfer) {
    open(OT_TRANSFER_CALL);
    appendAttr(AS_CALL_ID, transfer.callId);
    // The two targets are tested separately: toCall is skipped at 0, toNumber when empty. The
    // caller therefore decides which of them goes out by what it fills in.
    if (transfer.toCall != 0) appendAttr(AS_TO_CALL, transfer.toCall);
    if (!transfer.toNumber.empty()) appendAttr(AS_TO_NUMBER, transfer.toNumber);
    closeTag();
}

// A hangup is sent as a connect-call element with connected="no", not as a drop-call. The call id
// goes into "id" here, not into "callId" as in the update and transfer commands.
void FrameWriter::writeHungupCall(uint64_t callId) {
    open(OT_CONNECT_CALL);
    appendAttr(AS_ID, callId);
    appendAttr(AS_CONNECTED, "no");
    closeTag();
}

void FrameWriter::writeDropCall(const DropCall& call) {
    open(OT_DROP_CALL);
    appendAttr(AS_PHONE, call.phone);
    appendAttr(AS_ID, call.id);
    closeTag();
}

void FrameWriter::writeDetachCall(const DropCall& call, bool sessionMode) {
    open(OT_DETACH_CALL);
    appendAttr(AS_PHONE, call.phone);
    appendAttr(AS_ID, call.id);
    if (sessionMode) appendAttr(AS_MODE, "session");
    closeTag();
}

void FrameWriter::writeHistoryRequest(uint64_t from, uint32_t limit) {
    open(OT_HISTORY_LOAD);
    appendAttr(AS_FROM, from);
    appendAttr(AS_LIMIT, limit);
    closeTag();
}

void FrameWriter::writeCHIMarkOld(uint64_t callId) {
    open(OT_CHI_MARK_OLD);
    appendAttr(AS_CALL_ID, callId);
    closeTag();
}

void FrameWriter::writeCHIDelete(uint64_t callId) {
    open(OT_CHI_DELETE);
    appendAttr(AS_CALL_ID, callId);
    closeTag();
}

void FrameWriter::writeCHIClear(uint64_t mtime) {
    open(OT_CHI_CLEAR);
    appendAttr(AS_MTIME, mtime);
    closeTag();
}

void FrameWriter::writeVMailLoad(uint32_t limit) {
    open(OT_VMAIL_LOAD);
    appendAttr(AS_LIMIT, limit);
    closeTag();
}

void FrameWriter::writeVMMarkOld(const std::string& id) {
    open(OT_VM_MARK_OLD);
    appendAttr(AS_ID, id);
    closeTag();
}

void FrameWriter::writeVMDelete(const std::string& id) {
    open(OT_VM_DELETE);
    appendAttr(AS_ID, id);
    closeTag();
}

void FrameWriter::writeVMDeleteAll() { open(FT_VM_DELETE_ALL); }

void FrameWriter::writeRecLoad(uint32_t limit) {
    open(OT_REC_LOAD);
    appendAttr(AS_LIMIT, limit);
    closeTag();
}

void FrameWriter::writeRecDelete(const std::string& id) {
    open(OT_REC_DELETE);
    appendAttr(AS_ID, id);
    closeTag();
}

void FrameWriter::writeRecDeleteAll() { open(FT_REC_DELETE_ALL); }

void FrameWriter::writeLoadRecentChats(uint32_t limit) {
    open(OT_LOAD_RECENT_CHATS);
    appendAttr(AS_LIMIT, limit);
    closeTag();
}

void FrameWriter::writeLoadChatHistory(const std::string& remote, uint32_t limit) {
    open(OT_LOAD_CHAT_HISTORY);
    appendAttr(AS_REMOTE, remote);
    appendAttr(AS_LIMIT, limit);
    closeTag();
}

void FrameWriter::writeSendSMS(const std::string& remote, const std::string& text, const std::string& url) {
    open(OT_SEND_SMS);
    appendAttr(AS_REMOTE, remote);
    appendAttr(AS_TEXT, text);
    if (!url.empty()) appendAttr(AS_URL, url);
    closeTag();
}

void FrameWriter::writeNumberLookupRequest(const LookupRequest& request) {
    open(OT_NUMBER_LOOKUP);
    if (!request.id.empty()) appendAttr(AS_ID, request.id);
    appendAttr(AS_REQUEST, request.request);
    if (!request.status.empty()) appendAttr(AS_STATUS, request.status);
    // The two flags are written as "yes" or not at all, so absence means false.
    if (request.profile) appendAttr(AS_PROFILE, "yes");
    if (request.price) appendAttr(AS_PRICE, "yes");
    closeTag();
}

void FrameWriter::writeBye(const char* reason) {
    open(OT_BYE);
    // A null reason omits the attribute, while an empty string still writes reason="".
    if (reason) appendAttr(AS_REASON, reason);
    closeTag();
}

}  // namespace SPP
