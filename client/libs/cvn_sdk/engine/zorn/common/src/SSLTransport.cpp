/*
 * Carries an SSL session between a lower byte stream and the protocol above. Encrypted bytes
 * collect in the raw buffer, onDataReceived feeds them to onNewData, and plaintext goes straight
 * into the memory the reader asked for. SSLTransport handles buffering, closing, end of stream and
 * the certificate verdict; SSLBIOTransport adds an input window read by takeInput and an output
 * path to the lower stream. Buffers sent before the handshake wait in a queue that is flushed
 * before the protocol above hears of the connection.
 */
#include "cvn_common/SSLTransport.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/pointer_cast.hpp>

#include <algorithm>
#include <cstring>

namespace {

// Clears the engine's input window however the receive ends.
struct WindowReset {
    // The window points into the raw buffer, whose contents are shifted or overwritten after the
    // call, so the pointer must not outlive it.
    const uint8_t*& window;
    unsigned& left;
    ~WindowReset() {
        window = nullptr;
        left = 0;
    }
};

}  // namespace

SSLTransport::SSLTransport(boost::asio::io_context& io, const char* name, Protocols::IProtocol* above,
                           const char* expectedPeerName)
    : IOTransport(io, name, above), m_expectedPeerName(expectedPeerName ? expectedPeerName : ""), m_readBuffer(this) {
    m_streamBuffer.doPreAlloc(kInitialRawBufferSize);
}

SSLTransport::~SSLTransport() {
    // Queued buffers belong to the transport, so those that never got past the handshake are
    // destroyed here.
    for (Utils::IBuffer* buffer : m_waitingForHandshake) buffer->destroyBuffer();
}

void SSLTransport::startSSLOn(ASIO::IOStream* stream) {
    stream->setProtocol(this);
    // The posted task holds both streams, since it uses them after this call has returned.
    boost::shared_ptr<ASIO::IOStream> lower = stream->shared_from_this();
    boost::shared_ptr<ASIO::IOStream> self = shared_from_this();
    boost::asio::post(m_io, [lower, self, this] {
        uint32_t state = lower->streamState();
        // The lower stream may have closed before the task got to run.
        if (state != Connected && state != Flushing) return;
        try {
            onConnected(lower.get());
        } catch (const Exception& e) {
            lower->onIOError(4, ASIO::Error(e.what(), -1));
        } catch (...) {
            lower->onIOError(4, ASIO::Error("UNKNOWN", -1));
        }
    });
}

// Refuses the peer by default: unless a derived class supplies a real check, onHandShakeCompleted
// raises.
bool SSLTransport::verifyCerificate() { return false; }

void SSLTransport::shutDownSSL() {}

void SSLTransport::onRequestBufferUpdated() {}

std::string SSLTransport::myCerificateFingerprint() { return ""; }

std::string SSLTransport::peerCerificateFingerprint() { return ""; }

void SSLTransport::onConnected(ASIO::IOStream* lower) {
    IOTransport::onConnected(lower);
    Utils::Buffer& raw = rawBuffer();
    // Drops bytes left from an earlier connection, then offers the whole capacity to the first
    // read.
    raw.resizeMutableBuffer(0);
    lower->setReadMode(ReadSome);
    lower->requestData(raw.mutableBufferData(), raw.capacity());
}

