#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseProtocol.h"
#include "cvn_libdp/DP/Packets.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ASIO {
class IOStream;
}

namespace DP {

class BaseStream;

// Where every node of a stream takes its data from: DID to seeder, level and delay.
class StrmNodeMap {
public:
    // Seeder 0 with level -1 removes the node; anything else enters or overwrites it.
    Packets::SNMEntry update(uint32_t ln, uint32_t sn, int32_t level, uint32_t delay);
    uint32_t seeder4(uint32_t did) const;
    int32_t level4(uint32_t did) const;
    uint32_t delay4(uint32_t did) const;
    size_t size() const { return m_entries.size(); }
    // In DID order.
    std::vector<Packets::SNMEntry> entries() const;

private:
    std::map<uint32_t, Packets::SNMEntry> m_entries;
};

struct N2NEntry {
    int32_t balance = 0;
    bool connected = false;
    int32_t minRtt = -1;
    int32_t avgRtt = -1;
    int32_t maxRtt = -1;
};

// A node's links to the other nodes; read from other threads, so locked.
class N2NMap {
public:
    void update(uint32_t did, int32_t balance, bool connected, int32_t minRtt, int32_t avgRtt, int32_t maxRtt);
    N2NEntry get(uint32_t did) const;

private:
    mutable Utils::Mutex m_lock;
    std::map<uint32_t, N2NEntry> m_entries GUARDED_BY(m_lock);
};

// A participant of the data network, known by its DID.
class BaseNode : public RefObj {
public:
    BaseNode(uint32_t did, uint32_t key);
    ~BaseNode() override;

    virtual void loadKV(const Packets::KVPacket::Iterator& it);
    virtual void onNodeInfoChanged() {}
    virtual void onNodeUnused() = 0;

    void loadFrom(const Packets::NodeInfo& info);
    void addUse();
    void releaseUse();
    // Null drops the connection; raises boost::bad_weak_ptr for a connection already gone.
    void replaceP2PConnection(ASIO::IOStream* connection);
    void addMyStream(BaseStream* stream);
    void delMyStream(BaseStream* stream);

    uint32_t did() const { return m_did; }
    uint32_t key() const { return m_key; }
    uint32_t flags() const { return m_flags; }
    bool isSystemProxy() const { return (m_flags & 2) != 0; }
    const std::string& name() const { return m_name; }
    // The name before its first ':'; empty without one.
    std::string namePrefix() const;
    uint32_t nodeWord() const { return m_nodeWord; }
    const std::array<uint8_t, 6>& hwAddr() const { return m_hwAddr; }
    const boost::shared_ptr<ASIO::IOStream>& p2pConnection() const { return m_p2pConnection; }
    int useCount() const { return m_useCount; }
    BaseStream* myStreams() const { return m_myStreams; }

    static std::atomic<int32_t> s_baseNodesCount;

private:
    const uint32_t m_did;
    uint32_t m_key;
    uint32_t m_flags = 0;
    std::string m_name;
    uint32_t m_nodeWord = 0;
    std::array<uint8_t, 6> m_hwAddr{};
    boost::shared_ptr<ASIO::IOStream> m_p2pConnection;
    int m_useCount = 0;
    BaseStream* m_myStreams = nullptr;  // newest first, chained through BaseStream::m_nextMyStream
};

// A peer that takes a stream's data from this node.
class StreamSubscriber {
public:
    StreamSubscriber(ASIO::IOStream* connection, uint32_t peerVersion);
    virtual ~StreamSubscriber();

