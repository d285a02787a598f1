#pragma once

#include "cvn_libws2sip/Protocols/WEBSocket.h"

namespace XFL {

class BaseSession;

// The WebSocket transport of a frame session: text frames go to the session's parser.
class WSProtocol : public Protocols::WEBSocket {
public:
    WSProtocol(uint32_t initialBufferSize, uint32_t maxBufferSize);

    // The peer closed with code 1001 (left or reloaded the page).
    virtual void onAway();

    void onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) override;
    void onHandShakeCompleted() override;
    void onClose(ASIO::IOStream* stream) override;

    // Set and cleared by the owner; the session outlives its attachment.
    BaseSession* session = nullptr;
};

}  // namespace XFL
