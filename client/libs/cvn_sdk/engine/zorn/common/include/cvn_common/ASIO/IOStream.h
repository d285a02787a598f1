#pragma once

#include "cvn_common/ASIO/Error.h"
#include "cvn_common/Protocols/IProtocol.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/Buffer.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>

namespace ASIO {

class Timer;

// A byte stream carrying one protocol, which it owns. Owned through boost::shared_ptr; every pending
// completion holds one. Used only on the io thread of its io context.
class IOStream : public boost::enable_shared_from_this<IOStream> {
public:
    enum ReadMode : uint32_t { ReadSome = 1, ReadAll = 2 };
    enum State : uint32_t { Idle = 0, Connecting = 1, Connected = 2, Flushing = 3, Closing = 4, Closed = 5 };
    // FileRangeSend marks a Utils::FileRange, which only a stream whose sendsFileRanges() is true takes. WholeSend
    // marks a buffer that gathers a burst of small ones: a connection writes its batch in as few calls as the
    // socket takes, not in turns of a bounded size, as it would the burst's own buffers queued in one batch.
    enum SendFlags : uint32_t { CloseAfterSend = 1, NoDelaySend = 2, FileRangeSend = 4, WholeSend = 8 };
    enum Op : unsigned { OpRead = 1, OpWrite = 2 };

    IOStream(const char* name, Protocols::IProtocol* protocol);
    IOStream(const IOStream&) = delete;
    IOStream& operator=(const IOStream&) = delete;

    virtual void iosOnConnected();
    virtual bool iosOnDataReceived(void*& data, size_t& size);
    virtual void iosOnAllBuffersWriten();
    virtual bool iosOnIOIdle(int readTicksLeft, int writeTicksLeft);
    virtual void iosOnClose();
    virtual ~IOStream();
    virtual const char* op2name(unsigned op);
    virtual IOStream* llIOStream();
    virtual IOStream* hlIOStream();
    virtual std::string localName() = 0;
    virtual std::string remoteName() = 0;
    virtual void setIOTimeOut(unsigned sec, unsigned parts) = 0;
    virtual unsigned getIOTimeOutSec() = 0;
    virtual void setNoDelay(bool on) = 0;
    virtual void setSysSNDBuf(int size) = 0;
    virtual int getSysSNDBuf() = 0;
    virtual void setSysRCVBuf(int size) = 0;
    virtual int getSysRCVBuf() = 0;
    virtual bool isSendQueueEmpty() const = 0;
    virtual unsigned buffersInSendQueue() const = 0;
    virtual unsigned bytesInSendQueue() const = 0;
    // At most one outstanding request; the bytes go straight into dst.
    virtual void requestData(void* dst, unsigned size) = 0;
    // Named by a protocol just before the request its onDataReceived hands back: that read (ReadSome) may go on
    // past its region into spill, and its completion's size then counts both. Streams that cannot spread one read
    // over two regions fill the region alone; a spill no request follows is forgotten.
    virtual void spillNextRead(void* spill, unsigned size) {
        (void)spill;
        (void)size;
    }
    // Bytes the next read returns before anything from below.
    virtual void returnData(const void* data, unsigned size);
    // Takes ownership of the buffer.
    virtual void sendBuffer(Utils::IBuffer* buffer) = 0;
    // Whether sendBuffer takes file ranges: a stream that writes its bytes to a socket as they are, not through a
    // transport that must read them.
    virtual bool sendsFileRanges() const { return false; }
    // Between holdWrites and releaseWrites sent buffers only queue, and the last release starts one write of them
    // all (or leaves them to the completion of a write under way): a burst goes out in one gathered write, not its
    // first buffer alone and the rest behind it. Pairs nest, on the stream's thread; other streams ignore them.
    virtual void holdWrites() {}
    virtual void releaseWrites() {}
    virtual Utils::IMutableBuffer* newPrivateOutBuffer(unsigned size, unsigned flags);
    virtual void sendRaw(const void* data, unsigned size, unsigned flags);
    virtual void onErrorInProtocol(unsigned op, const Error& error);
    virtual void onIOError(unsigned op, const Error& error);
    virtual void close();
    // With nothing left in the send queue: tells the peer that nothing more comes (TCP FIN), drops whatever it still
    // sends until it ends its side too or waitMs pass, then closes. A socket closed with bytes unread is reset, and
    // the reset may destroy the last bytes we wrote before the peer reads them. Streams that cannot end one
    // direction alone (transports, whose own close ends their session first), or that still have bytes queued,
    // close at once.
    virtual void closeAfterPeer(uint32_t waitMs);
    virtual boost::asio::io_context& ioService() = 0;

