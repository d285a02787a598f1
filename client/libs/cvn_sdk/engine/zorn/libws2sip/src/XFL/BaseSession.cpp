/*
 * Keeps a numbered, acknowledged stream of frames going over connections that may come and go.
 * sendFrame queues each outgoing frame and passes it to the connection if there is one; the frame
 * leaves the queue only when the peer acknowledges its id or the queue is reset. attachConnection
 * sends the queued frames again, and testIncomingFrame on the receiving side drops repeats by
 * comparing ids with lastInId. WSSession adds the WebSocket framing and the stand-alone ack
 * message.
 */
#include "cvn_libws2sip/XFL/BaseSession.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/InCallMask.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libws2sip/XFL/BaseFrameParser.h"
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"
#include "cvn_libws2sip/XFL/WSProtocol.h"

#include <cstdio>
#include <cstring>

namespace XFL {

namespace {

const char* const kMaskedAttributes[] = {"userToken", "subscriptionToken", "stdToken", "voipToken", "authKey",
                                         "hostPin", "key", "rtpKey", "text",
                                         // The hello's called address carries a host's PIN.
                                         "to"};
const char* const kMaskedPrefixes[] = {"inline:", "AKey=", "sec:"};
const char kMask[] = "***";

bool isValueEnd(char c) { return std::strchr(" \t\r\n\"<&|;'", c) != nullptr; }

}  // namespace

// Copies the text and masks the values it recognizes, so that key="12" after a space becomes
// key="***". A matching branch leaves i at the end of the value, and the closing quote or tag is
// then handled by the next round. A value without an end is masked up to the end of the input.
std::string maskForLog(const char* data, uint32_t length) {
    std::string in(data, length);
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        bool done = false;
        // An attribute whose value is secret: ` name="value"`.
        if (in[i] == ' ') {
            for (const char* name : kMaskedAttributes) {
                size_t n = std::strlen(name);
                // The second comparison runs only if the first matched, which keeps its position
                // inside the string; compare throws when it starts past the end. It also demands
                // the full name, so "to" does not match toSID.
                if (in.compare(i + 1, n, name) == 0 && in.compare(i + 1 + n, 2, "=\"") == 0) {
                    size_t valueStart = i + 1 + n + 2;
                    size_t end = in.find('"', valueStart);
                    if (end == std::string::npos) end = in.size();
                    out.append(in, i, valueStart - i);
                    out += kMask;
                    i = end;
                    done = true;
                    break;
                }
            }
        } else if (in.compare(i, 9, "<message>") == 0) {
            // In-call text lines: their own secrets (passwords, PINs, chat text) are masked line by line.
            size_t end = in.find("</message>", i + 9);
            if (end == std::string::npos) end = in.size();
            out += "<message>";
            out += cvn::incall::maskText(std::string_view(in).substr(i + 9, end - i - 9));
            i = end;
            done = true;
        } else if (in.compare(i, 6, "<text>") == 0) {
            size_t end = in.find("</text>", i + 6);
            if (end == std::string::npos) end = in.size();
            out += "<text>";
            out += kMask;
            i = end;
            done = true;
        } else {
            for (const char* prefix : kMaskedPrefixes) {
                size_t n = std::strlen(prefix);
                if (in.compare(i, n, prefix) == 0) {
                    size_t end = i + n;
                    while (end < in.size() && !isValueEnd(in[end])) ++end;
                    out.append(in, i, n);
                    out += kMask;
                    i = end;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += in[i++];
    }
    return out;
}

// ---- OutFrame

void OutFrame::destroyBuffer() {
    // The queue and a connection can hold the same frame, so whichever lets go last deletes it.
    if (--m_refs == 0) delete this;
}

// ---- BaseSession

BaseSession::BaseSession() = default;

BaseSession::~BaseSession() {
    resetConnection();
    resetOutQueue();
}

void BaseSession::attachConnection(ASIO::IOStream* stream) {
    if (!stream) return;
    if (connection) {
        LOGF(Log::DBG, "XFL::BaseSession[%p] replace connection %p with new connection %p", static_cast<void*>(this),
             static_cast<void*>(connection.get()), static_cast<void*>(stream));
        resetConnection();
    } else {
        LOGF(Log::DBG, "XFL::BaseSession[%p] attach connection %p", static_cast<void*>(this),
             static_cast<void*>(stream));
    }
    connection = stream->shared_from_this();
    // Unacknowledged frames are sent again oldest first, so ids arrive in rising order. The added
    // reference is for the connection; the queue keeps its own until the ack.
    for (OutFrame* frame = outHead; frame; frame = frame->next) {
        frame->addRef();
        connection->sendBuffer(frame);
    }
}

void BaseSession::resetConnection() {
    if (!connection) return;
    // The member is emptied before the protocol is notified, so a nested resetConnection returns
    // at once. The local pointer keeps the stream alive until the end of the method.
    boost::shared_ptr<ASIO::IOStream> stream = std::move(connection);
    connection.reset();
    LOGF(Log::DBG, "XFL::BaseSession[%p] detach connection %p", static_cast<void*>(this),
         static_cast<void*>(stream.get()));
    if (Protocols::IProtocol* protocol = stream->protocol()) {
        stream->setProtocol(nullptr);
        if (auto* transport = dynamic_cast<WSProtocol*>(protocol)) transport->session = nullptr;
        protocol->onStreamDetached(stream.get());
        protocol->postDestroyProtocol(stream->ioService());
    }
    stream->flushAndClose();
}

// A null stream detaches whatever is current. A late call for a stream that was already replaced
// must not close its successor, so it is logged, or ignored when nothing is attached.
void BaseSession::detachConnection(ASIO::IOStream* stream) {
    if (stream && stream != connection.get()) {
        if (connection)
            LOGF(
                Log::PNC,
                "XFL::BaseSession[%p]::detachConnection() - try detach connection %p but current connection is %p:\n%s",
                static_cast<void*>(this), static_cast<void*>(stream), static_cast<void*>(connection.get()),
                Utils::getStackTrace().c_str());
        return;
    }
    resetConnection();
}

// Takes over the caller's reference, which becomes the queue's. On a wrong id the frame is
// released before the exception, with its id copied first because the release may delete it.
bool BaseSession::sendFrame(OutFrame* frame) {
    if (lastOutId != frame->frameId) {
        uint32_t id = frame->frameId;
        frame->destroyBuffer();
        Exception::raisef("XFL::BaseSession[%p]::writeFrame() - lastOutId=%u, frame id=%u", static_cast<void*>(this),
                          lastOutId, id);
    }
    queuedBytes += frame->bufferSize();
    ++queuedFrames;
    frame->prev = outTail;
    frame->next = nullptr;
    if (outTail)
        outTail->next = frame;
    else
        outHead = frame;
    outTail = frame;
    if (!connection) return false;
    frame->addRef();
    connection->sendBuffer(frame);
    return true;
}

// The queue must not be empty. The size is read and the links are cleared before destroyBuffer,
// which may delete the frame.
void BaseSession::unlinkOldest() {
    OutFrame* frame = outHead;
    outHead = frame->next;
    if (outHead)
        outHead->prev = nullptr;
    else
        outTail = nullptr;
    queuedBytes -= frame->bufferSize();
    --queuedFrames;
    frame->next = frame->prev = nullptr;
    frame->destroyBuffer();
}

// Acknowledgements are cumulative: with 4, 5 and 6 queued, id 5 releases 4 and 5. A repeated or
// older id releases nothing.
void BaseSession::onACKReceived(uint32_t id) {
    for (uint32_t guard = queuedFrames; outHead && outHead->frameId <= id && guard > 0; --guard) unlinkOldest();
}

bool BaseSession::testIncomingFrame(uint32_t id, uint32_t ack) {
    // The qualified call bypasses the WSSession override, which could answer with an ack of its
    // own. It comes before the duplicate test so that the ack in a repeated frame still counts.
    BaseSession::onACKReceived(ack);
    if (id > lastInId) {
        // A gap is logged but accepted: after 5, frame 8 sets lastInId to 8, and a 6 arriving
        // later is ignored.
        if (id != lastInId + 1)
            LOGF(Log::PNC, "XFL::BaseSession[%p] expected incomming frame %u, received %u", static_cast<void*>(this),
                 lastInId + 1, id);
        lastInId = id;
        return true;
    }
    LOGF(Log::WRN, "XFL::BaseSession[%p] ignore incomming frame %u, last received %u", static_cast<void*>(this), id,
         lastInId);
    return false;
}

void BaseSession::resetOutQueue() {
    for (uint32_t guard = queuedFrames; outHead && guard > 0; --guard) unlinkOldest();
    queuedBytes = 0;
    queuedFrames = 0;
}

// The queue must be emptied along with the counters, because its frames carry the old numbering;
// the next frame sent gets id 1.
void BaseSession::reset() {
    resetConnection();
    resetOutQueue();
    lastOutId = lastInId = 0;
}

// ---- WSSession

WSSession::WSSession(bool clientRole) : clientRole(clientRole) {}

OutFrame* WSSession::createOutFrame(const char* data, uint32_t length, uint32_t id) {
    auto* frame = new OutFrame(Protocols::WEBSocket::frameHeaderSize(length, clientRole) + length, id);
    // Size and content are computed with the same clientRole, since client frames in WebSocket
    // carry a masking key in their header.
    Protocols::WEBSocket::createFrame(*frame, true, Protocols::WEBSocket::OpText, clientRole, data, length);
    return frame;
}

void WSSession::onACKReceived(uint32_t id) {
    BaseSession::onACKReceived(id);
    // Only the server side answers an ack, which keeps client and server from acknowledging each
    // other's acks without end.
    if (clientRole || !connection) return;
    sendACK();
    LOGF(Log::IO2, "XFL::WSSession[%p] do ACK %u <-> %u with connection %p", static_cast<void*>(this), id, lastInId,
         static_cast<void*>(connection.get()));
}

void WSSession::sendACK() {
    if (!connection) return;
    char text[32];
    // With a ten-digit id the text has 26 characters and fits the array. The ack has no frame id
    // and is not queued, so it is not sent again after a reconnect.
    int n = std::snprintf(text, sizeof(text), "<ack lrfId=\"%u\" />", lastInId);
    auto* buffer = new Utils::Buffer(Protocols::WEBSocket::frameHeaderSize(uint32_t(n), clientRole) + uint32_t(n));
    Protocols::WEBSocket::createFrame(*buffer, true, Protocols::WEBSocket::OpText, clientRole, text, uint32_t(n));
    connection->sendBuffer(buffer);
    if (clientRole)
        LOGF(Log::IO2, "XFL::WSSession[%p] sent data to [%p]: %s", static_cast<void*>(this),
             static_cast<void*>(connection.get()), text);
}

// Unlike resetConnection, this leaves the protocol attached to the stream and asks it to close the
// WebSocket. The queue is kept, so unacknowledged frames go out on the next attach.
bool WSSession::doCloseWS() {
    if (!connection) return false;
    boost::shared_ptr<ASIO::IOStream> stream = std::move(connection);
    connection.reset();
    if (auto* transport = dynamic_cast<WSProtocol*>(stream->protocol())) transport->doCloseWS(stream.get());
    stream->flushAndPostClose();
    return true;
}

}  // namespace XFL
