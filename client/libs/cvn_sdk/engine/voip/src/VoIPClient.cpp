#include "cvn_voip/VoIPClient.h"

#include "Numbers.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/VoIPSession.h"

#include <vector>

namespace vz {

// The client's bookkeeping; lines, the notice queue and the media table join it with the call machinery.
class VoIPClientImpl {
public:
    explicit VoIPClientImpl(std::shared_ptr<VoIPSession> s)
        : session(std::move(s)), audioEngine(std::make_unique<AudioEngine>(session)) {}

    std::shared_ptr<VoIPSession> session;
    // The voice facade of the current session.
    std::unique_ptr<AudioEngine> audioEngine;
};

namespace {

void addString(std::string& out, const char* key, const std::string& value, bool first = false) {
    if (!first) out.push_back(',');
    out.push_back('"');
    out.append(key);
    out.append("\":\"");
    JSON::appendEscapeString(out, value);
    out.push_back('"');
}

void addUnsigned(std::string& out, const char* key, uint32_t value) {
    out.append(",\"");
    out.append(key);
    out.append("\":");
    out.append(detail::toDecimal(value));
}

std::string readString(const JSON::Object& object, const char* key) {
    const JSON::Value* value = object.value(key);
    return value && value->type() == JSON::ET_STRING ? value->text() : std::string();
}

uint32_t readUnsigned(const JSON::Object& object, const char* key) {
    const JSON::Value* value = object.value(key);
    if (!value || value->type() != JSON::ET_NUMBER) return 0;
    try {
        return detail::parseDecimal<uint32_t>(value->text());
    } catch (const std::exception&) {
        return 0;
    }
}

// Lines at CR or LF, tokens at blanks; enough to find the MUTE-SELF commands of outgoing text.
std::vector<std::vector<std::string>> tokenizeLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines(1);
    std::string token;
    auto endToken = [&] {
        if (!token.empty()) lines.back().push_back(std::move(token));
        token.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            endToken();
            if (!lines.back().empty()) lines.emplace_back();
        } else if (c == ' ' || c == '\t') {
            endToken();
        } else {
            token.push_back(c);
        }
    }
    endToken();
    return lines;
}

}  // namespace

std::string VoIPClient::CallInfo::serialize() const {
    std::string out = "{";
    addString(out, "SbcUrl", SbcUrl, true);
    addString(out, "ToNumber", ToNumber);
    addString(out, "UserName", UserName);
    addString(out, "UserEmail", UserEmail);
    addString(out, "UserNumber", UserNumber);
    addString(out, "UserToken", UserToken);
    addUnsigned(out, "ChatMode", ChatMode);
    addUnsigned(out, "SessionId", SessionId);
    addUnsigned(out, "SessionKey", SessionKey);
    out.push_back('}');
    return out;
}

void VoIPClient::CallInfo::deserialize(const std::string& json) {
    JSON::Object object;
    object.parse(Utils::EString(json));
    SbcUrl = readString(object, "SbcUrl");
    ToNumber = readString(object, "ToNumber");
    UserName = readString(object, "UserName");
    UserEmail = readString(object, "UserEmail");
    UserNumber = readString(object, "UserNumber");
    UserToken = readString(object, "UserToken");
    ChatMode = readUnsigned(object, "ChatMode");
    SessionId = readUnsigned(object, "SessionId");
    SessionKey = readUnsigned(object, "SessionKey");
}

void VoIPClient::ChatMessage::serializeTo(std::string& out) const {
    out.push_back('{');
    addString(out, "from", from, true);
    addString(out, "to", to);
    addString(out, "text", text);
    addString(out, "meta", meta);
    out.push_back('}');
}

void VoIPClient::ChatMessage::deserialize(const std::string& json) {
    JSON::Object object;
    object.parse(Utils::EString(json));
    from = readString(object, "from");
    to = readString(object, "to");
    text = readString(object, "text");
    meta = readString(object, "meta");
}

VoIPClient::VoIPClient() : m_impl(std::make_unique<VoIPClientImpl>(std::make_shared<VoIPSession>())) {
    m_impl->session->setAttr("SESSION_ID", 0u);
    LOGF(Log::EVT, " VoIPClient::VoIPClient - %p", static_cast<void*>(this));
}

VoIPClient::~VoIPClient() {
    m_impl.reset();
    LOGF(Log::EVT, " VoIPClient::~VoIPClient - %p", static_cast<void*>(this));
}

void VoIPClient::onCallMuted(ErrorCode) {}
void VoIPClient::onCallHeld(ErrorCode) {}
void VoIPClient::onDTMFSent(ErrorCode) {}
void VoIPClient::onMessageSent(ErrorCode) {}
void VoIPClient::onChatMessageSent(ErrorCode) {}
void VoIPClient::onRetainedCallStateChanged(State, int) {}
void VoIPClient::onCallMessage(const std::string&) {}
void VoIPClient::onChatMessage(const ChatMessage&) {}
void VoIPClient::onBroadcastStateChanged(MediaType, bool, bool) {}

void VoIPClient::sendMessage(const std::string& text) {
    // Own MUTE-SELF lines are checked before anything leaves; acting on them locally needs the media dispatcher.
    for (const auto& tokens : tokenizeLines(text))
        if (tokens.size() == 4 && tokens[0] == "MUTE-SELF") (void)detail::parseDecimal<uint32_t>(tokens[3]);

    SIPNotice notice(SIPNotice::Message, m_impl->session);
    notice.setAttribute("msg", text);
    SIPEngine::instance()->notify(notice);
}

void VoIPClient::muteCall(bool) {
    // Without a media dispatcher for the session there is nothing to mute.
    m_impl->session->callMuted(EC_Failed);
}

int VoIPClient::nextRTCommandId() { return static_cast<int>(m_impl->session->rtCommandCounter.fetch_add(1) + 1); }

AudioEngine* VoIPClient::audioEngine() const { return m_impl->audioEngine.get(); }

VideoEngine* VoIPClient::videoEngine() const { return nullptr; }

std::shared_ptr<VoIPSession> VoIPClient::session() const { return m_impl->session; }

}  // namespace vz