    unsigned requestReturnedData(void* dst, unsigned size);
    void flushAndClose();
    void flushAndPostClose();
    // Any thread: closes later on the io thread; with setClosing the stream refuses data from now on.
    void postClose(bool setClosing);

    uint64_t streamId() const { return m_streamId; }
    const char* streamName() const { return m_streamName; }
    Protocols::IProtocol* protocol() const { return m_protocol; }
    // Replaces the protocol without destroying the old one; the caller owns what it takes out.
    void setProtocol(Protocols::IProtocol* protocol) { m_protocol = protocol; }
    uint32_t readMode() const { return m_readMode; }
    void setReadMode(uint32_t mode) { m_readMode = mode; }
    uint32_t streamState() const { return m_state; }
    uint32_t sendQueueLimit() const { return m_sendQueueLimit; }
    void setSendQueueLimit(uint32_t bytes) { m_sendQueueLimit = bytes; }
    Utils::Buffer& streamBuffer() { return m_streamBuffer; }

protected:
    void setState(uint32_t state) { m_state = state; }
    // Runs handler; whatever it throws is logged with the given context and never leaves.
    void reportError(unsigned op, const Error& error, const char* label, const char* context);

    const uint64_t m_streamId;
    const char* m_streamName;  // A literal of the creator.
    Protocols::IProtocol* m_protocol;
    uint32_t m_readMode = ReadSome;
    uint32_t m_state = Idle;
    std::unique_ptr<Utils::Buffer> m_returnedData;
    uint32_t m_returnedReadPos = 0;
    uint32_t m_sendQueueLimit = 0;
    Utils::Buffer m_streamBuffer;
};

// The send queue of a connection: buffers in sending order, released once written.
class OutputQueue {
public:
    OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;
    ~OutputQueue();

    void push(Utils::IBuffer* buffer);
    // Describes the queued buffers as one gathered write, up to and with the first that closes after its send;
    // returns the OR of their send flags. File ranges are a batch of their own: the ranges at the front that follow
    // each other in one file (FileRangeSend set), or else the memory buffers before the first range.
    uint32_t buildSendingBuffers();
    // After that write completed: releases the written buffers, returns the OR of their send flags.
    uint32_t commit(unsigned bytesWritten);

    bool empty() const { return m_xSendQueue.empty(); }
    // The first buffer of the batch being written; null when the queue is empty.
    const Utils::IBuffer* front() const { return m_xSendQueue.empty() ? nullptr : m_xSendQueue.front(); }
    bool sending() const { return !m_sending.empty(); }
    int32_t buffersCount() const { return m_buffersCount; }
    uint32_t bytesCount() const { return m_bytesCount; }
    // The batch being written, as (data, size) pairs.
    const std::vector<std::pair<const void*, size_t>>& sendingBuffers() const { return m_sending; }

private:
    std::deque<Utils::IBuffer*> m_xSendQueue;  // blocks of entries: no allocation per queued buffer
    std::vector<std::pair<const void*, size_t>> m_sending;
    int32_t m_buffersCount = 0;
    uint32_t m_bytesCount = 0;
};

// A stream bound to an io context, with a send queue and the IO time-out.
class BaseIOStream : public IOStream {
public:
    BaseIOStream(boost::asio::io_context& io, const char* name, Protocols::IProtocol* protocol);
    ~BaseIOStream() override;

