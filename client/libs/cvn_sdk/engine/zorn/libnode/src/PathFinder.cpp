// The choice of each received stream's seeder: the system proxy, the stream's source or another member of this
// node's network, whichever is valid and best, made again on every change that can make another one better.
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"

// The arguments are evaluated only while tracing is on, so they must have no side effects the code
// relies on. The do-while makes the macro a single statement, usable in an if without braces.
#define PF_TRACE(...)                                    \
    do {                                                 \
        if (traceSelection) LOGF(Log::DBG, __VA_ARGS__); \
    } while (0)

namespace DP {

// The index holds sets, so the repeated adds made by each scan of a stream change nothing.
void Node2Streams::add(uint32_t did, const StreamId& stream) {
    Utils::LockGuard guard(m_lock);
    m_index[did].insert(stream);
}

// Returns a copy, so that load4Node() can call resetStream() while it walks the result, with the
// lock no longer held.
std::vector<StreamId> Node2Streams::streams4(uint32_t did) const {
    Utils::LockGuard guard(m_lock);
    const auto it = m_index.find(did);
    return it == m_index.end() ? std::vector<StreamId>() : std::vector<StreamId>(it->second.begin(), it->second.end());
}

void Node2Streams::resetNode(uint32_t did) {
    Utils::LockGuard guard(m_lock);
    m_index.erase(did);
}

void Node2Streams::resetStream(const StreamId& stream) {
    Utils::LockGuard guard(m_lock);
    // The index is keyed by node only, so removing a stream means a walk over all nodes. Nodes
    // left without streams are erased, which keeps empty sets out of the map.
    for (auto it = m_index.begin(); it != m_index.end();) {
        it->second.erase(stream);
        it = it->second.empty() ? m_index.erase(it) : std::next(it);
    }
}

void Node2Streams::resetPair(uint32_t did, const StreamId& stream) {
    Utils::LockGuard guard(m_lock);
    const auto it = m_index.find(did);
    if (it == m_index.end()) return;
    it->second.erase(stream);
    if (it->second.empty()) m_index.erase(it);
}

namespace {

// The result points into the connection's protocol and is good only while that lives, so it is
// read at once and not kept. Null means no connection or a protocol of another kind.
const PingStat* roundTrips(Node* node) {
    if (!node->p2pConnection()) return nullptr;
    auto* protocol = dynamic_cast<P2PProtocol*>(node->p2pConnection()->hlIOStream()->protocol());
    return protocol ? &protocol->pingStat() : nullptr;
}

}  // namespace

bool PathFinder::isValidSeeder(Conference* conference, Stream* stream, CnfNode& member) {
    Node* node = member.node.get();
    return isValidSeeder(conference, stream, member, node ? stream->snmEntry(node->did()).level : -1);
}

// The member is usually a copy, so an expired decline is cleared both in the conference and in the
// caller's object. Then come the level, for nodes other than system proxies the ping and priority,
// and last the rule for streams that had subscribers.
bool PathFinder::isValidSeeder(Conference* conference, Stream* stream, CnfNode& member, int32_t level) {
    Node* node = member.node.get();
    if (!node || !node->p2pConnection()) {
        PF_TRACE("    INVALID: not exists or not connected");
        return false;
    }
    PF_TRACE("    PathFinder::isValidSeeder node %u '%s' ...", node->did(), node->name().c_str());
    if (member.declineReason != 0) {
        const uint32_t now = m_session->nowSec();
        // The expiry second itself still counts as declined: with an expiry of 100 the member is
        // refused at 100 and free again at 101.
        if (member.declineExpiry >= now) {
            PF_TRACE("    INVALID: declineReason %u (expire at %u now %u)", member.declineReason, member.declineExpiry,
                     now);
            return false;
        }
        conference->members().setDecline4(node->did(), 0, 0);
        member.declineReason = 0;
        member.declineExpiry = 0;
    }
    if (level < 0) {
        PF_TRACE("    INVALID: nsl=%i", level);
        return false;
    }
    if (!node->isSystemProxy()) {
        const PingStat* stat = roundTrips(node);
        // A node without a measured round trip is refused for now. Its first pong leads to
        // onNodeUpdated(), which considers it again.
        if (!stat || stat->count == 0 || stat->min > kMaxSeederRtt) {
            PF_TRACE("    INVALID: bad ping (Count: %u, Min: %u)", stat ? stat->count : 0u, stat ? stat->min : 0u);
            return false;
        }
        // A lower number ranks better. With an own priority of 5, members with 3 or 5 pass and one
        // with 7 does not; the stream's source is exempt.
        if (node->did() != stream->n0Did() && conference->seedPriority() < member.seedPriority) {
            PF_TRACE("    INVALID: more seed priority then my (%u < %u)", conference->seedPriority(),
                     member.seedPriority);
            return false;
        }
    }
    // Once the stream has had subscribers here, only a system proxy or the source will do, which
    // rules out feeding others from yet another member.
    if (!stream->isHadSubscribers()) return true;
    const bool valid = node->isSystemProxy() || node->did() == stream->n0Did();
    PF_TRACE("    CMP: ((n->isSysProxy()) || (n->did() == s->n0Did())) :: %i", int(valid));
    return valid;
}

// True means the candidate may take the old seeder's place. Between two valid ones a regular
// member beats the source, and the source beats the system proxy. Two members compare by priority:
// 3 replaces 5, while a tie keeps the old one. Any valid candidate replaces an invalid old seeder.
bool PathFinder::compareSeeders(Conference* conference, Stream* stream, CnfNode& old, CnfNode& candidate) {
    PF_TRACE("  Validate new seeder ...");
    if (!isValidSeeder(conference, stream, candidate)) {
        PF_TRACE("FALSE: New seeder is invalid");
        return false;
    }
    PF_TRACE("  Validate old seeder ...");
    if (!isValidSeeder(conference, stream, old)) {
        PF_TRACE("  TRUE: Old seeder is invalid");
        return true;
    }
    Node* n = candidate.node.get();
    Node* o = old.node.get();
    // Counts as a win, so that the caller passes the newer member data on to selectSeeder().
    if (n->did() == o->did()) {
        PF_TRACE("  TRUE: Same seeders");
        return true;
    }
    if (n->isSystemProxy()) {
        PF_TRACE("  FALSE: New is system proxy");
        return false;
    }
    if (o->isSystemProxy()) {
        PF_TRACE("  TRUE: Old is system proxy");
        return true;
    }
    if (n->did() == stream->n0Did()) {
        PF_TRACE("  FALSE: New is N0");
        return false;
    }
    if (o->did() == stream->n0Did()) {
        PF_TRACE("  TRUE: Old is N0 and new not SysProxy ...");
        return true;
    }
    const bool better = candidate.seedPriority < old.seedPriority;
    PF_TRACE("  CMP: (n.seedPriority < old.seedPriority) = %i", int(better));
    return better;
}

bool PathFinder::compareSeeders(Stream* stream, CnfNode& old, CnfNode& candidate) {
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(stream->conferenceId());
    if (!conference) {
        LOGF(Log::PNC, "PathFinder::updateSelectedSeeder(%u) - conference %u not found", stream->streamId(),
             stream->conferenceId());
        return false;
    }
    return compareSeeders(conference.get(), stream, old, candidate);
}

bool PathFinder::updateSelectedSeeder(Conference* conference, Stream* stream, CnfNode& candidate) {
    const uint32_t did = candidate.node ? candidate.node->did() : 0;
    const char* name = candidate.node ? candidate.node->name().c_str() : "";
    PF_TRACE("PathFinder::updateSelectedSeeder(%u, %u, %u: '%s') ...", conference->id(), stream->streamId(), did, name);
    // The better of the selected and the current seeder is found first, and the candidate has to
    // beat that one. If both are invalid, any valid candidate gets through. A candidate without a
    // node fails validation and changes nothing.
    CnfNode best = stream->selectedSeeder().member;
    CnfNode current = stream->currentSeeder().member;
    if (compareSeeders(conference, stream, best, current)) {
        PF_TRACE("****** Compare with current seeder ******");
        best = current;
    } else {
        PF_TRACE("****** Compare with selected seeder ******");
    }
    bool changed = false;
    if (compareSeeders(conference, stream, best, candidate)) changed = stream->selectSeeder(candidate);
    PF_TRACE("PathFinder::updateSelectedSeeder(%u, %u, %u: '%s') RESULT: %i", conference->id(), stream->streamId(), did,
             name, int(changed));
    return changed;
}

bool PathFinder::research4Stream(Conference* conference, Stream* stream) {
    // The node map's writers run on this thread, so a copy taken at once is the map the whole scan sees.
    const std::vector<Packets::SNMEntry> entries = stream->snmEntries();
    const uint32_t ownNet = m_session->client().netId();
    const StreamId id{conference->id(), stream->streamId()};
    bool changed = false;
    for (const Packets::SNMEntry& entry : entries) {
        bool created = false;
        CnfNode member = conference->members().node(entry.ln, false, created, 0);
        if (!member.node) {
            LOGF(Log::PNC, "PathFinder::research4Stream() CNF Node %u not found", entry.ln);
            continue;
        }
        if (member.node->isSystemProxy()) {
            // Indexed whatever its level, so that a later change at this node finds the stream
            // through load4Node(). Nodes of other networks are neither indexed nor considered.
            m_index.add(entry.ln, id);
            // The right side of |= always runs, so later entries are still compared after a first
            // change.
            if (entry.level == 1) changed |= updateSelectedSeeder(conference, stream, member);
        } else if (member.node->netId() == ownNet) {
            m_index.add(entry.ln, id);
            if (entry.level >= 0) changed |= updateSelectedSeeder(conference, stream, member);
        }
    }
    return changed;
}

void PathFinder::fixUpStream(Stream* stream) {
    // A stream of this node's own is not received from anyone and needs no seeder.
    if (stream->isMy()) return;
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(stream->conferenceId());
    if (!conference) {
        LOGF(Log::PNC, "PathFinder::fixUpStream(%u) - conference %u not found", stream->streamId(),
             stream->conferenceId());
        return;
    }
    if (research4Stream(conference.get(), stream)) {
        PF_TRACE("PathFinder::fixUpStream() - s->updateSeeder() ...");
        stream->updateSeeder(conference->members().isMePreferedSeeder(stream->n0Did()));
    }
}

// Entries whose conference or stream is gone are removed from the index on the way. The results
// hold references to both, so callers can go on using them even if a change made for one stream
// removes another.
void PathFinder::load4Node(uint32_t did, std::vector<FullNodeInfo>& out) {
    for (const StreamId& id : m_index.streams4(did)) {
        RefObj::Ptr<Conference> conference = m_session->cnfManager().get(id.first);
        if (!conference) {
            LOGF(Log::PNC, "PathFinder::load4Node() - conference %u not found", id.first);
            m_index.resetStream(id);
            continue;
        }
        RefObj::Ptr<Stream> stream = conference->getStream(id.second);
        if (!stream) {
            LOGF(Log::PNC, "PathFinder::load4Node() - stream %u not found in conference %u", id.second, id.first);
            m_index.resetStream(id);
            continue;
        }
        bool created = false;
        CnfNode member = conference->members().node(did, false, created, 0);
        if (!member.node) {
            LOGF(Log::PNC, "PathFinder::load4Node(%u) - CnfNode not found", did);
            continue;
        }
        out.push_back(FullNodeInfo{conference, stream, member});
    }
}

void PathFinder::onNodeUpdated(Node* node) {
    std::vector<FullNodeInfo> all;
    load4Node(node->did(), all);
    for (FullNodeInfo& info : all) {
        Stream* stream = info.stream.get();
        // A node that already feeds the stream is only checked: still valid, the stream hears of
        // the update; invalid, all candidates are scanned again. A node that does not feed it is
        // just compared as one more candidate.
        if (stream->isSeeder(node)) {
            if (isValidSeeder(info.conference.get(), stream, info.member)) {
                stream->onSeederConnectionUpdated(node, false);
            } else {
                LOGF(Log::WRN,
                     "PathFinder::onNodeP2PConnectionUpdated() - current seeder became invalid for stream %u '%s'",
                     stream->streamId(), stream->name().c_str());
                fixUpStream(stream);
            }
        } else if (updateSelectedSeeder(info.conference.get(), stream, info.member)) {
            stream->updateSeeder(info.conference->members().isMePreferedSeeder(stream->n0Did()));
        }
    }
}

void PathFinder::updateLimit4(Node* node, int limit) {
    if (limit <= 0) return;
    std::vector<FullNodeInfo> all;
    load4Node(node->did(), all);
    for (FullNodeInfo& info : all) {
        // Only a decline with reason 2 is lifted by a new limit; others run until they expire. The
        // local copy is cleared along with the conference's record, because it is the candidate
        // compared next and would otherwise still be refused.
        if (info.member.declineReason != 2) continue;
        info.conference->members().setDecline4(node->did(), 0, 0);
        info.member.declineReason = 0;
        info.member.declineExpiry = 0;
        if (updateSelectedSeeder(info.conference.get(), info.stream.get(), info.member))
            info.stream->updateSeeder(info.conference->members().isMePreferedSeeder(info.stream->n0Did()));
    }
}

void PathFinder::onStreamStoped(uint32_t conferenceId, uint32_t streamId) {
    m_index.resetStream(StreamId{conferenceId, streamId});
}

}  // namespace DP
#undef PF_TRACE