// The lower stream has written size bytes behind those already kept, so the length grows first to
// cover them. With 100 kept, 50 new and 120 consumed, the remaining 30 move to the front and the
// next read lands at offset 30. Returning true hands the lower stream that free space through data
// and size.
bool SSLTransport::onDataReceived(ASIO::IOStream*, void*& data, size_t& size) {
    Utils::Buffer& raw = rawBuffer();
    raw.resizeMutableBuffer(raw.bufferSize() + unsigned(size));
    unsigned offset = 0;
    while (offset < raw.bufferSize()) {
        unsigned rest = raw.bufferSize() - offset;
        unsigned consumed = onNewData(raw.mutableBufferData() + offset, rest);
        if (consumed > rest)
            Exception::raisef("SSLTransport::onDataReceived() - process more bytes then read (%u of %u)", consumed,
                              rest);
        if (consumed == 0) break;
        offset += consumed;
    }
    if (offset == raw.bufferSize()) {
        raw.resizeMutableBuffer(0);
    } else {
        raw.lshift(offset);
        // The buffer is full and its contents cannot be consumed yet, so there is no room to read
        // the rest. Capacity grows by a quarter, for example from 16384 to 20480, up to
        // m_maxRawBufferSize; at that limit the call raises.
        if (raw.bufferSize() == raw.capacity()) {
            if (raw.capacity() >= m_maxRawBufferSize)
                Exception::raisef("SSLTransport[%p]::onDataReceived() - read buffer is full (%u bytes)",
                                  static_cast<void*>(this), raw.capacity());
            LOGF(Log::DBG, "SSLTransport[%p] increase buffer (%u) on 25%% ...", static_cast<void*>(this),
                 raw.capacity());
            raw.doPreAlloc(std::min(raw.capacity() + raw.capacity() / 4, m_maxRawBufferSize));
        }
    }
    // onNewData runs code above this transport that may have closed it or dropped the lower
    // stream.
    if (isClosedOrLowerGone()) return false;
    // Computed after any growth, because doPreAlloc may move the memory.
    data = raw.mutableBufferData() + raw.bufferSize();
    size = raw.capacity() - raw.bufferSize();
    return true;
}

bool SSLTransport::isClosedOrLowerGone() const {
    return m_state == Closed || !m_lowerStream || m_lowerStream->streamState() != Connected;
}

void SSLTransport::requestData(void* dst, unsigned size) {
    // Bytes the reader gave back earlier are served before any new plaintext.
    unsigned returned = requestReturnedData(dst, size);
    if (returned > 0) {
        LOGF(Log::IO2, "%s[%p]::requestData re-read %u returned bytes to %p ...", m_streamName,
             static_cast<void*>(this), returned, dst);
        // The request is already satisfied, so its completion is posted instead of run inside the
        // caller's own requestData.
        if (returned == size || m_readMode == ReadSome) {
            auto self = shared_from_this();
            boost::asio::post(m_io, [self, this, dst, returned] { iosReturnDataReaded(dst, returned); });
            return;
        }
        LOGF(Log::PNC, "SSLTransport::requestData() - untested CASE");
    }
    m_request = static_cast<char*>(dst);
    m_requestSize = size;
    m_requestFilled = 0;
    m_readBuffer.requestData(dst, size);
    // The returned bytes already sit at the front of the request: count them as its first part.
    if (returned > 0) deliverPlaintext(returned);
    onRequestBufferUpdated();
}

void SSLTransport::returnData(const void* data, unsigned size) { IOStream::returnData(data, size); }

// Runs when a read request completes, and sets m_delivered to tell deliverPlaintext so. The old
// request is cleared before the reader is called, because the reader may open a new one through
// requestData during that call. If it returns true instead, data and size describe its next
// buffer.
bool SSLTransport::iosOnDataReceived(void*& data, size_t& size) {
    m_delivered = true;
    m_request = nullptr;
    m_requestSize = m_requestFilled = 0;
    bool more = IOStream::iosOnDataReceived(data, size);
    if (more) {
        m_request = static_cast<char*>(data);
        m_requestSize = unsigned(size);
        m_requestFilled = 0;
    }
    return more;
}

// If onReaded completes the request, iosOnDataReceived has already reset the counters, and adding
// size would spoil those of the next request. If not, the bytes are part of the current one: with
// 400 requested and 100 read, m_requestFilled goes from 0 to 100.
bool SSLTransport::deliverPlaintext(unsigned size) {
    m_delivered = false;
    bool more = m_readBuffer.onReaded(size);
    if (!m_delivered) m_requestFilled += size;
    return more;
}

void SSLTransport::iosReturnDataReaded(void* dst, unsigned size) {
    if (m_state == Closed) {
        LOGF(Log::FLT, "SSLTransport[%p]::iosReturnDataReaded() - transport was closed", static_cast<void*>(this));
        return;
    }
    try {
        void* data = dst;
        size_t length = size;
        // A true result means the reader supplied its next buffer, so that becomes a new request.
        if (iosOnDataReceived(data, length)) requestData(data, unsigned(length));
    } catch (const Exception& e) {
        LOGF(Log::FLT, "SSLTransport[%p]::iosReturnDataReaded() - %s", static_cast<void*>(this), e.what());
        close();
    } catch (...) {
        LOGF(Log::FLT, "SSLTransport[%p]::iosReturnDataReaded() - UNKNOWN", static_cast<void*>(this));
        close();
    }
}

