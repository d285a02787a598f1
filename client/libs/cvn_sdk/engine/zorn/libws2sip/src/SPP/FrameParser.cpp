#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/XML/AttributesStorage.h"
#include "cvn_common/XML/SkipTag.h"
#include "cvn_libws2sip/SPP/Session.h"

namespace SPP {

namespace {

using Attrs = XML::AttributesStorage;

const std::string TN_HELLO = "hello", TN_WELCOME = "welcome", TN_REFER = "refer", TN_REGISTER = "register",
                  TN_REGISTERED = "registered", TN_READY = "ready", TN_SUBSCRIPTION_CHANGED = "subscription-changed",
                  TN_DEVICE = "device", TN_HISTORY_LOAD = "history-load", TN_HISTORY_ITEM = "history-item",
                  TN_HISTORY_LOAD_STATUS = "history-load-status", TN_CHI_MARK_OLD = "chi-mark-old",
                  TN_CHI_DELETE = "chi-delete", TN_CHI_CLEAR = "chi-clear", TN_VMAIL_LOAD = "vmail-load",
                  TN_VOICE_MAIL = "voice-mail", TN_VML_END = "vml-end", TN_VM_MARK_OLD = "vm-mark-old",
                  TN_VM_DELETE = "vm-delete", TN_VM_DELETE_ALL = "vm-delete-all", TN_REC_LOAD = "rec-load",
                  TN_RECORDING = "recording", TN_REC_LIST_END = "rec-list-end", TN_REC_DELETE = "rec-delete",
                  TN_REC_DELETE_ALL = "rec-delete-all", TN_LOAD_RECENT_CHATS = "load-recent-chats",
                  TN_LOAD_CHAT_HISTORY = "load-chat-history", TN_CHAT = "chat", TN_CHAT_LIST_END = "chat-list-end",
                  TN_SMS = "sms", TN_CHAT_HISTORY_END = "chat-history-end", TN_SEND_SMS = "send-sms",
                  TN_MARK_SMS = "mark-sms", TN_DELETE_SMS = "delete-sms", TN_CALL = "call",
                  TN_START_CALL = "start-call", TN_UPDATE_CALL = "update-call", TN_ACCEPT_CALL = "accept-call",
                  TN_TRANSFER_CALL = "transfer-call", TN_CONNECT_CALL = "connect-call", TN_DROP_CALL = "drop-call",
                  TN_DETACH_CALL = "detach-call", TN_NUMBER_LOOKUP = "number-lookup", TN_BYE = "bye",
                  TN_MEDIA = "media";
const std::string AV_IN = "in", AV_OUT = "out", AV_RINGING = "ringing", AV_ESTABLISHED = "established",
                  AV_FINISHED = "finished", AV_NEW = "new", AV_STARTED = "started", AV_YES = "yes", AV_NO = "no",
                  AV_SESSION = "session", AV_MEET = "meet", AV_TTD = "ttd";
const std::string kEmpty;

bool flag(const Attrs& a, const char* name) { return a.getBool(name, AV_YES, AV_NO); }
bool flag(const Attrs& a, const char* name, bool def) { return a.getBool(name, AV_YES, AV_NO, def); }
std::string text(const Attrs& a, const char* name) { return a.getString(name, kEmpty); }

CallIntent intentOf(const std::string& word) { return word == AV_MEET ? IntentMeet : IntentCall; }

CallStatus statusOf(const std::string& word) {
    if (word == AV_NEW) return CallStatusNew;
    if (word == AV_STARTED) return CallStatusStarted;
    if (word == AV_RINGING) return CallStatusRinging;
    if (word == AV_ESTABLISHED) return CallStatusEstablished;
    if (word == AV_FINISHED) return CallStatusFinished;
    return CallStatusUnknown;
}

}  // namespace

Direction str2dir(const std::string& word) {
    if (word == AV_IN) return DirIn;
    if (word == AV_OUT) return DirOut;
    return DirUnknown;
}

namespace {

// The records the commands carry, each read in the order its attributes are asked for.

HelloCmd readHello(const Attrs& a) {
    HelloCmd c;
    c.myName = text(a, "myName");
    c.version = a.getUnsigned("version", 0);
    c.subscriptionId = text(a, "subscriptionId");
    c.subscriptionToken = text(a, "subscriptionToken");
    c.app = text(a, "app");
    c.ua = text(a, "ua");
    return c;
}

WelcomeCmd readWelcome(const Attrs& a) {
    WelcomeCmd c;
    c.version = a.getUnsigned("version");
    c.sid = a.getString("sid");
    c.key = a.getString("key");
    c.myURL = text(a, "myURL");
    c.sbc = a.getString("sbc");
    c.confDID = a.getString("confDID");
    c.ioTimeout = a.getUnsigned("ioTimeout");
    c.sessionWaitTime = a.getUnsigned("sessionWaitTime");
    return c;
}

DeviceInfo readDevice(const Attrs& a) {
    DeviceInfo c;
    c.appId = a.getString("appId");
    c.appUID = a.getString("appUID");
    c.stdToken = text(a, "stdToken");
    c.voipToken = text(a, "voipToken");
    return c;
}

HistoryItem readHistoryItem(const Attrs& a) {
    HistoryItem c;
    c.id = a.getU64("id");
    c.mtime = a.getU64("mtime");
    c.isNew = flag(a, "new", false);
    c.local = a.getString("local");
    c.remote = a.getString("remote");
    c.remoteName = text(a, "remoteName");
    c.dir = str2dir(text(a, "dir"));
    c.status = a.getInt("status");
    c.destination = a.getString("destination");
    c.startTime = a.getUnsigned("startTime");
    c.answerMS = a.getInt("answerMS");
    c.stopMS = a.getInt("stopMS");
    return c;
}

VoiceMail readVoiceMail(const Attrs& a) {
    VoiceMail c;
    c.id = a.getString("id");
    c.isNew = flag(a, "new", false);
    c.callTime = a.getUnsigned("callTime");
    c.duration = a.getUnsigned("duration");
    c.url = a.getString("url");
    c.callId = a.getU64("callId");
    c.caller = a.getString("caller");
    c.callerName = a.getString("callerName");
    c.transcriptStatus = a.getString("transcriptStatus");
    c.transcriptURL = text(a, "transcriptURL");
    return c;
}

Recording readRecording(const Attrs& a) {
    Recording c;
    c.id = a.getString("id");
    c.url = a.getString("url");
    c.callId = a.getU64("callId");
    c.remote = a.getString("remote");
    c.remoteName = a.getString("remoteName");
    c.startTime = a.getUnsigned("startTime");
    c.duration = a.getUnsigned("duration");
    return c;
}

CallInfo readCall(const Attrs& a) {
    CallInfo c;
    c.id = a.getU64("id");
    c.dir = str2dir(text(a, "dir"));
    c.status = statusOf(a.getString("status"));
    c.intent = intentOf(text(a, "intent"));
    c.master = flag(a, "master", false);
    c.local = text(a, "local");
    c.localUID = a.getU64("localUID", 0);
    c.remote = text(a, "remote");
    c.remoteName = text(a, "remoteName");
    c.remoteProfile = text(a, "remoteProfile");
    c.authKey = text(a, "authKey");
    c.destination = text(a, "destination");
    c.hostPin = text(a, "hostPin");
    c.sbc = text(a, "sbc");
    c.reason = text(a, "reason");
    return c;
}

StartCall readStartCall(const Attrs& a) {
    StartCall c;
    c.phone = text(a, "phone");
    c.to = a.getString("to");
    c.destination = text(a, "destination");
    c.intent = intentOf(text(a, "intent"));
    return c;
}

UpdateCallInfo readUpdateCall(const Attrs& a) {
    UpdateCallInfo c;
    c.callId = a.getU64("callId");
    c.master = a.getInt("master", -1);
    return c;
}

TransferCall readTransferCall(const Attrs& a) {
    TransferCall c;
    c.callId = a.getU64("callId");
    c.toCall = a.getU64("toCall", 0);
    c.toNumber = text(a, "toNumber");
    return c;
}

LookupRequest readLookupRequest(const Attrs& a) {
    LookupRequest c;
    c.id = text(a, "id");
    c.request = a.getString("request");
    c.status = text(a, "status");
    c.profile = flag(a, "profile", false);
    c.price = flag(a, "price", false);
    return c;
}

// A price that is not a JSON object is logged and left empty; the rest of the answer stands.
LookupResponse readLookupResponse(const Attrs& a) {
    LookupResponse c;
    c.id = text(a, "id");
    c.request = a.getString("request");
    c.response = text(a, "response");
    c.inCountry = text(a, "inCountry");
    c.name = text(a, "name");
    c.profile = text(a, "profile");
    c.status = text(a, "status");
    std::string price = text(a, "price");
    if (!price.empty()) {
        JSON::Object json;
        try {
            if (!json.parse(price)) Exception::raise("not a JSON object");
            c.callPrice = json.string("call_price", kEmpty);
            c.smsPrice = json.string("sms_price", kEmpty);
        } catch (const std::exception& e) {
            LOGF(Log::PNC, "Fail parse price JSON [%s]: %s", price.c_str(), e.what());
        }
    }
    return c;
}

// Each group of commands: false when the tag is none of its own.

// The session's hello and welcome (which tell whether the peer is the server), registration and the end.
bool sessionTag(FrameParserListener& l, const std::string& tag, const Attrs& a, bool& peerIsServer) {
    if (tag == TN_HELLO) {
        peerIsServer = false;
        l.onHello(readHello(a));
    } else if (tag == TN_WELCOME) {
        peerIsServer = true;
        l.onWelcome(readWelcome(a));
    } else if (tag == TN_REFER) {
        l.onRefer(text(a, "url"));
    } else if (tag == TN_REGISTER) {
        l.onRegister(a.getString("phone"));
    } else if (tag == TN_REGISTERED) {
        l.onRegistered(a.getString("phone"));
    } else if (tag == TN_READY) {
        l.onReady(a.getString("phone"));
    } else if (tag == TN_SUBSCRIPTION_CHANGED) {
        l.onSubscriptionChanged();
    } else if (tag == TN_DEVICE) {
        l.onDevice(readDevice(a));
    } else if (tag == TN_BYE) {
        l.onBye(text(a, "reason"));
    } else {
        return false;
    }
    return true;
}

bool historyTag(FrameParserListener& l, const std::string& tag, const Attrs& a) {
    if (tag == TN_HISTORY_LOAD) {
        uint64_t from = a.getU64("from", 0);
        l.onHistoryLoad(from, a.getUnsigned("limit", 50));
    } else if (tag == TN_HISTORY_ITEM) {
        l.onHistoryItem(readHistoryItem(a));
    } else if (tag == TN_HISTORY_LOAD_STATUS) {
        uint32_t count = a.getUnsigned("count");
        l.onHistoryLoadStatus(count, a.getU64("lastMTime"));
    } else if (tag == TN_CHI_MARK_OLD) {
        l.onCHIMarkOld(a.getU64("callId"));
    } else if (tag == TN_CHI_DELETE) {
        l.onCHIDelete(a.getU64("callId"));
    } else if (tag == TN_CHI_CLEAR) {
        l.onCHIClear(a.getU64("mtime"));
    } else {
        return false;
    }
    return true;
}

bool voiceMailTag(FrameParserListener& l, const std::string& tag, const Attrs& a) {
    if (tag == TN_VMAIL_LOAD) {
        l.onVMailLoad();
    } else if (tag == TN_VOICE_MAIL) {
        l.onVoiceMail(readVoiceMail(a));
    } else if (tag == TN_VML_END) {
        uint32_t count = a.getUnsigned("count");
        l.onVoiceMailListEnd(count, a.getUnsigned("mtime"));
    } else if (tag == TN_VM_MARK_OLD) {
        l.onVMMarkOld(a.getString("id"));
    } else if (tag == TN_VM_DELETE) {
        l.onVMDelete(a.getString("id"));
    } else if (tag == TN_VM_DELETE_ALL) {
        l.onVMDeleteAll();
    } else {
        return false;
    }
    return true;
}

bool recordingTag(FrameParserListener& l, const std::string& tag, const Attrs& a) {
    if (tag == TN_REC_LOAD) {
        l.onRecLoad();
    } else if (tag == TN_RECORDING) {
        l.onRecording(readRecording(a));
    } else if (tag == TN_REC_LIST_END) {
        uint32_t count = a.getUnsigned("count");
        l.onRecListEnd(count, a.getUnsigned("mtime"));
    } else if (tag == TN_REC_DELETE) {
        l.onRecDelete(a.getString("id"));
    } else if (tag == TN_REC_DELETE_ALL) {
        l.onRecDeleteAll();
    } else {
        return false;
    }
    return true;
}

// The text-message chats; a message itself ("sms") has a parser of its own.
bool chatTag(FrameParserListener& l, const std::string& tag, const Attrs& a) {
    if (tag == TN_LOAD_RECENT_CHATS) {
        l.onLoadRecentChats();
    } else if (tag == TN_LOAD_CHAT_HISTORY) {
        const std::string& remote = a.getString("remote");
        l.onLoadChatHistory(remote, a.getUnsigned("limit", 50));
    } else if (tag == TN_CHAT) {
        const std::string& remote = a.getString("remote");
        l.onChat(remote, a.getUnsigned("lastTime"));
    } else if (tag == TN_CHAT_LIST_END) {
        uint32_t count = a.getUnsigned("count");
        l.onChatListEnd(count, a.getUnsigned("lastTime"));
    } else if (tag == TN_CHAT_HISTORY_END) {
        const std::string& remote = a.getString("remote");
        uint32_t count = a.getUnsigned("count");
        l.onChatHistoryEnd(remote, count, a.getUnsigned("lastTime"));
    } else if (tag == TN_SEND_SMS) {
        const std::string& remote = a.getString("remote");
        std::string body = text(a, "text");
        l.onSendSMS(remote, body, text(a, "url"));
    } else if (tag == TN_MARK_SMS) {
        const std::string& id = a.getString("id");
        l.onMarkSMS(id, a.getString("remote"));
    } else if (tag == TN_DELETE_SMS) {
        std::string id = text(a, "id");
        l.onDeleteSMS(id, text(a, "phone"));
    } else {
        return false;
    }
    return true;
}

// The calls and the number lookups: a lookup from a client is a request, one from the server its answer.
bool callTag(FrameParserListener& l, const std::string& tag, const Attrs& a, bool peerIsServer) {
    if (tag == TN_CALL) {
        l.onCall(readCall(a));
    } else if (tag == TN_START_CALL) {
        l.onStartCall(readStartCall(a));
    } else if (tag == TN_UPDATE_CALL) {
        l.onUpdateCall(readUpdateCall(a));
    } else if (tag == TN_ACCEPT_CALL) {
        bool ttd = text(a, "mode") == AV_TTD;
        uint64_t id = a.getU64("id");
        l.onAcceptCall(id, a.getString("destination"), ttd);
    } else if (tag == TN_TRANSFER_CALL) {
        l.onTransferCall(readTransferCall(a));
    } else if (tag == TN_CONNECT_CALL) {
        uint64_t id = a.getU64("id");
        l.onConnectCall(id, flag(a, "connected"));
    } else if (tag == TN_DROP_CALL) {
        l.onDropCall(a.getU64("id"));
    } else if (tag == TN_DETACH_CALL) {
        uint64_t id = a.getU64("id");
        l.onDetachCall(id, text(a, "mode") == AV_SESSION);
    } else if (tag == TN_NUMBER_LOOKUP && !peerIsServer) {
        l.onNumberLookupRequest(readLookupRequest(a));
    } else if (tag == TN_NUMBER_LOOKUP) {
        l.onNumberLookupResponse(readLookupResponse(a));
    } else {
        return false;
    }
    return true;
}

}  // namespace

FrameParser::FrameParser(XFL::BaseSession& session, FrameParserListener* listener)
    : BaseFrameParser(session), m_listener(listener) {}

FrameParser::~FrameParser() = default;

XML::Listener* FrameParser::onL1FrameTag(std::string& tag, XML::AttributesStorage& a) {
    if (tag == TN_SMS) return new SMSParser(*this);
    FrameParserListener& l = *m_listener;
    const bool known = sessionTag(l, tag, a, m_peerIsServer) || historyTag(l, tag, a) || voiceMailTag(l, tag, a) ||
                       recordingTag(l, tag, a) || chatTag(l, tag, a) || callTag(l, tag, a, m_peerIsServer);
    return known ? skipOne(tag) : panicSkipTag(tag);
}

void FrameParser::SMSParser::onFirstTag(std::string&, XML::AttributesStorage& a) {
    m_message.id = a.getString("id");
    m_message.local = a.getString("local");
    m_message.remote = a.getString("remote");
    if (a.isPresent("dir")) m_message.dir = a.getString("dir") == AV_IN ? DirIn : DirOut;
    m_message.status = a.getInt("status");
    m_message.startTime = a.getUnsigned("startTime");
    m_message.stopTime = a.getUnsigned("stopTime");
    m_message.text = a.getString("text");
    m_message.reason = text(a, "reason");
    m_message.live = flag(a, "live", false);
    m_message.isNew = flag(a, "new", false);
}

XML::Listener* FrameParser::SMSParser::startTag(std::string& tag, XML::AttributesStorage& a) {
    if (tag == TN_MEDIA) {
        std::string url = text(a, "url");
        if (url.empty())
            LOGF(Log::PNC, "Found media for SMS with empty URL");
        else
            m_message.media.push_back(std::move(url));
        return m_owner.skipOne(tag);
    }
    LOGF(Log::WRN, "Skip tag '%s' in SMS message", tag.c_str());
    return new XML::SkipTag(tag);
}

bool FrameParser::SMSParser::endTag(std::string&) {
    m_owner.m_listener->onSMS(m_message);
    return true;
}

// ---- Session

Session::Session(bool clientRole, FrameParserListener* listener) : WSSession(clientRole), m_listener(listener) {
    parser = std::make_unique<FrameParser>(*this, listener);
    writer = std::make_unique<FrameWriter>(*this);
}

Session::~Session() = default;

void Session::onACKReceived(uint32_t lastFrameId) {
    WSSession::onACKReceived(lastFrameId);
    if (clientRole && parser && m_listener) m_listener->onACKReceived();
}

}  // namespace SPP
