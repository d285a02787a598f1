#pragma once

#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include <string>

namespace vz::MTE::P2B {

class GWRTPChannel;

// The RTP gateway's WebSocket: text frames carry commands, opcodes 3 and 4 carry RTP and RTCP.
class RTPGWProtocol : public Protocols::WEBSocket {
public:
    enum Opcode : uint32_t { OpRTP = 3, OpRTCP = 4 };

    RTPGWProtocol(GWRTPChannel* channel, std::string requestTarget, std::string host);
    ~RTPGWProtocol() override;

    void onConnected(ASIO::IOStream* stream) override;
    void onHandShakeCompleted() override;
    void onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) override;
    void onClose(ASIO::IOStream* stream) override;

    void onCommand(const char* text, uint32_t length);
    void doActivate() { sendText("ACTIVATE"); }
    void doDeactivate() { sendText("DEACTIVATE"); }
    void doShutdown(ASIO::IOStream* stream);

private:
    void sendText(const std::string& text) { sendFrame(true, OpText, text.data(), uint32_t(text.size())); }

    const std::string m_requestTarget;
    const std::string m_host;
    GWRTPChannel* m_channel;
};

}  // namespace vz::MTE::P2B
