#pragma once

#include "cvn_common/Utils/Buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace ASIO {
class IOStream;
}

namespace XFL {

class BaseFrameParser;
class BaseFrameWriter;

// One queued frame in its wire form, shared by the out queue and a stream that is writing it.
class OutFrame : public Utils::Buffer {
public:
    OutFrame(uint32_t size, uint32_t id) : Utils::Buffer(size), frameId(id) {}
    // Drops one reference; the last one deletes the frame.
    void destroyBuffer() override;
    void addRef() { ++m_refs; }

    OutFrame* prev = nullptr;
    OutFrame* next = nullptr;
    const uint32_t frameId;

private:
    ~OutFrame() override = default;
    uint32_t m_refs = 1;
};

// Numbered, acknowledged delivery of frames over a connection that may be replaced. Used only on the io thread
// of its connections.
class BaseSession {
public:
    BaseSession();
    BaseSession(const BaseSession&) = delete;
    BaseSession& operator=(const BaseSession&) = delete;
    virtual ~BaseSession();

    // The stream must be owned by a boost::shared_ptr.
    virtual void attachConnection(ASIO::IOStream* stream);
    // Null means the current connection.
    virtual void detachConnection(ASIO::IOStream* stream);
    virtual OutFrame* createOutFrame(const char* data, uint32_t length, uint32_t id) = 0;
    virtual void onACKReceived(uint32_t id);

    // Takes the frame; true when it went to a stream, false when it only waits in the queue.
    bool sendFrame(OutFrame* frame);
    // Applies ack and says whether the frame id is new.
    bool testIncomingFrame(uint32_t id, uint32_t ack);
    void reset();
    void resetConnection();
    void resetOutQueue();

    ASIO::IOStream* connectionStream() const { return connection.get(); }

    boost::shared_ptr<ASIO::IOStream> connection;
    OutFrame* outHead = nullptr;  // oldest
    OutFrame* outTail = nullptr;
    uint32_t lastOutId = 0;
    uint32_t lastInId = 0;
    uint32_t queuedBytes = 0;
    uint32_t queuedFrames = 0;
    std::unique_ptr<BaseFrameParser> parser;
    std::unique_ptr<BaseFrameWriter> writer;

protected:
    void unlinkOldest();
};

// The session over WebSocket frames; the client role masks its frames and never answers stand-alone acks.
class WSSession : public BaseSession {
public:
    explicit WSSession(bool clientRole);

    OutFrame* createOutFrame(const char* data, uint32_t length, uint32_t id) override;
    void onACKReceived(uint32_t id) override;
    void sendACK();
    // Starts the WebSocket close and closes the stream after pending output; the out queue stays.
    bool doCloseWS();

    const bool clientRole;
};

// The text of a frame for a log line: tokens, keys, PINs, media keys and chat or SMS text become "***".
std::string maskForLog(const char* data, uint32_t length);

}  // namespace XFL
