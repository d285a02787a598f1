#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"
#include "cvn_libdp/DP/VZScreenData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace DP {

class Session;

// Data handed to the library's user; the object keeps its packet until released.
class Data : public RefObj {
public:
    struct BlockInfo {
        uint32_t type = 0;
        uint32_t length = 0;
        const uint8_t* data = nullptr;
    };
    virtual uint32_t flags() = 0;
    virtual uint32_t size() = 0;
    virtual const uint8_t* data() = 0;
    virtual void openBlocks() = 0;
    virtual bool readBlock(BlockInfo* info) = 0;
    virtual uint32_t sid() = 0;
    virtual uint32_t rdataType() = 0;
};

// What a session reports to its user. Calls come from the session's io thread and from data managers' threads,
// possibly at the same time.
class IEventListener {
public:
    virtual ~IEventListener();
    // The session lets go of the listener; by default it deletes itself.
    virtual void detstroyEventListener();
    virtual void onSrvConnectionChanged(int state) = 0;
    virtual void onCnfJoined(uint32_t conferenceId) = 0;
    virtual void onCnfKicked(uint32_t conferenceId) = 0;
    virtual void onCnfDeclined(const char* name, const char* reason) = 0;
    virtual void onAddNewNode(uint32_t did, uint32_t conferenceId) = 0;
    virtual void onGetNodeInfo(uint32_t did, uint32_t conferenceId) = 0;
    virtual void onNodeLeave(uint32_t did, uint32_t conferenceId) = 0;
    virtual void onNodeData(uint32_t senderDid, RefObj::Ptr<Data>& data) = 0;
    virtual void onDCNodeData(const Utils::EString& sender, const uint8_t* data, uint32_t length) = 0;
    virtual void onStrmStarted(uint32_t conferenceId, uint32_t streamId) = 0;
    virtual void onStrmJoined(uint32_t conferenceId, uint32_t streamId) = 0;
    virtual void onStrmData(uint32_t conferenceId, uint32_t streamId) = 0;
    virtual void onStrmRData(uint32_t conferenceId, uint32_t streamId) = 0;
    virtual void onStrmStoped(uint32_t conferenceId, uint32_t streamId) = 0;
    virtual void onStrmDeclined(uint32_t conferenceId, const char* name, const char* reason) = 0;
};

// Delivers events to the listener, keeps its std::exceptions from the protocol code and detaches it safely while
// other threads may be inside a callback. Any thread.
class EventMgr {
public:
    EventMgr();
    ~EventMgr();
    EventMgr(const EventMgr&) = delete;
    EventMgr& operator=(const EventMgr&) = delete;

    // The previous listener, which the caller now owns.
    IEventListener* setListener(IEventListener* listener) { return m_listener.exchange(listener); }
    // Detaches the listener once no call is inside it, then tells it once.
    void reset();

    void onSrvConnectionChanged(int state);
    void onCnfJoined(uint32_t conferenceId);
    void onCnfKicked(uint32_t conferenceId);
    void onCnfDeclined(const char* name, const char* reason);
    void onAddNewNode(uint32_t did, uint32_t conferenceId);
    void onGetNodeInfo(uint32_t did, uint32_t conferenceId);
    void onNodeLeave(uint32_t did, uint32_t conferenceId);
    void onNodeData(uint32_t senderDid, RefObj::Ptr<Data>& data);
    void onDCNodeData(const Utils::EString& sender, const uint8_t* data, uint32_t length);
    void onStrmStarted(uint32_t conferenceId, uint32_t streamId);
    void onStrmJoined(uint32_t conferenceId, uint32_t streamId);
    void onStrmData(uint32_t conferenceId, uint32_t streamId);
    void onStrmRData(uint32_t conferenceId, uint32_t streamId);
    void onStrmStoped(uint32_t conferenceId, uint32_t streamId);
    void onStrmDeclined(uint32_t conferenceId, const char* name, const char* reason);

