/*
 * Joins the text frames that WEBSocket delivers into whole messages and passes them to the parser
 * of the attached session. Both frame callbacks go through collectFragment first, and whatever it
 * declines goes on unfragmented. The session pointer decides what happens next: without one, data
 * is at most logged. The finished handshake attaches the stream to the session, and closing
 * detaches it.
 */
#include "cvn_libws2sip/XFL/WSProtocol.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libws2sip/XFL/BaseFrameParser.h"
#include "cvn_libws2sip/XFL/BaseSession.h"

#include <cstring>

namespace XFL {

WSProtocol::WSProtocol(uint32_t initialBufferSize, uint32_t maxBufferSize)
    : WEBSocket(initialBufferSize, maxBufferSize) {}

void WSProtocol::onAway() {}

// Returns true when the frame was consumed here. Text "ab" without m_fin, then a final
// continuation "cd", gives one onMessage call with 4 bytes. Other opcodes return false and leave a
// half-collected message untouched.
bool WSProtocol::collectFragment(uint32_t opcode, const uint8_t* data, uint32_t length) {
    // The socket has refused fragments out of order and messages over maxBufferSize before they get here.
    if (opcode == OpText && !m_fin) {
        m_collecting = true;
        m_message.clear();
        if (length) m_message.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    if (opcode != OpContinuation || !m_collecting) return false;
    if (length) m_message.append(reinterpret_cast<const char*>(data), length);
    if (!m_fin) return true;
    // The state is reset before onMessage runs, so an exception from the parser can't leave old
    // fragments behind for the next message.
    std::string message;
    message.swap(m_message);
    m_collecting = false;
    // An empty message means nothing, as an empty text frame does.
    if (!message.empty()) onMessage(OpText, reinterpret_cast<uint8_t*>(message.data()), uint32_t(message.size()));
    return true;
}

void WSProtocol::onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) {
    if (collectFragment(opcode, data, length)) return;
    onMessage(opcode, data, length);
}

void WSProtocol::onEmptyFrame(uint32_t opcode) {
    if (collectFragment(opcode, nullptr, 0)) return;
    WEBSocket::onEmptyFrame(opcode);
}

void WSProtocol::onMessage(uint32_t opcode, uint8_t* data, uint32_t length) {
    const char* text = reinterpret_cast<const char*>(data);
    if (!session) {
        if (Log::enabled(Log::FLT)) {
            std::string masked = maskForLog(text, length);
            LOGF(Log::FLT,
                 "XFL::WSSession[%p] received frame data, but session not assigned. Type %u (%u bytes) from [%p]:%.*s",
                 static_cast<void*>(session), opcode, length, static_cast<void*>(m_stream), int(masked.size()),
                 masked.data());
        }
        return;
    }
    auto* wsSession = dynamic_cast<WSSession*>(session);
    bool client = wsSession && wsSession->clientRole;
    // The client end logs every message; otherwise acks and texts under 5 bytes are left out.
    // Testing the length first keeps memcmp inside the data.
    if (Log::enabled(Log::IO1) && (client || (length >= 5 && std::memcmp(text, "<ack", 4) != 0))) {
        std::string masked = maskForLog(text, length);
        LOGF(Log::IO1, "XFL::WSSession[%p] on receive frame data %u (%u bytes) from [%p]:%.*s",
             static_cast<void*>(session), opcode, length, static_cast<void*>(m_stream), int(masked.size()),
             masked.data());
    }
    if (opcode == OpText) {
        if (session->parser) session->parser->parseFrame(text, length);
    } else if (opcode == OpClose) {
        // Bytes 03 E9 are 1001, the WebSocket status for an endpoint going away.
        if (length >= 2 && data[0] == 0x03 && data[1] == 0xE9) {
            LOGF(Log::DBG, "XFL::WSSession[%p] user leave or reload the page (con: %p)", static_cast<void*>(session),
                 static_cast<void*>(m_stream));
            onAway();
        } else {
            // The code is big-endian: 03 E8 gives 1000. A close frame without two bytes gives 0.
            unsigned code = length >= 2 ? (unsigned(data[0]) << 8) | data[1] : 0;
            LOGF(Log::DBG, "XFL::WSSession[%p] receive CLOSE frame with code %u (con: %p)", static_cast<void*>(session),
                 code, static_cast<void*>(m_stream));
        }
    } else {
        LOGF(Log::WRN, "XFL::WSSession[%p] ignore frame type %u", static_cast<void*>(session), opcode);
    }
}

void WSProtocol::onHandShakeCompleted() {
    WEBSocket::onHandShakeCompleted();
    if (session && m_stream) session->attachConnection(m_stream);
}

void WSProtocol::onClose(ASIO::IOStream* stream) {
    WEBSocket::onClose(stream);
    if (!session) return;
    // The member is cleared before the session is told, so a repeated onClose returns early.
    BaseSession* owner = session;
    session = nullptr;
    owner->detachConnection(stream);
}

}  // namespace XFL
