#pragma once

#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include <string>

namespace XFL {

class BaseSession;

// The WebSocket transport of a frame session: text messages go to the session's parser. A text message sent in
// fragments is put back together up to its final frame before it is parsed; one larger than maxBufferSize is
// refused like an oversized frame.
class WSProtocol : public Protocols::WEBSocket {
public:
    WSProtocol(uint32_t initialBufferSize, uint32_t maxBufferSize);

    // The peer closed with code 1001 (left or reloaded the page).
    virtual void onAway();

    void onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) override;
    void onEmptyFrame(uint32_t opcode) override;
    void onHandShakeCompleted() override;
    void onClose(ASIO::IOStream* stream) override;

    // Set and cleared by the owner; the session outlives its attachment.
    BaseSession* session = nullptr;

private:
    // True when the frame belongs to a fragmented text message; it is then kept until the final frame.
    bool collectFragment(uint32_t opcode, const uint8_t* data, uint32_t length);
    void onMessage(uint32_t opcode, uint8_t* data, uint32_t length);

    bool m_collecting = false;
    std::string m_message;
};

}  // namespace XFL
