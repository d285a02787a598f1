#pragma once

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"
#include "cvn_libdp/DP/RData.h"
#include "cvn_libnode/DP/Node.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace DP {

class Conference;
class SessionImpl;

// One member of a conference, copied out by value.
struct CnfNode {
    RefObj::Ptr<Node> node;
    uint32_t seedPriority = 0;
    uint32_t declineReason = 0;
    uint32_t declineExpiry = 0;
};

struct PathFinder::FullNodeInfo {
    RefObj::Ptr<Conference> conference;
    RefObj::Ptr<Stream> stream;
    CnfNode member;
};

// A conference's stream, from this node's side. As the source it hands its data to its subscribers; as a
// receiver it switches to the seeder the path finder selected once that seeder answered, and keeps away from
// peers that declined; as a relay it serves subscribers within the session's upload limit. Io thread, except
// isMy, sendData and dbgInfo.
class Stream : public BaseStream, private RDataPaths {
public:
    // Seconds a decline of each reason keeps a peer from being asked again.
    static uint32_t declineHoldSeconds(uint32_t reason);
    static constexpr uint32_t kSwitchDelayMs = 200;
    // A new stream waits this long for a peer before it takes the system proxy.
    static constexpr uint32_t kProxyGraceMs = 1400;
    static constexpr uint32_t kProxyWaitMs = 1500;
    static constexpr uint32_t kHadSubscribersMs = 2500;

    // A member entry and the id of the connection this stream's subscription to it went over (0: none).
    struct SeederSlot {
        CnfNode member;
        uint64_t connection = 0;
        void clear() { *this = SeederSlot(); }
    };

    Stream(SessionImpl* session, uint32_t conferenceId, uint32_t streamId, uint32_t type, const char* name,
           BaseNode* n0);
    ~Stream() override;

    AbstractSDM* createSDM(uint32_t type) override;
    RDataManager* createRDM(uint32_t type) override;
    void send2Server(Packets::BasePacket* packet) override;
    void send2Seeder(Packets::BasePacket* packet) override;
    void onSNMEntry(const Packets::SNMEntry& entry) override;
    void onUnSubscribe(StreamSubscriber* subscriber) override;
    void onBadStat(int n) override;
    void onGoodStat(int n) override;

    bool isMy() const;
    // Any thread; the caller's reference passes to the call.
    void sendData(Packets::P2PStrmData* packet);
    // A burst, in order: one lock and at most one wake of the io thread for all of them. Any thread; the caller's
    // references pass to the call.
    void sendData(Packets::P2PStrmData* const* packets, size_t count);
    void loadInfo(const Packets::StrmInfo& info);
    void onStreamJoined(const Packets::StrmJoined& joined);

    bool isSeeder(Node* node) const;
    bool selectSeeder(CnfNode& candidate);
    void updateSeeder(bool preferedSeeder);
    void doUpdateSeeder();
    void subscribeCon(ASIO::IOStream* connection, uint32_t peerIndex);
    void onSubscribed(const Packets::P2PStrmSubscribed& packet, uint32_t sender, ASIO::IOStream* connection);
    void onStreamData(Packets::P2PStrmData* packet, uint32_t sender, ASIO::IOStream* connection);
    void onStrmDecline(ASIO::IOStream* connection, uint32_t reason);
    void onStrmDecline(Conference* conference, const CnfNode& member, uint32_t reason);
    void resetHadSubscribersWithDelay();
    void close();
    void dbgInfo(std::string& out);

    // Any thread: sendData reads it from the sender's thread while close() sets it on the io thread.
    bool closed() const { return m_closed.load(); }
    // Any thread.
    bool haveSubscribers() const { return m_haveSubscribers.load(); }
    const SeederSlot& currentSeeder() const { return m_currentSeeder; }
    const SeederSlot& selectedSeeder() const { return m_selectedSeeder; }
    bool isHadSubscribers() const { return m_isHadSubscribers; }
    uint32_t misroutedCount() const { return m_misrouted; }

private:
    bool streamStopped() const override { return m_closed.load(); }
    BaseNode* findSystemProxy(uint32_t exclude, bool& conferenceFound) override;
    void doSendData(Packets::P2PStrmData* packet);
    void sendPendingData() EXCLUDES(m_pendingLock);
    void announceProxyConnection(uint32_t did);
    void restart(RefObj::Ptr<ASIO::Timer>& timer, uint32_t ms, void (Stream::*handler)());
    void onSubscriberTimer();
    void onDeclineTimer();
    static uint64_t connectionIdOf(Node* node);
    // The io thread changes the current seeder under m_slotLock, which the console's reads take.
    void setCurrentSeeder(const SeederSlot& slot);

    SessionImpl* m_session;
    SeederSlot m_currentSeeder;
    SeederSlot m_selectedSeeder;
    bool m_isHadSubscribers = false;
    std::atomic<bool> m_closed{false};
    uint32_t m_created = 0;
    Utils::Mutex m_lock;
    Utils::Mutex m_slotLock;
    RefObj::Ptr<ASIO::Timer> m_subscriberTimer;
    RefObj::Ptr<ASIO::Timer> m_seederTimer;
    RefObj::Ptr<ASIO::Timer> m_declineTimer;
    uint32_t m_misrouted = 0;
    std::atomic<bool> m_haveSubscribers{false};
    Utils::Mutex m_pendingLock;
    std::vector<Packets::P2PStrmData*> m_pendingData GUARDED_BY(m_pendingLock);  // sent on the io thread, in order
    std::atomic<bool> m_havePending{false};  // m_pendingData is not empty: the io thread's sends look without the lock
    // The io thread's spare list, given to m_pendingData at each burst so that a burst's list keeps its room.
    std::vector<Packets::P2PStrmData*> m_spareData;
};

