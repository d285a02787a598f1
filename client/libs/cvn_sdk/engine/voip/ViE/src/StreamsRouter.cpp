/*
 * Keeps presenters in steady stream slots while their places on screen move. Each new front chain
 * (who is shown where) is matched against stored id-to-slot states: an id that already has a slot
 * keeps it where possible, and newcomers take the lowest free one. The back chain (who is carried
 * in which slot) is built from those states on demand and cached until the next front chain.
 * Position 0 needs no state and passes straight through.
 */
#include "cvn_vie/StreamsRouter.h"

#include "cvn_common/Log/Logger.h"

#include <set>
#include <string>
#include <vector>

namespace vz::ViE {

namespace {

constexpr uint32_t kMaxPositions = 25;

// At a position of 1 or more.
bool inChain(const PresentersRelay::Chain& chain, uint32_t id) { return chain.findItem(id) >= 1; }

std::string statesText(const std::map<uint32_t, StreamsRouter::State>& states) {
    std::string text;
    for (const auto& [id, state] : states)
        text += "[" + std::to_string(id) + ":" + std::to_string(state.front) + "=>" + std::to_string(state.back) + "] ";
    return text;
}

}  // namespace

void StreamsRouter::onFrontChainUpdated(const Chain& chain) {
    const size_t n = chain.items.size();
    // Dropping the states on a change of length keeps stored slots within 1 to n-1.
    if (n != m_frontChain.items.size()) m_states.clear();

    if (Log::enabled(Log::EVT)) {
        std::string items;
        for (uint32_t id : chain.items) items += "[" + std::to_string(id) + "] ";
        LOGF(Log::EVT, "[chain#1] %s[state#1] %s", items.c_str(), statesText(m_states).c_str());
    }

    std::set<int32_t> free;
    for (size_t slot = 1; slot < n; ++slot) free.insert(int32_t(slot));

    // Known ids claim their old slots before newcomers get any. Example: after [9,A,B,C] comes
    // [9,B,D,C]; B keeps slot 2, C keeps slot 3 and D gets slot 1.
    for (size_t j = 1; j < n; ++j) {
        const uint32_t id = chain.items[j];
        if (id == 0) continue;
        const auto own = m_states.find(id);
        if (own == m_states.end() || free.count(own->second.back) == 0) continue;
        const int32_t slot = own->second.back;
        free.erase(slot);

        bool held = false;
        std::vector<uint32_t> candidates;
        for (const auto& [other, state] : m_states) {
            if (state.back != slot) continue;
            if (inChain(chain, other) && inChain(m_frontChain, other)) {
                held = true;
            } else {
                candidates.push_back(other);
            }
        }
        // Two states can name one slot, since a departed id is remembered for a while. An id
        // present in both chains wins; otherwise the first candidate in the new chain stays. A
        // loser is treated as a newcomer below.
        bool spared = held;
        for (uint32_t other : candidates) {
            if (!spared && inChain(chain, other)) {
                spared = true;
                continue;
            }
            m_states.erase(other);
        }
    }

    if (Log::enabled(Log::EVT)) {
        std::string slots;
        for (int32_t slot : free) slots += "[" + std::to_string(slot) + "]";
        LOGF(Log::EVT, "[state#2] %s FREE: %s", statesText(m_states).c_str(), slots.c_str());
    }

    for (size_t j = 1; j < n; ++j) {
        const uint32_t id = chain.items[j];
        if (id == 0) continue;
        const auto own = m_states.find(id);
        if (own != m_states.end()) {
            own->second.front = int32_t(j);
            continue;
        }
        if (free.empty()) {
            LOGF(Log::FLT, "There's no free slot for chain's item(%u,%zu)", id, j);
            continue;
        }
        const int32_t slot = *free.begin();
        free.erase(free.begin());
        m_states[id] = State{id, int32_t(j), slot};
    }

    // An id that has just left stays for one more update, so a quick return can get its slot back.
    std::erase_if(m_states, [&](const auto& entry) {
        return !inChain(m_frontChain, entry.first) && !inChain(chain, entry.first);
    });

    m_frontChain = chain;
    m_rebuild = true;
    LOGF(Log::EVT, "[state#3] %s", statesText(m_states).c_str());
}

// The reference points at the cache, which a later rebuild overwrites; copy the items to keep
// them.
const StreamsRouter::Chain& StreamsRouter::backChain() {
    if (!m_rebuild) return m_backChain;
    m_backChain = m_frontChain;
    m_backChain.items.clear();
    m_backChain.allNull = true;
    const size_t n = m_frontChain.items.size();
    if (n == 0) return m_backChain;
    m_backChain.pushItem(m_frontChain.items[0]);
    for (size_t slot = 1; slot < n; ++slot) {
        uint32_t carried = 0;
        for (const auto& [id, state] : m_states) {
            // A remembered id that is no longer shown must not claim the slot.
            if (state.back == int32_t(slot) && inChain(m_frontChain, id)) {
                carried = id;
                break;
            }
        }
        m_backChain.pushItem(carried);
    }
    m_rebuild = false;
    return m_backChain;
}

int StreamsRouter::frontType(uint32_t owner) const {
    const auto it = m_states.find(owner);
    return it == m_states.end() ? -1 : it->second.front;
}

int StreamsRouter::backType(uint32_t position) const {
    if (position >= m_frontChain.items.size() || m_states.empty()) return -1;
    const auto it = m_states.find(m_frontChain.items[position]);
    return it == m_states.end() ? -1 : it->second.back;
}

// Picks filled positions from the front until count is reached. With mask 1, count 3 and front
// [0,7,0,9], bits 0, 1 and 3 give 0xB.
uint32_t StreamsRouter::frontMask(uint32_t mask, uint32_t count) const {
    uint32_t result = 0;
    uint32_t chosen = 0;
    for (uint32_t p = 0; p < kMaxPositions && chosen < count; ++p) {
        if (p >= m_backChain.items.size() || p >= m_frontChain.items.size()) break;
        const bool pick = (p == 0 && (mask & 1) != 0) || m_frontChain.items[p] != 0;
        if (!pick) continue;
        result |= 1u << p;
        ++chosen;
    }
    return result;
}

}  // namespace vz::ViE