    void setIOTimeOut(unsigned sec, unsigned parts) override;
    unsigned getIOTimeOutSec() override { return m_ioTimeoutSec; }
    bool isSendQueueEmpty() const override { return m_outputQueue.empty(); }
    unsigned buffersInSendQueue() const override { return unsigned(m_outputQueue.buffersCount()); }
    unsigned bytesInSendQueue() const override { return m_outputQueue.bytesCount(); }
    void close() override;
    boost::asio::io_context& ioService() override { return m_io; }

protected:
    void initIOTimeOut(bool force);
    void iosOnIOTimeOut();
    void cancelIOTick();

    boost::asio::io_context& m_io;
    OutputQueue m_outputQueue;
    uint32_t m_ioTimeoutSec = 0;
    uint32_t m_ioTimeoutParts = 4;
    int32_t m_tickBase = 0;
    uint32_t m_readIdleTicks = 0;
    uint32_t m_writeIdleTicks = 0;
    RefObj::Ptr<Timer> m_ioTimer;
};

// Serves the read contract of a transport that produces bytes itself.
class ReadBuffer {
public:
    explicit ReadBuffer(IOStream* owner) : m_owner(owner) {}
    virtual ~ReadBuffer();

    void requestData(void* dst, unsigned size);
    void onNewData(const void* data, unsigned size);
    unsigned processData(const char* data, unsigned size);
    bool onReaded(unsigned size);
    void iosProcessBufferedData(boost::shared_ptr<IOStream>& owner);

    bool hasRequest() const { return m_requestedData != nullptr; }
    uint32_t pendingSize() const { return m_pending.bufferSize(); }

private:
    char* m_requestedData = nullptr;
    uint32_t m_requestedSize = 0;
    uint32_t m_filledSize = 0;
    IOStream* m_owner;  // The transport that owns this buffer.
    Utils::Buffer m_pending;
};

// A stream layered over another: the protocol of the stream below and the stream of the protocol above.
class IOTransport : public IOStream, public virtual Protocols::IProtocol {
public:
    IOTransport(boost::asio::io_context& io, const char* name, Protocols::IProtocol* protocol);
    ~IOTransport() override;

    // As the stream of the protocol above.
    const char* op2name(unsigned op) override;
    IOStream* llIOStream() override;
    std::string localName() override;
    std::string remoteName() override;
    void setIOTimeOut(unsigned sec, unsigned parts) override;
    unsigned getIOTimeOutSec() override;
    void setNoDelay(bool on) override;
    void setSysSNDBuf(int size) override;
    int getSysSNDBuf() override;
    void setSysRCVBuf(int size) override;
    int getSysRCVBuf() override;
    bool isSendQueueEmpty() const override;
    unsigned buffersInSendQueue() const override;
    unsigned bytesInSendQueue() const override;
    void returnData(const void* data, unsigned size) override;
    void onErrorInProtocol(unsigned op, const Error& error) override;
    void onIOError(unsigned op, const Error& error) override;
    void close() override;
    boost::asio::io_context& ioService() override { return m_io; }

    // As the protocol of the stream below.
    IOStream* getHLIOStream(IOStream* lower) override;
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;
    void onConnected(IOStream* lower) override;
    void onAllBuffersWriten(IOStream* lower) override;
    void onError(IOStream* lower, unsigned op, const Error& error) override;
    void onClose(IOStream* lower) override;
    void destroyProtocol(IOStream* lower) override;

    const boost::shared_ptr<IOStream>& lowerStream() const { return m_lowerStream; }

protected:
    boost::asio::io_context& m_io;
    boost::shared_ptr<IOStream> m_lowerStream;
    boost::shared_ptr<IOStream> m_selfRef;
};

}  // namespace ASIO
