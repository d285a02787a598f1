#pragma once

#include "cvn_libws2sip/XFL/WSProtocol.h"

#include <memory>
#include <string>

namespace vz {

class WSChannel;

// The WebSocket of one connection attempt of a signalling channel: sends the upgrade request, follows a
// redirect, and tells the channel when the handshake completed and when the connection closed. Keeps its
// channel alive until the connection closes.
class WS2SIP : public XFL::WSProtocol {
public:
    WS2SIP(std::shared_ptr<WSChannel> channel, std::string path, std::string host);
    ~WS2SIP() override;

    void onConnected(ASIO::IOStream* stream) override;
    void verifyHTTPResponse(const char* data, unsigned length) override;
    void onHandShakeCompleted() override;
    void onClose(ASIO::IOStream* stream) override;
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;

    std::shared_ptr<WSChannel> channel;
    const std::string path;
    const std::string host;
};

}  // namespace vz