    boost::shared_ptr<ASIO::IOStream> connection;
    uint32_t peerVersion;
    uint32_t lastIndexSent = 0;
    bool active = true;
};
extern std::atomic<int32_t> StreamSubscriberCount;

// What a stream does with its data; the defaults of every stream type.
class AbstractSDM {
public:
    explicit AbstractSDM(BaseStream* stream) : m_stream(stream) {}
    virtual ~AbstractSDM();
    virtual StreamSubscriber* createSubscriber(ASIO::IOStream* connection, uint32_t peerVersion);
    virtual void onN0DataSend(Packets::P2PStrmData*, bool) {}
    // False for an inactive subscriber, which gets nothing.
    virtual bool sendBrodcastDataTo(StreamSubscriber* subscriber, Packets::P2PStrmData* packet);
    virtual void onIgnorePacket(Packets::P2PStrmData* packet, uint32_t lastIndex);
    virtual void onDataLost(uint32_t lastIndex, uint32_t newIndex);
    virtual void onAllBuffersWriten(StreamSubscriber*) {}
    virtual void fixUpSubscribedPacket(Packets::P2PStrmSubscribed& packet) = 0;
    virtual void onNewSubscriber(StreamSubscriber* subscriber, uint32_t peerIndex) = 0;
    virtual void onStrmZeroData(Packets::P2PStrmData*) {}
    virtual void onStrmData(Packets::P2PStrmData* packet) = 0;
    virtual void fixUpStatPacket(StreamSubscriber*, Packets::P2PStrmStat&) {}
    virtual void onSeederStat(const Packets::P2PStrmStat&) {}
    virtual void onDataAck(StreamSubscriber* subscriber, const Packets::P2PStrmDataAck& ack) = 0;
    virtual void onUnsubscribe(StreamSubscriber*) {}
    virtual void destroySDM() { delete this; }
    virtual void dbgInfo(std::string&) {}

protected:
    BaseStream* m_stream;  // owns this manager
};

// The manager of test streams: forwards every packet and keeps the last five for late subscribers.
class TestSDM : public AbstractSDM {
public:
    static constexpr size_t kKept = 5;
    using AbstractSDM::AbstractSDM;
    ~TestSDM() override;
    void onStrmData(Packets::P2PStrmData* packet) override;
    void addData(Packets::P2PStrmData* packet);
    void fixUpSubscribedPacket(Packets::P2PStrmSubscribed& packet) override;
    void onNewSubscriber(StreamSubscriber* subscriber, uint32_t peerIndex) override;
    void onDataAck(StreamSubscriber*, const Packets::P2PStrmDataAck&) override {}

    size_t keptCount() const;

protected:
    // The packets a new subscriber gets, oldest first, at most kKept; the count.
    virtual size_t kept(Packets::P2PStrmData* (&out)[kKept]) const;

private:
    std::deque<Packets::P2PStrmData*> m_kept;  // oldest first, one reference each
};

// Reliable data of a stream; the defaults refuse everything.
class RDataManager {
public:
    explicit RDataManager(const char* name) : m_name(name) {}
    virtual ~RDataManager();
    virtual void destroyRDM() { delete this; }
    virtual void onN0ConnectionChanged(ASIO::IOStream*, ASIO::IOStream*) {}
    // Takes over the creator's reference.
    virtual void sendNewData(Packets::P2PStrmRData* packet, bool askAck);
    virtual void onNewDataReceived(Packets::P2PStrmRData* packet, ASIO::IOStream* connection);
    virtual void onDataAckReceived(const Packets::P2PStrmRDataAck& ack);
    virtual void dbgInfo(std::string&) {}

protected:
    const char* m_name;
};

// A flow of data of one conference from its source node N0 along a tree of seeders. Runs on the session's io
// thread; only the stream-node map is read elsewhere, under m_snmLock.
class BaseStream : public RefObj {
public:
    static constexpr int32_t kNoLevel = -1000000;
    static constexpr uint32_t kNoDelay = 1000000;

    BaseStream(uint32_t conferenceId, uint32_t streamId, uint32_t type, std::string name, BaseNode* n0);
    ~BaseStream() override;

    virtual AbstractSDM* createSDM(uint32_t type);
    virtual RDataManager* createRDM(uint32_t type) = 0;
    // Both take over the creator's reference.
    virtual void send2Server(Packets::BasePacket* packet) = 0;
    virtual void send2Seeder(Packets::BasePacket* packet) = 0;
    virtual void onSNMEntry(const Packets::SNMEntry& entry);
    virtual void onUnSubscribe(StreamSubscriber* subscriber);
    // Called by the owner once the object is complete; raises when the type has no manager.
    virtual void createDataManagers();
    virtual void onBadStat(int) {}
    virtual void onGoodStat(int) {}

