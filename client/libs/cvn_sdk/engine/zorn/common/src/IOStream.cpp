#include "cvn_common/ASIO/IOStream.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/FileRange.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/StrUtils.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/weak_ptr.hpp>

#include <cstring>

namespace ASIO {
namespace {

std::atomic<uint64_t> l_maxStreamId{0};

}  // namespace

// ---- IOStream

IOStream::IOStream(const char* name, Protocols::IProtocol* protocol)
    : m_streamId(++l_maxStreamId), m_streamName(name ? name : ""), m_protocol(protocol) {
    LOGF(Log::MA1, "%s[%p:%llu]::IOStream()", m_streamName, static_cast<void*>(this),
         static_cast<unsigned long long>(m_streamId));
}

IOStream::~IOStream() {
    LOGF(Log::MA1, "%s[%p:%llu]::~IOStream()", m_streamName, static_cast<void*>(this),
         static_cast<unsigned long long>(m_streamId));
    if (Protocols::IProtocol* protocol = std::exchange(m_protocol, nullptr)) protocol->destroyProtocol(this);
}

void IOStream::iosOnConnected() {
    if (m_state > Connecting) {
        LOGF(Log::FLT, "%s[%p] Ignore onConnected in state %u", m_streamName, static_cast<void*>(this), m_state);
        return;
    }
    m_state = Connected;
    if (m_protocol) m_protocol->onConnected(this);
}

bool IOStream::iosOnDataReceived(void*& data, size_t& size) {
    if (m_state == Connected) return m_protocol ? m_protocol->onDataReceived(this, data, size) : false;
    if (m_state == Flushing)
        LOGF(Log::WRN, "%s[%p] Ignore data on flushing state", m_streamName, static_cast<void*>(this));
    else
        LOGF(Log::PNC, "%s[%p] Ignore data on state %u", m_streamName, static_cast<void*>(this), m_state);
    return false;
}

void IOStream::iosOnAllBuffersWriten() {
    if (m_state == Connected) {
        if (m_protocol) m_protocol->onAllBuffersWriten(this);
    } else if (m_state == Flushing) {
        close();
    } else {
        LOGF(Log::PNC, "%s[%p]::onAllBuffersWriten connection state is %u", m_streamName, static_cast<void*>(this),
             m_state);
    }
}

bool IOStream::iosOnIOIdle(int readTicksLeft, int writeTicksLeft) {
    return m_protocol ? m_protocol->onIOIdle(readTicksLeft, writeTicksLeft) : false;
}

void IOStream::iosOnClose() {
    LOGF(Log::EVT, "%s[%p] closed", m_streamName, static_cast<void*>(this));
    if (m_protocol) m_protocol->onClose(this);
}

const char* IOStream::op2name(unsigned op) {
    if (op == OpRead) return "READ";
    if (op == OpWrite) return "WRITE";
    if (m_protocol)
        if (const char* name = m_protocol->op2name(op)) return name;
    return "UNKNOWN";
}

IOStream* IOStream::llIOStream() { return this; }

IOStream* IOStream::hlIOStream() { return m_protocol ? m_protocol->getHLIOStream(this) : this; }

void IOStream::returnData(const void* data, unsigned size) {
    if (size == 0) return;
    if (!m_returnedData) {
        m_returnedData = std::make_unique<Utils::Buffer>(size, data);
        m_returnedReadPos = 0;
    } else {
        m_returnedData->append(data, size);
    }
}

unsigned IOStream::requestReturnedData(void* dst, unsigned size) {
    if (!m_returnedData) return 0;
    unsigned available = m_returnedData->bufferSize() - m_returnedReadPos;
    unsigned count = std::min(available, size);
    std::memcpy(dst, m_returnedData->bufferData() + m_returnedReadPos, count);
    m_returnedReadPos += count;
    if (m_returnedReadPos >= m_returnedData->bufferSize()) {
        m_returnedData.reset();
        m_returnedReadPos = 0;
    }
    return count;
}

Utils::IMutableBuffer* IOStream::newPrivateOutBuffer(unsigned size, unsigned flags) {
    return new Utils::Buffer(size, nullptr, flags);
}

void IOStream::sendRaw(const void* data, unsigned size, unsigned flags) {
    Utils::IMutableBuffer* buffer = newPrivateOutBuffer(size, flags);
    if (size) std::memcpy(buffer->mutableBufferData(), data, size);
    sendBuffer(buffer);
}

void IOStream::reportError(unsigned op, const Error& error, const char* label, const char* context) {
    try {
        if (m_protocol)
            m_protocol->onError(this, op, error);
        else
            error.writeToLog(label, op2name(op));
    } catch (const boost::exception& e) {
        LOGF(Log::FLT, "Boost exception in %s handler: %s", context, boost::diagnostic_information(e).c_str());
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Exception in %s handler: %s", context, e.what());
    } catch (...) {
        LOGF(Log::FLT, "Exception in %s handler: UNKNOWN", context);
    }
    close();
}

void IOStream::onErrorInProtocol(unsigned op, const Error& error) {
    reportError(op, error, m_streamName, "Protocol error");
}

void IOStream::onIOError(unsigned op, const Error& error) {
    std::string label;
    Utils::strcatf(label, "%s[%p]", m_streamName, static_cast<void*>(this));
    reportError(op, error, label.c_str(), "IO Error");
}

void IOStream::close() {
    if (m_state == Closed) return;
    m_state = Closed;
    iosOnClose();
}

void IOStream::closeAfterPeer(uint32_t) { close(); }

void IOStream::flushAndClose() {
    if (isSendQueueEmpty()) {
        close();
    } else if (m_state == Connected) {
        m_state = Flushing;
    } else {
        LOGF(Log::DBG, "%s[%p]::flushAndClose connection state is %u", m_streamName, static_cast<void*>(this), m_state);
    }
}

void IOStream::flushAndPostClose() {
    if (isSendQueueEmpty()) {
        postClose(true);
    } else if (m_state == Connected) {
        m_state = Flushing;
    } else {
        LOGF(Log::DBG, "%s[%p]::flushAndPostClose connection state is %u", m_streamName, static_cast<void*>(this),
             m_state);
    }
}

void IOStream::postClose(bool setClosing) {
    if (m_state == Closed) {
        LOGF(Log::DBG, "%s[%p]::postClose() ignored, connection state is %u", m_streamName, static_cast<void*>(this),
             m_state);
        return;
    }
    if (setClosing) m_state = Closing;
    boost::asio::post(ioService(), [self = shared_from_this()] { self->close(); });
}

// ---- OutputQueue

OutputQueue::OutputQueue() = default;

OutputQueue::~OutputQueue() {
    for (Utils::IBuffer* buffer : m_xSendQueue) buffer->destroyBuffer();
}

void OutputQueue::push(Utils::IBuffer* buffer) {
    m_xSendQueue.push_back(buffer);
    ++m_buffersCount;
    m_bytesCount += buffer->bufferSize() + buffer->tailSize();
}

uint32_t OutputQueue::buildSendingBuffers() {
    if (!m_sending.empty())
        LOGF(Log::PNC, "OutputQueue::pumpQueue() sending buffer is not empty! Size = %u", unsigned(m_sending.size()));
    uint32_t flags = 0;
    const Utils::FileRange* range = nullptr;  // The last range of a batch of ranges.
    for (const Utils::IBuffer* buffer : m_xSendQueue) {
        if (buffer->sendFlags() & IOStream::FileRangeSend) {
            const auto* next = static_cast<const Utils::FileRange*>(buffer);
            if (!m_sending.empty() && !(range && range->continuedBy(*next))) break;
            range = next;
        } else if (range) {
            break;
        }
        m_sending.emplace_back(buffer->bufferData(), buffer->bufferSize());
        if (buffer->tailSize()) m_sending.emplace_back(buffer->tailData(), buffer->tailSize());
        flags |= buffer->sendFlags();
        // The connection closes once this batch is written: nothing queued behind it may go out.
        if (flags & IOStream::CloseAfterSend) break;
    }
    return flags;
}

uint32_t OutputQueue::commit(unsigned) {
    if (m_sending.empty()) return 0;
    uint32_t flags = 0;
    // Cleared, not released: the next batch reuses its room.
    struct Clear {
        std::vector<std::pair<const void*, size_t>>& sending;
        ~Clear() { sending.clear(); }
    } clear{m_sending};
    for (size_t i = 0; i < m_sending.size(); ++i) {
        if (m_xSendQueue.empty()) {
            LOGF(Log::PNC, "OutputQueue::iosWriteComplete() - m_xSendQueue is empty !");
            Exception::raise("Connection::iosWriteComplete() - m_xSendQueue is empty !");
        }
        Utils::IBuffer* buffer = m_xSendQueue.front();
        // A buffer with a tail took two entries.
        size_t sent = m_sending[i].second;
        if (buffer->tailSize() && i + 1 < m_sending.size()) sent += m_sending[++i].second;
        const uint32_t size = buffer->bufferSize() + buffer->tailSize();
        m_bytesCount -= size;
        --m_buffersCount;
        if (size != sent) {
            LOGF(Log::PNC, "OutputQueue::iosWriteComplete() - first buffer size is %i but transfered %i bytes",
                 int(size), int(sent));
            Exception::raisef("OutputQueue::iosWriteComplete() - first buffer size is %i but transfered %i bytes",
                              int(size), int(sent));
        }
        m_xSendQueue.pop_front();
        flags |= buffer->sendFlags();
        buffer->destroyBuffer();
    }
    return flags;
}

// ---- BaseIOStream

BaseIOStream::BaseIOStream(boost::asio::io_context& io, const char* name, Protocols::IProtocol* protocol)
    : IOStream(name, protocol), m_io(io), m_ioTimer(new Timer(io)) {}

BaseIOStream::~BaseIOStream() { m_ioTimer->stop(); }

void BaseIOStream::cancelIOTick() { m_ioTimer->stop(); }

void BaseIOStream::setIOTimeOut(unsigned sec, unsigned parts) {
    LOGF(Log::IO1, "%s[%p] set IO timeout to %u / %u", m_streamName, static_cast<void*>(this), sec, parts);
    if (sec && !parts)
        Exception::raisef("%s[%p] IO timeout of %u s needs at least one part", m_streamName, static_cast<void*>(this),
                          sec);
    m_ioTimeoutParts = parts;
    m_tickBase = 0;
    m_readIdleTicks = m_writeIdleTicks = 0;
    m_ioTimeoutSec = sec;
    cancelIOTick();
    initIOTimeOut(false);
}

void BaseIOStream::initIOTimeOut(bool force) {
    if (!m_ioTimeoutSec) return;
    if (!force && m_state != Connected && m_state != Flushing) return;
    uint32_t period = m_ioTimeoutSec * 1000 / m_ioTimeoutParts;
    auto now = int32_t(uint32_t(Utils::HRClock::msec64()));
    int32_t wait;
    if (m_tickBase != 0) {
        int32_t late = now - (m_tickBase + int32_t(period));
        if (late < 0) late = 0;
        wait = int32_t(period) - late;
        m_tickBase = now - late;
    } else {
        wait = int32_t(period);
        m_tickBase = now;
    }
    boost::weak_ptr<IOStream> weak = shared_from_this();
    auto tick = [weak] {
        if (auto self = weak.lock()) static_cast<BaseIOStream*>(self.get())->iosOnIOTimeOut();
    };
    if (wait <= 0) {
        m_tickBase = 0;
        LOGF(Log::WRN, "%s - IO Timer overrun detected on %i msec (for %u msec)", m_streamName, wait, period);
        boost::asio::post(m_io, tick);
        return;
    }
    m_ioTimer->oneShot(uint32_t(wait), tick);
}

void BaseIOStream::iosOnIOTimeOut() {
    if (m_state != Connected && m_state != Flushing) return;
    ++m_readIdleTicks;
    ++m_writeIdleTicks;
    if (m_readIdleTicks >= m_ioTimeoutParts) {
        onIOError(OpRead, Error("IO Timeout", 60));
        return;
    }
    if (iosOnIOIdle(int(m_ioTimeoutParts) - int(m_readIdleTicks), int(m_ioTimeoutParts) - int(m_writeIdleTicks)))
        m_readIdleTicks = m_writeIdleTicks = 0;
    initIOTimeOut(false);
}

void BaseIOStream::close() {
    cancelIOTick();
    IOStream::close();
}

// ---- ReadBuffer

ReadBuffer::~ReadBuffer() = default;

void ReadBuffer::requestData(void* dst, unsigned size) {
    m_requestedData = static_cast<char*>(dst);
    m_requestedSize = size;
    m_filledSize = 0;
    if (m_pending.bufferSize() == 0) return;
    boost::asio::post(m_owner->ioService(),
                      [owner = m_owner->shared_from_this(), this]() mutable { iosProcessBufferedData(owner); });
}

void ReadBuffer::iosProcessBufferedData(boost::shared_ptr<IOStream>& owner) {
    if (owner->streamState() == IOStream::Closed || m_pending.bufferSize() == 0) return;
    unsigned consumed = processData(reinterpret_cast<const char*>(m_pending.bufferData()), m_pending.bufferSize());
    m_pending.lshift(consumed);
}

void ReadBuffer::onNewData(const void* data, unsigned size) {
    if (m_pending.bufferSize() != 0) {
        m_pending.append(data, size);
        unsigned consumed = processData(reinterpret_cast<const char*>(m_pending.bufferData()), m_pending.bufferSize());
        m_pending.lshift(consumed);
        return;
    }
    unsigned consumed = processData(static_cast<const char*>(data), size);
    if (consumed < size) {
        LOGF(Log::PNC, "ReadBuffer::onNewData() - processed %u from %u bytes", consumed, size);
        m_pending.append(static_cast<const char*>(data) + consumed, size - consumed);
    }
}

unsigned ReadBuffer::processData(const char* data, unsigned size) {
    if (!m_requestedData) {
        LOGF(Log::PNC, "ReadBuffer - no requested data !!!");
        return 0;
    }
    unsigned consumed = 0;
    while (consumed < size && m_requestedData) {
        unsigned count = std::min(size - consumed, m_requestedSize - m_filledSize);
        std::memcpy(m_requestedData + m_filledSize, data + consumed, count);
        consumed += count;
        if (!onReaded(count)) break;
        if (count == 0 && m_requestedSize == 0) break;  // A request of 0 bytes takes nothing.
    }
    return consumed;
}

bool ReadBuffer::onReaded(unsigned size) {
    m_filledSize += size;
    if (m_filledSize < m_requestedSize && m_owner->readMode() != IOStream::ReadSome) return true;
    void* data = m_requestedData;
    size_t length = m_filledSize;
    m_requestedData = nullptr;
    m_requestedSize = m_filledSize = 0;
    if (m_owner->iosOnDataReceived(data, length)) {
        m_requestedData = static_cast<char*>(data);
        m_requestedSize = uint32_t(length);
        m_filledSize = 0;
        return true;
    }
    return m_requestedData != nullptr;
}

// ---- IOTransport

IOTransport::IOTransport(boost::asio::io_context& io, const char* name, Protocols::IProtocol* protocol)
    : IOStream(name, protocol), m_io(io), m_selfRef(static_cast<IOStream*>(this)) {}

IOTransport::~IOTransport() = default;

const char* IOTransport::op2name(unsigned op) { return IOStream::op2name(op); }

IOStream* IOTransport::llIOStream() { return m_lowerStream ? m_lowerStream->llIOStream() : this; }

std::string IOTransport::localName() { return m_lowerStream ? m_lowerStream->localName() : "LOST_IO_TRANSPORT"; }

std::string IOTransport::remoteName() { return m_lowerStream ? m_lowerStream->remoteName() : "LOST_IO_TRANSPORT"; }

void IOTransport::setIOTimeOut(unsigned sec, unsigned parts) {
    if (m_lowerStream) return m_lowerStream->setIOTimeOut(sec, parts);
    LOGF(Log::PNC, "%s::setIOTimeOut(%u, %u) - stream not defined for this transport", m_streamName, sec, parts);
}

unsigned IOTransport::getIOTimeOutSec() {
    if (m_lowerStream) return m_lowerStream->getIOTimeOutSec();
    LOGF(Log::PNC, "%s::getIOTimeOutSec() - stream not defined for this transport", m_streamName);
    return 0;
}

void IOTransport::setNoDelay(bool on) {
    if (m_lowerStream) return m_lowerStream->setNoDelay(on);
    LOGF(Log::PNC, "%s::setNoDelay() - stream not defined for this transport", m_streamName);
}

void IOTransport::setSysSNDBuf(int size) {
    if (m_lowerStream) return m_lowerStream->setSysSNDBuf(size);
    LOGF(Log::PNC, "%s::setSysSNDBuf(%i) - stream not defined for this transport", m_streamName, size);
}

int IOTransport::getSysSNDBuf() {
    if (m_lowerStream) return m_lowerStream->getSysSNDBuf();
    LOGF(Log::PNC, "%s::getSysSNDBuf() - stream not defined for this transport", m_streamName);
    return 0;
}

void IOTransport::setSysRCVBuf(int size) {
    if (m_lowerStream) return m_lowerStream->setSysRCVBuf(size);
    LOGF(Log::PNC, "%s::setSysRCVBuf(%i) - stream not defined for this transport", m_streamName, size);
}

int IOTransport::getSysRCVBuf() {
    if (m_lowerStream) return m_lowerStream->getSysRCVBuf();
    LOGF(Log::PNC, "%s::getSysRCVBuf() - stream not defined for this transport", m_streamName);
    return 0;
}

bool IOTransport::isSendQueueEmpty() const { return m_lowerStream ? m_lowerStream->isSendQueueEmpty() : false; }

unsigned IOTransport::buffersInSendQueue() const { return m_lowerStream ? m_lowerStream->buffersInSendQueue() : 0; }

unsigned IOTransport::bytesInSendQueue() const { return m_lowerStream ? m_lowerStream->bytesInSendQueue() : 0; }

void IOTransport::returnData(const void* data, unsigned size) {
    LOGF(Log::PNC, "IOTransport::returnData(%p, %u) - not supported", data, size);
    Exception::raisef("IOTransport::returnData(%p, %u) - not supported", data, size);
}

void IOTransport::onErrorInProtocol(unsigned op, const Error& error) {
    if (m_lowerStream) return m_lowerStream->onErrorInProtocol(op, error);
    IOStream::onErrorInProtocol(op, error);
}

void IOTransport::onIOError(unsigned op, const Error& error) {
    if (m_lowerStream) return m_lowerStream->onIOError(op, error);
    IOStream::onIOError(op, error);
}

void IOTransport::close() {
    if (m_lowerStream) return m_lowerStream->close();
    IOStream::close();
}

IOStream* IOTransport::getHLIOStream(IOStream*) { return hlIOStream(); }

bool IOTransport::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    if (m_state != Connected && m_state != Flushing) return false;
    return iosOnIOIdle(readTicksLeft, writeTicksLeft);
}

void IOTransport::onConnected(IOStream* lower) {
    Protocols::IProtocol::onConnected(lower);
    m_lowerStream = lower->shared_from_this();
}

void IOTransport::onAllBuffersWriten(IOStream*) {
    if (m_state == Connected) iosOnAllBuffersWriten();
}

void IOTransport::onError(IOStream* lower, unsigned op, const Error& error) {
    if (m_protocol)
        m_protocol->onError(this, op, error);
    else
        Protocols::IProtocol::onError(lower, op, error);
}

void IOTransport::onClose(IOStream* lower) {
    if (!m_lowerStream && lower) m_lowerStream = lower->shared_from_this();
    auto keepAlive = m_selfRef;  // Our protocol may drop the last outside reference while it hears of the close.
    m_stream = nullptr;
    IOStream::close();
    m_lowerStream.reset();
}

void IOTransport::destroyProtocol(IOStream*) {
    m_lowerStream.reset();
    auto last = std::move(m_selfRef);  // May destroy this when it goes out of scope.
}

}  // namespace ASIO