// While the lower stream is open, closing goes through it: shutDownSSL runs first so that what it
// writes is flushed before the lower stream closes. The transport closes itself directly when the
// lower stream is gone or closed.
void SSLTransport::close() {
    if (m_state == Closed) {
        LOGF(Log::DBG, "OpenSSLTransport[%p]::close() - already closed", static_cast<void*>(this));
        return;
    }
    if (m_lowerStream && m_lowerStream->streamState() != Closed) {
        auto lower = m_lowerStream;  // Closing it may release ours.
        shutDownSSL();
        lower->flushAndClose();
        return;
    }
    LOGF(Log::DBG, "OpenSSLTransport[%p]::close() - close now", static_cast<void*>(this));
    IOStream::close();
}

// Recognises the error that onError makes for a missing close notification. The isSystem test is
// needed because a system error could carry the same number.
bool SSLTransport::isTruncation(const ASIO::Error& error) {
    return !error.isSystem() && error.code() == kTruncatedCode;
}

// Other errors, and any error before the handshake is done, pass through unchanged. After the
// handshake, end of file is normal if the peer sent its close notification. Without one it becomes
// kTruncatedCode, so that the protocol above can tell a cut stream from a complete one.
// m_endReported keeps the end from being reported twice.
void SSLTransport::onError(ASIO::IOStream* lower, unsigned op, const ASIO::Error& error) {
    if (m_endReported) return;
    const bool endOfStream = error.isSystem() && error.code() == boost::asio::error::eof;
    if (!endOfStream || !m_handshakeDone) return IOTransport::onError(lower, op, error);
    m_endReported = true;
    if (m_peerCloseNotify) return IOTransport::onError(lower, op, error);
    LOGF(Log::WRN, "SSLTransport[%p] - connection closed without close notification", static_cast<void*>(this));
    IOTransport::onError(lower, op, ASIO::Error("SSL session closed without close notification", kTruncatedCode));
}

void SSLTransport::onPeerCloseNotify() {
    if (m_peerCloseNotify) return;
    m_peerCloseNotify = true;
    // Not from inside the engine's read: the protocol above may close us while it hears of the end.
    auto self = shared_from_this();
    boost::asio::post(m_io, [self, this] { iosEndOfStream(); });
}

void SSLTransport::iosEndOfStream() {
    // The lower stream may have reported its own end, or the transport may have closed, between
    // the post and this run.
    if (m_endReported || m_state == Closed) return;
    m_endReported = true;
    try {
        if (m_protocol)
            m_protocol->onError(this, OpRead,
                                ASIO::Error(boost::asio::error::make_error_code(boost::asio::error::eof)));
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "SSLTransport[%p]::iosEndOfStream() - %s", static_cast<void*>(this), e.what());
    } catch (...) {
        LOGF(Log::FLT, "SSLTransport[%p]::iosEndOfStream() UNKNOWN", static_cast<void*>(this));
    }
    close();
}

void SSLTransport::onHandShakeCompleted(const char* name) {
    LOGF(Log::INF, "SSLTransport[%p] - SSL handshake completed, protocol: %s", static_cast<void*>(this), name);
    // Cleared so that the reason given below comes from this check and not from an earlier one.
    m_verificationFailure.clear();
    if (!verifyCerificate()) {
        const char* reason = m_verificationFailure.empty() ? "unknown reason" : m_verificationFailure.c_str();
        LOGF(Log::FLT, "SSLTransport[%p] - certificate verification failed for [%s]. Reason: %s",
             static_cast<void*>(this), m_expectedPeerName.c_str(), reason);
        // The caller's text may reach a user: no address in it.
        Exception::raisef("SSLTransport - certificate verification failed for [%s]. Reason: %s",
                          m_expectedPeerName.c_str(), reason);
    }
    // Set once the check has passed, so queued data is not sent to a peer that failed it. It must
    // also precede sslOnConnected, because sendBuffer would otherwise put the queued buffers back
    // in the queue.
    m_handshakeDone = true;
    sslOnConnected();
}

