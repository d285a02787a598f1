/*
 * Ties one WebSocket connection to its WSChannel: it sends the upgrade request once connected,
 * judges the HTTP answer, and hands the open stream to the channel. The channel's gateway session
 * is remembered only after the channel has accepted the stream, and idle handling uses it to send
 * ACKs.
 */
#include "WS2SIPProtocol.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libws2sip/XFL/BaseSession.h"
#include "cvn_voip/WSChannel.h"

#include <utility>

namespace vz {

WS2SIP::WS2SIP(std::shared_ptr<WSChannel> owner, std::string urlPath, std::string urlHost)
    : XFL::WSProtocol(2048, 1048576), channel(std::move(owner)), path(std::move(urlPath)), host(std::move(urlHost)) {
    LOGF(Log::MA1, "WS2SIP::WS2SIP(%p)", static_cast<void*>(this));
}

WS2SIP::~WS2SIP() { LOGF(Log::MA1, "WS2SIP::~WS2SIP(%p)", static_cast<void*>(this)); }

void WS2SIP::onConnected(ASIO::IOStream* stream) {
    XFL::WSProtocol::onConnected(stream);
    sendHTTPRequest(path, host);
}

void WS2SIP::verifyHTTPResponse(const char* data, unsigned length) {
    try {
        Protocols::WSResponse response;
        response.parseResponse(data, length);
        switch (response.getStatusCode()) {
            case 301:
            case 302:
            case 303:
            case 307:
            case 308:
                // Raised inside the try block, so an empty location ends like any other bad
                // answer: the catch below reports the close and rethrows.
                if (response.location.empty()) Exception::raise("Redirect found, but location is empty");
                if (channel) channel->followRedirect(response.location);
                m_handshakeStopped = true;
                return;
            default:
                response.verify();
        }
    } catch (const Exception& e) {
        LOGF(Log::FLT, "Bad HTTP Response from WS2SIP Server %s", e.what());
        // False means no reconnect, so the channel terminates if this is still its current
        // connection.
        if (channel && m_stream) channel->onWSConnectionClosed(m_stream, false);
        throw;
    }
}

void WS2SIP::onHandShakeCompleted() {
    XFL::WSProtocol::onHandShakeCompleted();
    if (!channel) {
        LOGF(Log::FLT, "WS2SIP::onHandShakeCompleted() - not have assigned channel");
        return;
    }
    // The channel refuses a stream when it is already closing or terminated; `session` then stays
    // unset and onIOIdle() sends no ACK.
    if (m_stream && channel->onWSConnectionReady(m_stream)) session = &channel->gatewaySession();
}

bool WS2SIP::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    // Three write ticks left trigger an ACK, four do not.
    if (writeTicksLeft <= 3 && wsState() == WSOpen && session)
        if (auto* ws = dynamic_cast<XFL::WSSession*>(session)) ws->sendACK();
    return XFL::WSProtocol::onIOIdle(readTicksLeft, writeTicksLeft);
}

void WS2SIP::onClose(ASIO::IOStream* stream) {
    XFL::WSProtocol::onClose(stream);
    // Moving the pointer out empties the member before the callback, while the local keeps the
    // channel alive until the callback returns.
    if (std::shared_ptr<WSChannel> owner = std::move(channel)) owner->onWSConnectionClosed(stream, true);
    channel.reset();
    session = nullptr;
}

}  // namespace vz
