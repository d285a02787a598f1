/*
 * Translates between the gateway's XML elements and typed calls: FrameParser turns incoming
 * elements into FrameParserListener callbacks, and FrameWriter appends outgoing ones to the frame
 * buffer. Elements that keep their data in attributes are reported as soon as they open, while
 * invite, response, message and vqr are reported on closing, once their text is complete. Both
 * directions share the session's version, which the parser sets from hello or welcome and the
 * writer reads to name the response element.
 */
#include "cvn_libws2sip/WS2SIP/Session.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/XML/AttributesStorage.h"
#include "cvn_common/XML/Encode.h"

namespace WS2SIP {

namespace {

// Wire words of the gateway protocol.
const std::string TN_HELLO = "hello", TN_WELCOME = "welcome", TN_INVITE = "invite", TN_RESPONSE = "response",
                  TN_MESSAGE = "message", TN_VQR = "vqr", TN_CHATMSG = "chatmsg", TN_STOPED = "stoped",
                  TN_DTMF = "dtmf", TN_ASN = "asn", TN_VIDEO_CFG = "video-cfg", TN_VIDEO_CMD = "video-cmd",
                  TN_VZPRESENT = "vzpresent", TN_REPLACED = "replaced", TN_REDIRECT = "redirect", TN_WEBMT = "webmt",
                  TN_VIDEO = "video", TN_TEXT = "text", TN_META = "meta";
const std::string AN_VERSION = "version", AN_TO_NUMBER = "toNumber", AN_USER_NAME = "userName",
                  AN_USER_EMAIL = "userEmail", AN_USER_NUMBER = "userNumber", AN_TO = "to", AN_FROM_NAME = "fromName",
                  AN_FROM_NUMBER = "fromNumber", AN_UA = "ua", AN_USER_TOKEN = "userToken", AN_RTP = "rtp",
                  AN_CHAT = "chat", AN_SID = "sid", AN_KEY = "key", AN_RTP_KEY = "rtpKey", AN_SBC_URL = "sbcURL",
                  AN_GW_URL = "gwURL", AN_MY_SBC_URL = "mySBCURL", AN_GW_DIRECT_URL = "gwDirectURL", AN_VQR = "vqr",
                  AN_STUN = "stun", AN_STATUS = "status", AN_FROM_SID = "fromSID", AN_TO_SID = "toSID",
                  AN_REASON = "reason", AN_EVENT = "event", AN_MODE = "mode", AN_STREAMS = "streams",
                  AN_SLOTS = "slots", AN_PAUSED = "paused", AN_URL = "url";
const std::string AV_ON = "on", AV_OFF = "off", AV_RT = "rt";

const char OT_HELLO[] = "<hello", AS_TO_NUMBER[] = " toNumber=\"", AS_USER_NAME[] = " userName=\"",
           AS_USER_EMAIL[] = " userEmail=\"", AS_USER_NUMBER[] = " userNumber=\"", AS_TO[] = " to=\"",
           AS_FROM_NAME[] = " fromName=\"", AS_FROM_NUMBER[] = " fromNumber=\"", AS_USER_TOKEN[] = " userToken=\"",
           AS_CHAT[] = " chat=\"", AS_RTP[] = " rtp=\"", AS_VERSION[] = " version=\"", AS_UA[] = " ua=\"",
           AS_STATUS[] = " status=\"", OT_CHATMSG[] = "<chatmsg", AS_FROM_SID[] = " fromSID=\"",
           AS_TO_SID[] = " toSID=\"", OT_STOPED[] = "<stoped", AS_REASON[] = " reason=\"";

}  // namespace

// ---- FrameParserListener

FrameParserListener::~FrameParserListener() = default;

void FrameParserListener::onRedirect(const std::string& url) {
    LOGF(Log::PNC, "WS2SIP:: Unexpected redirect [%s]", url.c_str());
}

void FrameParserListener::onVZPresenter(bool) {}

void FrameParserListener::onVQR(const std::string&) {}

void FrameParserListener::onVideoCfg(uint32_t version, const std::string& streams, const std::string& slots) {
    LOGF(Log::PNC, "WS2SIP:: Unexpected video-cfg command (version %u, streams [%s], slots [%s])", version,
         streams.c_str(), slots.c_str());
}

void FrameParserListener::onVideoCmd(uint32_t version, const std::string& slots) {
    LOGF(Log::PNC, "WS2SIP:: Unexpected video-cmd command (version %u, slots [%s])", version, slots.c_str());
}

// ---- FrameParser

FrameParser::FrameParser(Session& session, FrameParserListener* listener)
    : BaseFrameParser(session), m_owner(session), m_listener(listener), m_chatParser(*this) {}

XML::Listener* FrameParser::onL1FrameTag(std::string& tag, XML::AttributesStorage& attributes) {
    // Returning null keeps this parser as the listener, so the base class counts the element in
    // m_depth and calls onL1FrameClosed at its end. Clearing first keeps text gathered before this
    // element out of its body.
    if (tag == TN_INVITE || tag == TN_MESSAGE || tag == TN_VQR) {
        clearText();
        return nullptr;
    }
    if (tag == TN_RESPONSE) {
        // The status is kept in a member because onL1FrameClosed, where the response is reported,
        // does not receive the attributes.
        m_status = attributes.getInt(AN_STATUS);
        clearText();
        return nullptr;
    }
    if (tag == TN_CHATMSG) return &m_chatParser;
    if (tag == TN_VIDEO_CFG) {
        uint32_t version = attributes.getUnsigned(AN_VERSION);
        const std::string& streams = attributes.getString(AN_STREAMS);
        const std::string& slots = attributes.getString(AN_SLOTS);
        m_listener->onVideoCfg(version, streams, slots);
        return nullptr;
    }
    if (tag == TN_VIDEO_CMD) {
        uint32_t version = attributes.getUnsigned(AN_VERSION);
        m_listener->onVideoCmd(version, attributes.getString(AN_SLOTS));
        return nullptr;
    }
    if (tag == TN_HELLO) {
        HelloCmd hello;
        hello.version = attributes.getUnsigned(AN_VERSION, kVersion1_0);
        // Above kVersion1_7 the number and the e-mail have their own attributes. Other peers,
        // including those that send no version, use to, fromName and fromNumber; fromNumber then
        // lands in userEmail. This split must match the one in FrameWriter::writeHello.
        if (hello.version > kVersion1_7) {
            hello.to = attributes.getString(AN_TO_NUMBER);
            hello.userName = attributes.getString(AN_USER_NAME, "");
            hello.userEmail = attributes.getString(AN_USER_EMAIL, "");
            hello.userNumber = attributes.getString(AN_USER_NUMBER, "");
        } else {
            hello.to = attributes.getString(AN_TO);
            hello.userName = attributes.getString(AN_FROM_NAME);
            hello.userEmail = attributes.getString(AN_FROM_NUMBER);
        }
        hello.ua = attributes.getString(AN_UA, "");
        hello.userToken = attributes.getString(AN_USER_TOKEN, "");
        // A missing rtp attribute counts as on, which fits the writer: it sends rtp only to turn
        // it off.
        hello.rtp = attributes.getBool(AN_RTP, AV_ON, AV_OFF, true);
        std::string chat = attributes.getString(AN_CHAT, AV_RT);
        // A value other than "on" or "off" ends up as ChatRT, the same as a missing attribute.
        hello.chat = chat == AV_ON ? ChatOn : chat == AV_OFF ? ChatOff : ChatRT;
        // Stored before the callback, so that a response written from within onHello already uses
        // the element name for this peer.
        m_owner.version = hello.version;
        m_listener->onHello(hello);
        return skipOne(tag);
    }
    if (tag == TN_WELCOME) {
        WelcomeCmd welcome;
        welcome.version = attributes.getUnsigned(AN_VERSION, kVersion1_0);
        welcome.sid = attributes.getUnsigned(AN_SID);
        welcome.key = attributes.getUnsigned(AN_KEY);
        // The default is the key read just before, so the two reads must stay in this order. With
        // key="7" and no rtpKey, both become 7.
        welcome.rtpKey = attributes.getUnsigned(AN_RTP_KEY, welcome.key);
        // Either name of this pair selects the pair for both URLs. With only gwURL present, sbcURL
        // becomes empty even if mySBCURL was sent too.
        if (attributes.isPresent(AN_SBC_URL) || attributes.isPresent(AN_GW_URL)) {
            welcome.sbcURL = attributes.getString(AN_SBC_URL, "");
            welcome.gwURL = attributes.getString(AN_GW_URL, "");
        } else {
            welcome.sbcURL = attributes.getString(AN_MY_SBC_URL, "");
            welcome.gwURL = attributes.getString(AN_GW_DIRECT_URL, "");
        }
        welcome.vqr = attributes.getString(AN_VQR, "");
        welcome.stun = attributes.getString(AN_STUN, "");
        m_owner.version = welcome.version;
        m_listener->onWelcome(welcome);
        return skipOne(tag);
    }
    if (tag == TN_STOPED) {
        m_listener->onStoped(attributes.getString(AN_REASON));
        return skipOne(tag);
    }
    if (tag == TN_DTMF) {
        m_listener->onDTMF(attributes.getString(AN_EVENT));
        return skipOne(tag);
    }
    if (tag == TN_ASN) {
        m_listener->onASNMode(attributes.getBool(AN_MODE, AV_ON, AV_OFF));
        return skipOne(tag);
    }
    return panicSkipTag(tag);
}

// Runs when a direct child of the frame closes. The text is still XML-escaped at this point and is
// decoded before the listener sees it; other tags match nothing and are ignored.
void FrameParser::onL1FrameClosed(std::string& tag) {
    if (tag == TN_VQR)
        m_listener->onVQR(XML::strDecode(m_text));
    else if (tag == TN_MESSAGE)
        m_listener->onMessage(XML::strDecode(m_text));
    else if (tag == TN_INVITE)
        m_listener->onInvite(XML::strDecode(m_text));
    else if (tag == TN_RESPONSE)
        m_listener->onResponse(m_status, XML::strDecode(m_text));
}

// Handles elements outside a frame, which carry no frame id and so bypass the ack and duplicate
// check. The asn element is accepted here as well as inside a frame, with the same effect.
XML::Listener* FrameParser::onL0Tag(std::string& tag, XML::AttributesStorage& attributes) {
    if (tag == TN_VZPRESENT) {
        m_listener->onVZPresenter(attributes.getBool(AN_PAUSED, AV_ON, AV_OFF));
    } else if (tag == TN_REPLACED) {
        m_listener->onConnectionReplaced();
    } else if (tag == TN_ASN) {
        m_listener->onASNMode(attributes.getBool(AN_MODE, AV_ON, AV_OFF));
    } else if (tag == TN_REDIRECT) {
        m_listener->onRedirect(attributes.getString(AN_URL));
    } else if (tag == TN_WEBMT || tag == TN_VIDEO) {
        LOGF(Log::DBG, "Ignore incoming tag '%s'", tag.c_str());
    } else {
        return panicSkipTag(tag);
    }
    return skipOne(tag);
}

// One parser object and its m_message serve successive chat messages, so text and meta must be
// emptied here, or the previous content would precede the new one. The depth starts at 1 for the
// open chatmsg itself.
void FrameParser::ChatMsgParser::onFirstTag(std::string&, XML::AttributesStorage& attributes) {
    m_depth = 1;
    m_message.fromSID = attributes.getString(AN_FROM_SID, "");
    m_message.fromName = attributes.getString(AN_FROM_NAME, "");
    m_message.toSID = attributes.getString(AN_TO_SID, "");
    m_message.text.clear();
    m_message.meta.clear();
}

XML::Listener* FrameParser::ChatMsgParser::startTag(std::string& tag, XML::AttributesStorage&) {
    if (m_depth == 1 && (tag == TN_TEXT || tag == TN_META)) {
        m_text.clear();
    } else {
        LOGF(Log::WRN, "Skip tag [%s] in chatmsg (deep: %u)", tag.c_str(), m_depth);
    }
    // The depth also rises for skipped tags, because endTag lowers it for them as well. Otherwise
    // the end of an unknown child would be taken for the end of chatmsg.
    ++m_depth;
    return nullptr;
}

// After the decrement, 1 means a direct child has just closed and 0 means chatmsg itself has. With
// a single text child the depth goes 1, 2, 1, 0: the text is stored on the return to 1 and the
// message is delivered at 0. Repeated text children are joined, since appendDecode adds to the
// string.
bool FrameParser::ChatMsgParser::endTag(std::string& tag) {
    if (m_depth > 0) --m_depth;
    if (m_depth == 1) {
        if (tag == TN_TEXT)
            XML::appendDecode(m_message.text, m_text);
        else if (tag == TN_META)
            XML::appendDecode(m_message.meta, m_text);
    }
    if (m_depth != 0) return false;
    m_owner.m_listener->onChatMessage(m_message);
    return true;
}

// ---- FrameWriter

FrameWriter::FrameWriter(Session& session) : BaseFrameWriter(session), m_owner(session) {}

// A non-empty userNumber selects the attribute names, but the receiving parser selects them by
// version. When a number is set, hello.version goes out unchanged, so it has to be above
// kVersion1_7 for these names to be read.
void FrameWriter::writeHello(const HelloCmd& hello) {
    flushIfFull();
    m_buffer += OT_HELLO;
    uint32_t version;
    if (!hello.userNumber.empty()) {
        appendAttr(AS_TO_NUMBER, hello.to);
        appendAttr(AS_USER_NAME, hello.userName);
        if (!hello.userEmail.empty()) appendAttr(AS_USER_EMAIL, hello.userEmail);
        appendAttr(AS_USER_NUMBER, hello.userNumber);
        version = hello.version;
    } else {
        appendAttr(AS_TO, hello.to);
        appendAttr(AS_FROM_NAME, hello.userName);
        appendAttr(AS_FROM_NUMBER, hello.userEmail);
        // This is the highest version for which the parser reads to, fromName and fromNumber, so
        // hello.version is not used in this branch.
        version = kVersion1_7;
    }
    if (!hello.userToken.empty()) appendAttr(AS_USER_TOKEN, hello.userToken);
    if (hello.chat == ChatOn) appendAttr(AS_CHAT, AV_ON);
    if (hello.chat == ChatOff) appendAttr(AS_CHAT, AV_OFF);
    if (!hello.rtp) appendAttr(AS_RTP, AV_OFF);
    appendAttr(AS_VERSION, version);
    appendAttr(AS_UA, hello.ua);
    m_buffer += " />";
}

// Makes no flush check of its own, because writeChatMessage calls it while chatmsg is open and a
// flush there would split that element across two frames. Callers check before their first append.
void FrameWriter::appendTextElement(const char* name, const std::string& text) {
    m_buffer += '<';
    m_buffer += name;
    m_buffer += '>';
    XML::appendEncode(m_buffer, Utils::EString(text));
    m_buffer += "</";
    m_buffer += name;
    m_buffer += '>';
}

void FrameWriter::writeInvite(const std::string& sdp) {
    flushIfFull();
    appendTextElement("invite", sdp);
}

void FrameWriter::writeResponse(int status, const std::string& sdp) {
    flushIfFull();
    // The name follows the version last taken from hello or welcome; below kVersion1_1 the same
    // status and body go out as reInvite. It is used for both the opening and the closing tag.
    const char* name = m_owner.version < kVersion1_1 ? "reInvite" : "response";
    m_buffer += '<';
    m_buffer += name;
    appendAttr(AS_STATUS, int32_t(status));
    m_buffer += '>';
    XML::appendEncode(m_buffer, Utils::EString(sdp));
    m_buffer += "</";
    m_buffer += name;
    m_buffer += '>';
}

void FrameWriter::writeMessage(const std::string& text) {
    flushIfFull();
    appendTextElement("message", text);
}

void FrameWriter::writeChatMessage(const ChatMessage& message) {
    flushIfFull();
    m_buffer += OT_CHATMSG;
    if (!message.fromSID.empty()) appendAttr(AS_FROM_SID, message.fromSID);
    if (!message.fromName.empty()) appendAttr(AS_FROM_NAME, message.fromName);
    if (!message.toSID.empty()) appendAttr(AS_TO_SID, message.toSID);
    m_buffer += '>';
    if (!message.text.empty()) appendTextElement("text", message.text);
    if (!message.meta.empty()) appendTextElement("meta", message.meta);
    m_buffer += "</chatmsg>";
}

void FrameWriter::writeStop(const std::string& reason) {
    flushIfFull();
    m_buffer += OT_STOPED;
    appendAttr(AS_REASON, reason);
    m_buffer += " />";
}

void FrameWriter::writeVQR(const std::string& text) {
    flushIfFull();
    m_buffer += "<vqr>";
    XML::appendEncodeText(m_buffer, text);
    m_buffer += "</vqr>";
}

// ---- Session

Session::Session(bool clientRole, FrameParserListener* listener) : WSSession(clientRole) {
    // Parser and writer refer back to this session and must not outlive it. The parser calls the
    // listener without a null test, so it must stay valid for as long as frames are parsed.
    parser = std::make_unique<FrameParser>(*this, listener);
    writer = std::make_unique<FrameWriter>(*this);
}

}  // namespace WS2SIP
