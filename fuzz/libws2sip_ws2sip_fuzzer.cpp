// Feeds one received document to the gateway command parser.
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/WS2SIP/Session.h"

#include <cstdint>

namespace {

class Listener : public WS2SIP::FrameParserListener {
public:
    void onHello(const WS2SIP::HelloCmd&) override {}
    void onWelcome(const WS2SIP::WelcomeCmd&) override {}
    void onInvite(const std::string&) override {}
    void onResponse(int, const std::string&) override {}
    void onMessage(const std::string&) override {}
    void onChatMessage(const WS2SIP::ChatMessage&) override {}
    void onStoped(const std::string&) override {}
    void onConnectionReplaced() override {}
    void onDTMF(const std::string&) override {}
    void onASNMode(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Listener listener;
    WS2SIP::Session session(true, &listener);
    try {
        session.parser->parseFrame(reinterpret_cast<const char*>(data), uint32_t(size));
    } catch (const Exception&) {
    }
    // A second document on the same parser must start from a clean state.
    const char again[] = "<frame id=\"0\" ack=\"0\"><dtmf event=\"1\"/></frame>";
    session.parser->parseFrame(again, sizeof(again) - 1);
    return 0;
}