void SSLTransport::sslOnConnected() {
    if (m_state == Closed) {
        LOGF(Log::FLT, "SSLTransport[%p]::sslOnConnected() - transport was closed", static_cast<void*>(this));
        return;
    }
    try {
        // Goes before iosOnConnected, so that data queued earlier precedes whatever the protocol
        // above sends on hearing of the connection.
        sendQueuedBuffers();
        iosOnConnected();
    } catch (const Exception& e) {
        LOGF(Log::FLT, "SSLTransport[%p]::sslOnConnected() - %s", static_cast<void*>(this), e.what());
        close();
    } catch (...) {
        LOGF(Log::FLT, "SSLTransport[%p]::sslOnConnected() UNKNOWN", static_cast<void*>(this));
        close();
    }
}

void SSLTransport::queueUntilConnected(Utils::IBuffer* buffer) { m_waitingForHandshake.push_back(buffer); }

void SSLTransport::sendQueuedBuffers() {
    std::vector<Utils::IBuffer*> waiting;
    // Swapped out so that a buffer queued again during the loop does not change the list being
    // walked.
    waiting.swap(m_waitingForHandshake);
    for (size_t i = 0; i < waiting.size(); ++i) {
        try {
            sendBuffer(waiting[i]);
        } catch (...) {
            // sendBuffer took over buffer i even though it threw; the ones after it are still
            // owned here.
            for (size_t j = i + 1; j < waiting.size(); ++j) waiting[j]->destroyBuffer();
            throw;
        }
    }
}

SSLBIOTransport::~SSLBIOTransport() = default;

void SSLBIOTransport::onConnected(ASIO::IOStream* lower) {
    // The count refers to bytes in the raw buffer, which the base call is about to empty.
    m_consumedAhead = 0;
    SSLTransport::onConnected(lower);
    WindowReset reset{m_window, m_windowLeft};
    doHandshake();
}

// Skips bytes that iosDecryptData has already consumed but left in the raw buffer, and includes
// them in the result so that the caller removes them. With size 100, 40 consumed ahead and 25 more
// taken now, 35 are left and 65 is returned.
unsigned SSLBIOTransport::onNewData(void* data, unsigned size) {
    unsigned ahead = std::min(m_consumedAhead, size);
    m_consumedAhead = 0;
    m_window = static_cast<const uint8_t*>(data) + ahead;
    m_windowLeft = size - ahead;
    WindowReset reset{m_window, m_windowLeft};
    if (m_handshakeDone)
        decryptData();
    else
        doHandshake();
    return size - m_windowLeft;
}

void SSLBIOTransport::onRequestBufferUpdated() {
    // Goes on when unconsumed input or pending data is already here. The peer may send nothing
    // more, and without the posted task the new request would wait although its data has arrived.
    if (rawBuffer().bufferSize() <= m_consumedAhead && !isHavePendingData()) return;
    auto self = boost::static_pointer_cast<SSLBIOTransport>(shared_from_this());
    boost::asio::post(m_io, [self] { self->iosDecryptData(); });
}

void SSLBIOTransport::iosDecryptData() {
    if (m_state == Closed) {
        LOGF(Log::FLT, "SSLBIOTransport[%p]::iosDecryptData() - transport was closed", static_cast<void*>(this));
        return;
    }
    // Handshake input is left to onNewData, which passes it to doHandshake.
    if (!m_handshakeDone) return;
    try {
        Utils::Buffer& raw = rawBuffer();
        unsigned start = std::min(m_consumedAhead, raw.bufferSize());
        m_window = raw.bufferData() + start;
        m_windowLeft = raw.bufferSize() - start;
        WindowReset reset{m_window, m_windowLeft};
        decryptData();
        // The consumed bytes stay where they are, because the lower stream may hold a read request
        // that points just behind them and shifting would misplace its data. The next onNewData
        // accounts for them.
        m_consumedAhead = raw.bufferSize() - m_windowLeft;
    } catch (const Exception& e) {
        LOGF(Log::FLT, "SSLBIOTransport[%p]::iosDecryptData() - %s", static_cast<void*>(this), e.what());
        close();
    } catch (...) {
        LOGF(Log::FLT, "SSLBIOTransport[%p]::iosDecryptData() - UNKNOWN", static_cast<void*>(this));
        close();
    }
}