    int inFlight() const { return m_inFlight.load(); }

private:
    template <class Call>
    void deliver(const char* event, Call&& call);

    std::atomic<IEventListener*> m_listener{nullptr};
    std::atomic<int> m_inFlight{0};
};

// Keeps the session's internals alive as long as a data object lives.
class SessionHold {
public:
    explicit SessionHold(Session& session);
    ~SessionHold();
    SessionHold(const SessionHold&) = delete;
    SessionHold& operator=(const SessionHold&) = delete;

private:
    Session& m_session;
};

class NodeDataImpl : public Data {
public:
    // Adopts the creator's reference.
    NodeDataImpl(Session& session, Packets::P2PNodeData* packet) : m_session(session), m_packet(packet) {}
    uint32_t flags() override { return m_packet->u32At(20); }
    uint32_t size() override { return m_packet->bufferSize() - 24; }
    const uint8_t* data() override { return m_packet->bufferData() + 24; }
    void openBlocks() override;
    bool readBlock(BlockInfo*) override;
    uint32_t sid() override;
    uint32_t rdataType() override;

private:
    SessionHold m_session;
    RefObj::Ptr<Packets::P2PNodeData> m_packet;
};

class StrmDataImpl : public Data {
public:
    StrmDataImpl(Session& session, Packets::P2PStrmData* packet) : m_session(session), m_packet(packet) {}
    uint32_t flags() override { return m_packet->u32At(16); }
    uint32_t size() override { return m_packet->payloadSize(); }
    const uint8_t* data() override { return m_packet->payload(); }
    void openBlocks() override { m_reader.openDataPacket(*m_packet); }
    bool readBlock(BlockInfo* info) override;
    uint32_t sid() override;
    uint32_t rdataType() override;

private:
    SessionHold m_session;
    RefObj::Ptr<Packets::P2PStrmData> m_packet;
    VZBlocksReader m_reader;  // no block until openBlocks
};

class StrmRDataImpl : public Data {
public:
    StrmRDataImpl(Session& session, Packets::P2PStrmRData* packet) : m_session(session), m_packet(packet) {}
    uint32_t flags() override;
    uint32_t size() override { return m_packet->bufferSize() - 32; }
    const uint8_t* data() override { return m_packet->bufferData() + 32; }
    void openBlocks() override;
    bool readBlock(BlockInfo*) override;
    uint32_t sid() override { return m_packet->u32At(24) & 0x0FFFFFFF; }
    uint32_t rdataType() override { return m_packet->rdataType(); }

private:
    SessionHold m_session;
    RefObj::Ptr<Packets::P2PStrmRData> m_packet;
};

// The client's manager of test streams: keeps a bounded backlog of received packets and raises the data event.
// Fed on the stream's io thread; backlog() may be read anywhere.
class CTestSDM : public TestSDM {
public:
    static constexpr size_t kBacklog = 100;
    CTestSDM(BaseStream* stream, EventMgr* events) : TestSDM(stream), m_events(events) {}
    ~CTestSDM() override;
    void onN0DataSend(Packets::P2PStrmData* packet, bool) override { addData(packet); }
    void onStrmData(Packets::P2PStrmData* packet) override;

    size_t backlog() const { return m_size.load(std::memory_order_relaxed); }

protected:
    // A received stream's newest packets are the backlog's: no second reference per packet.
    size_t kept(Packets::P2PStrmData* (&out)[kKept]) const override;

private:
    EventMgr* m_events;
    // A ring, oldest at m_first; one reference each. Only the io thread touches it, so no lock per packet.
    std::array<Packets::P2PStrmData*, kBacklog> m_backlog{};
    size_t m_first = 0;
    size_t m_count = 0;
    std::atomic<size_t> m_size{0};  // m_count, for other threads
    uint32_t m_dropped = 0;         // in the current run of drops, not yet logged
    uint64_t m_lastDropLog = 0;     // ms
};

}  // namespace DP
