#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libdp/DP/VizianoSDM.h"

#include <cstdint>
#include <vector>

namespace DP {

class RDataReceiver;
class SessionImpl;
class Stream;

// A screen stream as the screen-sharing library sees it: the presenter publishes through it, every viewer reads
// the stream's data in order and sends reliable data to the presenter. One object is used from one thread at a
// time.
class VZStream {
public:
    VZStream(uint32_t conferenceId, uint32_t streamId, uint32_t ownerDid);
    virtual ~VZStream();
    VZStream(const VZStream&) = delete;
    VZStream& operator=(const VZStream&) = delete;

    virtual const char* name() = 0;
    virtual uint32_t delay() = 0;
    virtual uint32_t flushedImageCount() = 0;
    virtual bool isHaveActiveSubscribers() = 0;
    virtual bool isHaveMeta() = 0;
    virtual void putMeta(const void* payload, unsigned length) = 0;
    virtual void putBlock(int id, const void* data, unsigned length) = 0;
    // True when a packet went.
    virtual bool flushScreen() = 0;
    virtual void putRaw(const void* data, unsigned length) = 0;
    virtual void putSingleRaw(const void* data, unsigned length, unsigned key) = 0;
    virtual void setCursors(const void* data, unsigned length) = 0;
    virtual void sendRData(unsigned sid, unsigned type, const void* data, unsigned length, bool ack) = 0;
    virtual void rewindData() = 0;
    // Null at the end.
    virtual Data* nextData() = 0;
    virtual Data* nextRData() = 0;

    // The META payload around a codec info block.
    void putMeta(std::vector<unsigned char>& info);
    void putBlock(int id, std::vector<unsigned char>& data);
    static void decodeMeta(std::vector<unsigned char>& out, const void* payload, int length);

    uint32_t conferenceId() const { return m_conferenceId; }
    uint32_t streamId() const { return m_streamId; }
    uint32_t ownerDid() const { return m_ownerDid; }

private:
    const uint32_t m_conferenceId;
    const uint32_t m_streamId;
    const uint32_t m_ownerDid;
};

// The screen data manager of the client's type 2 streams: what a source does besides keeping and forwarding
// (numbering and publishing its packets), the upload units the stream uses, and the data event.
class CVizianoSDM : public VizianoSDM {
public:
    static constexpr int kOwnUnits = 14;

    CVizianoSDM(SessionImpl* session, Stream* stream);
    ~CVizianoSDM() override;

    // Any thread; on another node's stream they log and send nothing.
    void putMeta(const void* payload, unsigned length);
    void putRaw(const void* data, unsigned length);
    void putSingleRaw(const void* data, unsigned length, unsigned key);
    void setCursors(const void* data, unsigned length);
    // Takes over the caller's reference.
    void putPacket(Packets::P2PStrmData* packet);
    Packets::P2PStrmData* newDataPacket(unsigned length, uint16_t type, const void* data);

    void onN0DataSend(Packets::P2PStrmData* packet, bool isNew) override;
    void onNewSubscriber(StreamSubscriber* subscriber, uint32_t peerIndex) override;
    void onStrmData(Packets::P2PStrmData* packet) override;
    void onUnsubscribe(StreamSubscriber* subscriber) override;

    bool own() const { return m_own; }

private:
    SessionImpl* m_session;
    Stream* m_client;  // the stream that owns this manager
    const bool m_own;
    uint32_t m_counter = 0;  // io thread
};

class VZStreamImpl : public VZStream {
public:
    VZStreamImpl(SessionImpl* session, Stream* stream);
    ~VZStreamImpl() override;

    const char* name() override;
    uint32_t delay() override;
    uint32_t flushedImageCount() override;
    bool isHaveActiveSubscribers() override;
    bool isHaveMeta() override;
    void putMeta(const void* payload, unsigned length) override;
    void putBlock(int id, const void* data, unsigned length) override;
    bool flushScreen() override;
    void putRaw(const void* data, unsigned length) override;
    void putSingleRaw(const void* data, unsigned length, unsigned key) override;
    void setCursors(const void* data, unsigned length) override;
    void sendRData(unsigned sid, unsigned type, const void* data, unsigned length, bool ack) override;
    void rewindData() override;
    Data* nextData() override;
    Data* nextRData() override;
    using VZStream::putBlock;
    using VZStream::putMeta;

private:
    void sendBlocks(uint16_t type);

    VZBlocksWriter m_writer;
    SessionImpl* m_session;
    RefObj::Ptr<Stream> m_stream;
    CVizianoSDM* m_sdm;
    RDataReceiver* m_receiver;
    uint32_t m_lastId = 0;
};

}  // namespace DP
