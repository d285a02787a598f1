#pragma once

#include "cvn_vie/PresentersRelay.h"

#include <cstdint>
#include <vector>

namespace vz::ViE {

// One primary place for the primary presenter and up to 24 side places: follows the active speaker with switching
// timers, keeps pins, and scrolls the side places on rewinds. Engine thread, inside the relay's calls.
class SidebarLayout final : public PresentersRelay::Layout {
public:
    explicit SidebarLayout(PresentersRelay& relay);

    bool setup(bool relayout, uint32_t streams, bool discard, bool force) override;
    void onActiveSpeakerChanged(uint32_t id) override;
    void onParticipantJoined(uint32_t id) override;
    void onParticipantLeft(uint32_t id) override;
    void onParticipantSelected(uint32_t index, uint32_t id) override;
    bool isParticipantSuitable(uint32_t id) const override;
    bool onTimerEvent(int elapsed) override;
    void onRewind(RewindDirection direction, uint32_t count) override;
    void onRewindStarted() override;
    void onRewindStopped() override;

    // Place k's session; 0 for an empty place.
    uint32_t placeID(size_t k) const { return k < places.size() ? places[k].id : 0; }
    uint32_t placeOrder(size_t k) const { return k < places.size() ? places[k].orderID : 0; }

private:
    using Candidates = std::vector<Participant>;

    std::vector<Participant> candidates() const;
    Participant primaryPresenter() const;
    uint32_t primarySelection() const;
    void insertPrimary(const Participant& primary, const Candidates& candidates, bool notify);
    bool insertParticipant(const Participant& target, bool notify);
    void initChainItems();
    void update();
    void updatePresentersChain();
    void updateChain();
    void fillChain(const Participant& primary, const Candidates& candidates);
    void clearChain();
    Chain buildPresentersChain(const Participant& primary, const Candidates& candidates);
    PresentersRelay::ChainItem findChainItem(uint32_t id) const;
    // The first side place holding id, -1 when none (id 0 never has one).
    int sidePlace(uint32_t id) const;
    int firstEmptySidePlace() const;
    // The side place with the smallest order id that is not pinned to its session; -1 when all are.
    int oldestUnpinnedSidePlace() const;
    void give(size_t place, const Participant& participant);
    void postponeAsSwitching(bool keepWatch = false);
    void resetAsSwitching();
    void shiftRewindHead(RewindDirection direction);

    uint32_t activeSpeaker = 0;
    uint32_t previousSpeaker = 0;
    uint32_t savedPrimarySelection = 0;
    PresentersRelay::TopSpeaker topSpeaker;
    int switchCountdown = 3000;
    int rewindHead = -1;
    int rewindDirection = -1;
    bool capturing = false;
};

}  // namespace vz::ViE
