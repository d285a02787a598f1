#pragma once

#include "cvn_vie/PresentersRelay.h"

#include <cstdint>
#include <map>

namespace vz::ViE {

// Maps the presenters chain (view positions) onto receive slots and keeps a participant on its slot while it stays
// in the chain, so reordering tiles never moves video between streams. A plain value: the channel copies it under
// its lock, updates the copy and stores it back.
class StreamsRouter {
public:
    using Chain = PresentersRelay::Chain;

    struct State {
        uint32_t id = 0;
        int32_t front = 0;
        int32_t back = 0;
    };

    void onFrontChainUpdated(const Chain& chain);
    // Slot 0 the primary presenter, slot i the participant whose video arrives on it (0 when unused).
    const Chain& backChain();
    // The view position of an owner; -1 when unknown.
    int frontType(uint32_t owner) const;
    // The receive slot of the participant at a view position; -1 when none.
    int backType(uint32_t position) const;
    // The view positions (0 to 24) that count streams can fill, as bits.
    uint32_t frontMask(uint32_t mask, uint32_t count) const;

    const std::map<uint32_t, State>& states() const { return m_states; }

private:
    Chain m_frontChain;
    Chain m_backChain;
    std::map<uint32_t, State> m_states;
    bool m_rebuild = true;
};

}  // namespace vz::ViE
