#pragma once

#include "cvn_vie/ViETypes.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace vz::ViE {

// Which flow quality the channel asks the server for, per receive slot, with a five-second hold-down against
// flapping. The hold-down runs on a monotonic clock: a wall-clock step back would freeze every slot. Engine thread.
class QualityController {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr unsigned kSlots = 25;
    static constexpr std::chrono::microseconds kHoldDown{5000000};

    struct Slot {
        // False while the hold-down runs, unless forced.
        bool update(FlowQuality::Type value, bool force, std::chrono::steady_clock::time_point now);
        // A change of state lifts the hold-down, so the next update applies at once.
        void toggle(bool on);

        FlowQuality::Type quality = FlowQuality::Q180p;
        std::optional<std::chrono::steady_clock::time_point> since;
        bool active = false;
    };

    // An empty clock is the steady clock.
    explicit QualityController(Clock clock = {});

    // smallTile for secondary slots, largeTile for slot 0; one mask bit per slot in use; requested qualities are
    // taken at once.
    void update(ViewLayout layout, FlowQuality::Type smallTile, FlowQuality::Type largeTile, unsigned mask,
                const std::map<unsigned, FlowQuality::Type>& requested);
    // Every active slot.
    std::map<unsigned, FlowQuality::Type> slotsState() const;
    // The slot's quality, -1 when inactive; throws VoIPException from slot 25 on.
    int slotState(unsigned slot) const;

private:
    Clock m_clock;
    std::array<Slot, kSlots> m_slots;
    ViewLayout m_layout = Sidebar;
};

}  // namespace vz::ViE