void SSLBIOTransport::decryptData() {
    // Bounded: each pass delivers bytes or consumes input, and both are finite.
    for (int guard = 0; guard < 1000000; ++guard) {
        // Tested on each pass, because deliverPlaintext runs the reader, which may close the
        // transport or leave no request open. Input not yet taken then stays in the raw buffer
        // until the next request.
        if (!m_readBuffer.hasRequest() || m_state == Closed) return;
        if (m_windowLeft == 0 && !isHavePendingData()) return;
        unsigned before = m_windowLeft;
        unsigned count = decryptAndRead(requestFree(), requestFreeSize());
        if (count > 0) {
            if (!deliverPlaintext(count)) return;
            continue;
        }
        // Neither input nor output moved, so another pass would do the same. If input was taken
        // without yielding plaintext, the loop goes on. After a close notification this standstill
        // is expected and is not logged.
        if (m_windowLeft == before) {
            if (m_peerCloseNotify) return;
            LOGF(Log::WRN,
                 "SSLBIOTransport[%p] - decryptAndRead return zero readed bytes, and process zero new data bytes",
                 static_cast<void*>(this));
            return;
        }
    }
}

// Copies at most what the window still holds: a request for 500 with 200 left gives 200, and the
// next one gives 0, meaning no input for now. The advance here is what tells onNewData and
// iosDecryptData how much was consumed.
unsigned SSLBIOTransport::takeInput(void* dst, unsigned size) {
    unsigned count = std::min(size, m_windowLeft);
    if (count == 0) return 0;
    std::memcpy(dst, m_window, count);
    m_window += count;
    m_windowLeft -= count;
    return count;
}

void SSLBIOTransport::writeToLowerStream(const void* data, unsigned size) {
    if (!m_lowerStream) {
        LOGF(Log::PNC, "SSLBIOTransport[%p]::writeFunc - stream is NULL, %u bytes dropped", static_cast<void*>(this),
             size);
        return;
    }
    m_lowerStream->sendRaw(data, size, 0);
}

void SSLBIOTransport::sendBuffer(Utils::IBuffer* buffer) {
    if (!buffer) return;
    // Takes ownership at once, so the buffer is destroyed on each return and throw below, except
    // where release passes it to the queue.
    std::unique_ptr<Utils::IBuffer, InvokeDestroyBuffer> hold(buffer);
    if (buffer->sendFlags() & FileRangeSend)
        Exception::raisef("%s[%p]::sendBuffer() takes no file ranges", m_streamName, static_cast<void*>(this));
    if (m_state == Closed || m_state == Closing) {
        LOGF(Log::WRN, "%s[%p]::sendBuffer() ignore data for connection state %u", m_streamName,
             static_cast<void*>(this), m_state);
        return;
    }
    if (!m_handshakeDone) {
        queueUntilConnected(hold.release());
        return;
    }
    if (!buffer->tailSize()) return sendRaw(buffer->bufferData(), buffer->bufferSize(), buffer->sendFlags());
    // The main part goes without CloseAfterSend, since closing behind it would cut off the tail;
    // the tail then carries the flag.
    sendRaw(buffer->bufferData(), buffer->bufferSize(), buffer->sendFlags() & ~unsigned(CloseAfterSend));
    sendRaw(buffer->tailData(), buffer->tailSize(), buffer->sendFlags());
}

void SSLBIOTransport::sendRaw(const void* data, unsigned size, unsigned flags) {
    // Before the handshake is done, or once closing has begun, nothing is encrypted and the base
    // class deals with the data.
    if (!m_handshakeDone || m_state == Closed || m_state == Closing) return IOStream::sendRaw(data, size, flags);
    encryptAndSend(static_cast<const char*>(data), size);
    if ((flags & CloseAfterSend) == 0 || !m_lowerStream) return;
    // Holds the lower stream through the two calls below, as closing may release m_lowerStream.
    // shutDownSSL goes first, so that its output is flushed along with the data.
    auto lower = m_lowerStream;
    shutDownSSL();
    lower->flushAndClose();
}
