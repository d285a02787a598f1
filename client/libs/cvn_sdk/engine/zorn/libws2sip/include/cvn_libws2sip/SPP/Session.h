#pragma once

#include "cvn_libws2sip/SPP/FrameParserListener.h"
#include "cvn_libws2sip/SPP/Records.h"
#include "cvn_libws2sip/XFL/BaseFrameParser.h"
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"
#include "cvn_libws2sip/XFL/BaseSession.h"

namespace SPP {

// Appends softphone commands to the pending frame; the owner flushes.
class FrameWriter : public XFL::BaseFrameWriter {
public:
    explicit FrameWriter(XFL::BaseSession& session);
    ~FrameWriter() override;

    void writeHello(const HelloCmd& hello);
    void writeDevice(const DeviceInfo& device);
    void writeRegister(const std::string& phone);
    void writeStartCall(const StartCall& call);
    void writeAcceptCall(const AcceptCall& call);
    void writeUpdateCall(const UpdateCallInfo& call);
    void writeTransfer(const TransferCall& transfer);
    void writeHungupCall(uint64_t callId);
    void writeDropCall(const DropCall& call);
    void writeDetachCall(const DropCall& call, bool sessionMode);
    void writeHistoryRequest(uint64_t from, uint32_t limit);
    void writeCHIMarkOld(uint64_t callId);
    void writeCHIDelete(uint64_t callId);
    void writeCHIClear(uint64_t mtime);
    void writeVMailLoad(uint32_t limit);
    void writeVMMarkOld(const std::string& id);
    void writeVMDelete(const std::string& id);
    void writeVMDeleteAll();
    void writeRecLoad(uint32_t limit);
    void writeRecDelete(const std::string& id);
    void writeRecDeleteAll();
    void writeLoadRecentChats(uint32_t limit);
    void writeLoadChatHistory(const std::string& remote, uint32_t limit);
    void writeSendSMS(const std::string& remote, const std::string& text, const std::string& url);
    void writeNumberLookupRequest(const LookupRequest& request);
    // A null reason writes no attribute; an empty one writes an empty attribute.
    void writeBye(const char* reason);

private:
    void open(const char* opening);
};

class FrameParser : public XFL::BaseFrameParser {
public:
    // Reads one sms element and its media children.
    class SMSParser : public XML::Listener {
    public:
        explicit SMSParser(FrameParser& owner) : m_owner(owner) {}
        void onFirstTag(std::string& tag, XML::AttributesStorage& attributes) override;
        XML::Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override;
        bool endTag(std::string& tag) override;

    private:
        FrameParser& m_owner;  // Outlives the sub-parser.
        SMSMessage m_message;
    };

    // The listener outlives the parser.
    FrameParser(XFL::BaseSession& session, FrameParserListener* listener);
    ~FrameParser() override;

    XML::Listener* onL1FrameTag(std::string& tag, XML::AttributesStorage& attributes) override;

    bool peerIsServer() const { return m_peerIsServer; }

private:
    FrameParserListener* m_listener;
    bool m_peerIsServer = false;
};

// One end of the softphone protocol over one connection at a time.
class Session : public XFL::WSSession {
public:
    // The listener is not owned and outlives the session.
    Session(bool clientRole, FrameParserListener* listener);
    ~Session() override;

    void onACKReceived(uint32_t lastFrameId) override;
    FrameWriter& frameWriter() { return static_cast<FrameWriter&>(*writer); }

private:
    FrameParserListener* m_listener;
};

}  // namespace SPP
