#pragma once

#include "cvn_libws2sip/WS2SIP/Commands.h"
#include "cvn_libws2sip/XFL/BaseFrameParser.h"
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"
#include "cvn_libws2sip/XFL/BaseSession.h"

namespace WS2SIP {

class Session;

class FrameParser : public XFL::BaseFrameParser {
public:
    // Reads one chatmsg element with its text and meta children.
    class ChatMsgParser : public XML::Listener {
    public:
        explicit ChatMsgParser(FrameParser& owner) : m_owner(owner) {}
        void onFirstTag(std::string& tag, XML::AttributesStorage& attributes) override;
        XML::Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override;
        bool endTag(std::string& tag) override;
        void destroyXMLListener() override {}

    private:
        FrameParser& m_owner;  // Owns this sub-parser.
        uint32_t m_depth = 0;
        ChatMessage m_message;
    };

    // The listener outlives the parser.
    FrameParser(Session& session, FrameParserListener* listener);

    XML::Listener* onL0Tag(std::string& tag, XML::AttributesStorage& attributes) override;
    XML::Listener* onL1FrameTag(std::string& tag, XML::AttributesStorage& attributes) override;
    void onL1FrameClosed(std::string& tag) override;

private:
    Session& m_owner;
    FrameParserListener* m_listener;
    int m_status = 0;
    ChatMsgParser m_chatParser;
};

// Appends gateway commands to the pending frame; the owner flushes.
class FrameWriter : public XFL::BaseFrameWriter {
public:
    explicit FrameWriter(Session& session);
    void writeHello(const HelloCmd& hello);
    void writeInvite(const std::string& sdp);
    // "reInvite" to a peer below 1.1 (and before any hello or welcome).
    void writeResponse(int status, const std::string& sdp);
    void writeMessage(const std::string& text);
    void writeChatMessage(const ChatMessage& message);
    void writeStop(const std::string& reason);
    void writeVQR(const std::string& text);

private:
    void appendTextElement(const char* name, const std::string& text);
    Session& m_owner;
};

class Session : public XFL::WSSession {
public:
    Session(bool clientRole, FrameParserListener* listener);
    FrameWriter& frameWriter() { return static_cast<FrameWriter&>(*writer); }

    // The peer's version from its hello or welcome; 0 before either.
    uint32_t version = 0;
};

}  // namespace WS2SIP