class StrmList {
public:
    explicit StrmList(SessionImpl* session) : m_session(session) {}
    virtual ~StrmList();

    // Raises when the id is taken.
    RefObj::Ptr<Stream> create(uint32_t conferenceId, uint32_t streamId, uint32_t type, const char* name, BaseNode* n0)
        EXCLUDES(m_lock);
    bool removeStream(uint32_t streamId) EXCLUDES(m_lock);
    RefObj::Ptr<Stream> get(uint32_t streamId) EXCLUDES(m_lock);
    void unSubscribeFromAll(ASIO::IOStream* connection) EXCLUDES(m_lock);
    void getAll(std::vector<RefObj::Ptr<Stream>>& out) EXCLUDES(m_lock);
    void stopAll() EXCLUDES(m_lock);
    size_t size() EXCLUDES(m_lock);
    void dbgList(std::string& out) EXCLUDES(m_lock);

private:
    SessionImpl* m_session;
    Utils::Mutex m_lock;
    std::map<uint32_t, RefObj::Ptr<Stream>> m_streams GUARDED_BY(m_lock);
};

class CnfNodeList {
public:
    explicit CnfNodeList(SessionImpl* session) : m_session(session) {}
    virtual ~CnfNodeList();

    CnfNode node(uint32_t did, bool create, bool& created, uint32_t priority) EXCLUDES(m_lock);
    CnfNode extract(uint32_t did) EXCLUDES(m_lock);
    void setDecline4(uint32_t did, uint32_t reason, uint32_t expiry) EXCLUDES(m_lock);
    void releaseAll() EXCLUDES(m_lock);
    RefObj::Ptr<Node> getSystemProxy(uint32_t skip) EXCLUDES(m_lock);
    uint32_t getPreferedSeeder(uint32_t skip) EXCLUDES(m_lock);
    bool isMePreferedSeeder(uint32_t skip);
    size_t size() EXCLUDES(m_lock);
    void dbgList(std::string& out) EXCLUDES(m_lock);

private:
    SessionImpl* m_session;
    Utils::Mutex m_lock;
    std::map<uint32_t, CnfNode> m_nodes GUARDED_BY(m_lock);
};

class Conference : public RefObj {
public:
    Conference(SessionImpl* session, uint32_t id, std::string name, uint32_t seedPriority);
    ~Conference() override;

    void onNodeInfo(const Packets::NodeInfo& packet);
    void onNodeLeave(uint32_t did);
    void onStreamStarted(uint32_t streamId, uint32_t type, const char* name, uint32_t n0Did);
    void onStrmStoped(const Packets::StrmStoped& packet);
    void startStream(uint32_t type, const char* name);
    bool sendData2Node(Node* node, const void* data, uint32_t length);
    bool sendDCNodeData(const char* target, const void* data, uint32_t length);
    RefObj::Ptr<Stream> getStream(uint32_t streamId) { return m_streams.get(streamId); }
    void close();
    void dbgInfo(std::string& out);

    uint32_t id() const { return m_id; }
    const std::string& name() const { return m_name; }
    uint32_t seedPriority() const { return m_seedPriority; }
    CnfNodeList& members() { return m_members; }
    StrmList& streams() { return m_streams; }

    static std::atomic<int32_t> s_conferencesCount;

private:
    SessionImpl* m_session;
    const uint32_t m_id;
    const std::string m_name;
    const uint32_t m_seedPriority;
    CnfNodeList m_members;
    StrmList m_streams;
};

// The session's conferences by id.
class CnfManager {
public:
    explicit CnfManager(SessionImpl* session) : m_session(session) {}
    virtual ~CnfManager();

    void createConference(uint32_t id, const std::string& name, uint32_t seedPriority) EXCLUDES(m_lock);
    RefObj::Ptr<Conference> get(uint32_t id) EXCLUDES(m_lock);
    RefObj::Ptr<Stream> getStream(uint32_t conferenceId, uint32_t streamId);
    void closeConference(uint32_t id) EXCLUDES(m_lock);
    void close() EXCLUDES(m_lock);
    void onSrvConnectionClosed() { close(); }
    // The reliable data of other nodes' streams may go through the proxy.
    void onSystemProxyConnectionChanged(uint32_t did, ASIO::IOStream* oldConnection, ASIO::IOStream* newConnection);
    void getAllStreams(std::vector<RefObj::Ptr<Stream>>& out) EXCLUDES(m_lock);
    size_t size() EXCLUDES(m_lock);
    void dbgList(std::string& out) EXCLUDES(m_lock);

private:
    SessionImpl* m_session;
    Utils::Mutex m_lock;
    std::map<uint32_t, RefObj::Ptr<Conference>> m_conferences GUARDED_BY(m_lock);
};

}  // namespace DP