    // Once, by the owner, before the stream is used: its calls are checked against that context's thread.
    void bindIoContext(boost::asio::io_context& io) { m_io = &io; }
    // Null until bound.
    boost::asio::io_context* ioContext() const { return m_io; }

    void loadInfo(const Packets::StrmInfo& info);
    void onStreamJoined(const Packets::StrmJoined& joined);
    bool subscribe(ASIO::IOStream* connection, uint32_t peerIndex);
    void unSubscribe(ASIO::IOStream* connection, bool notify);
    void unSubscribeAll();
    void sendPacket2AllSubscribers(Packets::BasePacket* packet);
    void sendData2AllSubscribers(Packets::P2PStrmData* packet);
    bool isHaveActiveSubscribers() const;
    void onDataReceive(Packets::P2PStrmData* packet);
    Packets::P2PStrmSubscribed* createSubscribedPacket();
    void sendJoinPacket(uint32_t seederDid);
    void brodcastStreamInfo();
    void onSubscribed(const Packets::P2PStrmSubscribed& packet, BaseNode* seeder);
    void onSeederConnectionUpdated(BaseNode* seeder, bool announce);
    void onSubscriberAllBuffersWriten(ASIO::IOStream* connection);
    void onPong(const Packets::P2PStrmPong& pong, ASIO::IOStream* connection);
    void onStat(const Packets::P2PStrmStat& stat, ASIO::IOStream* connection);
    void onDataAck(ASIO::IOStream* connection, const Packets::P2PStrmDataAck& ack);

    uint32_t conferenceId() const { return m_conferenceId; }
    uint32_t streamId() const { return m_streamId; }
    uint32_t type() const { return m_type; }
    const std::string& name() const { return m_name; }
    uint32_t n0Did() const { return m_n0Did; }
    AbstractSDM* sdm() const { return m_sdm; }
    RDataManager* rdm() const { return m_rdm; }
    int32_t level() const { return m_level; }
    uint32_t announcedDelay() const { return m_seederDelay + m_seederRtt; }
    uint32_t seederDid() const { return m_seederDid; }
    uint64_t seederConnection() const { return m_seederConnection; }
    uint32_t lastIndex() const { return m_lastIndex; }
    StreamSubscriber* subscriber(ASIO::IOStream* connection) const;
    size_t subscriberCount() const { return m_subscribers.size(); }
    // Holds the subscribers' connections' writes over a burst of sends on the stream's thread, so that each
    // writes the burst at once (see ASIO::IOStream::holdWrites).
    class WriteHold {
    public:
        explicit WriteHold(const BaseStream& stream);
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

    private:
        std::vector<boost::shared_ptr<ASIO::IOStream>> m_held;
    };
    // Read under the shared lock.
    Packets::SNMEntry snmEntry(uint32_t did) const;
    std::vector<Packets::SNMEntry> snmEntries() const;

    static std::atomic<int32_t> s_baseStreamsCount;
    BaseStream* m_nextMyStream = nullptr;  // in N0's own-stream list

protected:
    boost::asio::io_context* m_io = nullptr;
    const uint32_t m_conferenceId;
    const uint32_t m_streamId;
    const uint32_t m_type;
    const std::string m_name;
    RefObj::Ptr<BaseNode> m_n0;
    const uint32_t m_n0Did;
    AbstractSDM* m_sdm = nullptr;
    RDataManager* m_rdm = nullptr;
    uint32_t m_seederDid = 0;
    uint64_t m_seederConnection = 0;
    uint32_t m_lastIndex = 0;
    int32_t m_level = kNoLevel;
    uint32_t m_seederDelay = kNoDelay;
    uint32_t m_seederRtt = kNoDelay;
    uint32_t m_lastAnnounce = 0;
    PingStat m_seederStat{5};
    std::map<ASIO::IOStream*, StreamSubscriber*> m_subscribers;
    mutable Utils::SharedMutex m_snmLock;
    StrmNodeMap m_snm GUARDED_BY(m_snmLock);
};

}  // namespace DP
