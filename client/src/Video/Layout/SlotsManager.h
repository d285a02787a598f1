#pragma once

#include "Video/Layout/Slot.h"

#include <list>
#include <memory>
#include <vector>

namespace Video {

struct State;

// The fixed pool of 27 slots (receive streams 0 to 24 at their own index, then the self view and the screen share)
// and the algorithm that lays a presenters chain out into the state's main, grid and preview slots. Main thread
// only.
class SlotsManager {
public:
    static constexpr size_t kSlotCount = Slot::kReceiveStreams + 2;

    explicit SlotsManager(State& state);
    ~SlotsManager();
    SlotsManager(const SlotsManager&) = delete;
    SlotsManager& operator=(const SlotsManager&) = delete;

    // The slot of that stream, or null with a warning.
    Slot* getSlot(int streamId) const;
    // A share of one of this pool's slots, for holders that may outlive the pool (the pages' slot objects); null
    // for a slot of another pool. A slot the pool let go reads as one without attendee.
    std::shared_ptr<Slot> share(const Slot* slot) const;
    // `chain` holds the session id shown in each receive stream (0 for none); `count` is the number of slots the
    // page wants and `fill` adds empty ones up to it.
    void presentersChainUpdate(const std::vector<unsigned>& chain, unsigned count, bool fill);
    void createSlotsLayout(const SlotInfo& main, const std::list<SlotInfo>& grid, const SlotInfo& preview);
    // Slots outside the layout lose their attendee.
    void cleanNotInLayoutSlots();
    // Deletes the slots; the state's pointers are dropped with them.
    void cleanup();

private:
    void setup();

    State& m_state;
    std::vector<std::shared_ptr<Slot>> m_slots;
};

}  // namespace Video
