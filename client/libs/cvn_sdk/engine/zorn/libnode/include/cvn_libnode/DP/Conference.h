#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"
#include "cvn_libnode/DP/Node.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace DP {

class SessionImpl;

// A conference's stream, from this node's side. Io thread, except isMy.
class Stream : public BaseStream {
public:
    Stream(SessionImpl* session, uint32_t conferenceId, uint32_t streamId, uint32_t type, const char* name,
           BaseNode* n0);
    ~Stream() override;

    AbstractSDM* createSDM(uint32_t type) override;
    RDataManager* createRDM(uint32_t type) override;
    void send2Server(Packets::BasePacket* packet) override;
    void send2Seeder(Packets::BasePacket* packet) override;

    bool isMy() const;
    void close();
    void dbgInfo(std::string& out);
    bool closed() const { return m_closed; }

private:
    SessionImpl* m_session;
    bool m_closed = false;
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

// One member of a conference, copied out by value.
struct CnfNode {
    RefObj::Ptr<Node> node;
    uint32_t seedPriority = 0;
    uint32_t declineReason = 0;
    uint32_t declineExpiry = 0;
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
    void getAllStreams(std::vector<RefObj::Ptr<Stream>>& out) EXCLUDES(m_lock);
    size_t size() EXCLUDES(m_lock);
    void dbgList(std::string& out) EXCLUDES(m_lock);

private:
    SessionImpl* m_session;
    Utils::Mutex m_lock;
    std::map<uint32_t, RefObj::Ptr<Conference>> m_conferences GUARDED_BY(m_lock);
};

}  // namespace DP
