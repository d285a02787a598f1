#include "cvn_libnode/DP/Node.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libnode/DP/Session.h"

namespace DP {

using namespace Packets;

Node::Node(SessionImpl* session, uint32_t did) : BaseNode(did, 0), m_session(session) {}

Node::~Node() = default;

void Node::loadKV(const KVPacket::Iterator& it) {
    switch (it.name()) {
        case kKeyNetworkId:
            m_netId = it.getUInt32();
            break;
        case kKeyInternetIp:
            m_internetIp = it.getUInt32();
            break;
        case kKeyLocalIp:
            m_localIp = it.getUInt32();
            break;
        case kKeyLocalPort:
            m_localPort = it.getUInt16();
            break;
        case kKeyFingerprint:
            m_fingerprint = it.getCStr();
            break;
        case kKeyTLSName:
            m_tlsName = it.getCStr();
            break;
        default:
            BaseNode::loadKV(it);
    }
}

void Node::onNodeUnused() { m_session->pathFinder().moveNodeToUnsed(this); }

PathFinder::PathFinder(SessionImpl* session) : m_session(session) {}

PathFinder::~PathFinder() = default;

RefObj::Ptr<Node> PathFinder::getNode(uint32_t did, bool use) {
    RefObj::Ptr<Node> node;
    {
        Utils::LockGuard guard(m_lock);
        const auto used = m_used.find(did);
        if (used != m_used.end()) {
            node = used->second;
        } else {
            for (auto it = m_unused.begin(); it != m_unused.end(); ++it) {
                if ((*it)->did() != did) continue;
                node = *it;
                if (use) {
                    LOGF(Log::DBG, "Move node %u to used nodes list", did);
                    m_used[did] = node;
                    m_unused.erase(it);
                }
                break;
            }
            if (!node && use) {
                node = RefObj::Ptr<Node>(new Node(m_session, did));
                m_used[did] = node;
            }
        }
    }
    if (node && use) node->addUse();
    return node;
}

void PathFinder::moveNodeToUnsed(Node* node) {
    RefObj::Ptr<Node> held(node, true);
    {
        Utils::LockGuard guard(m_lock);
        const auto used = m_used.find(node->did());
        if (used == m_used.end()) {
            LOGF(Log::PNC, "PathFinder::moveNodeToUnsed() - node %u not found in used list", node->did());
        } else {
            bool cached = false;
            for (const auto& entry : m_unused) cached = cached || entry.get() == node;
            if (cached) {
                LOGF(Log::PNC, "PathFinder::moveNodeToUnsed() - node %u already in unused list", node->did());
            } else {
                LOGF(Log::DBG, "Move node %u to UNused nodes list", node->did());
                m_unused.push_front(held);
                m_used.erase(used);
                while (m_unused.size() > kUnusedCache) m_unused.pop_back();
            }
        }
    }
    if (node->p2pConnection()) node->replaceP2PConnection(nullptr);
}

void PathFinder::close() {
    std::map<uint32_t, RefObj::Ptr<Node>> used;
    std::list<RefObj::Ptr<Node>> unused;
    {
        Utils::LockGuard guard(m_lock);
        used.swap(m_used);
        unused.swap(m_unused);
    }
    for (auto& [did, node] : used)
        if (node->p2pConnection()) node->replaceP2PConnection(nullptr);
}

size_t PathFinder::usedCount() {
    Utils::LockGuard guard(m_lock);
    return m_used.size();
}

size_t PathFinder::unusedCount() {
    Utils::LockGuard guard(m_lock);
    return m_unused.size();
}

}  // namespace DP
