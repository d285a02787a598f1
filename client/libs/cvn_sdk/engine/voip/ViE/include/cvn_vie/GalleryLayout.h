#pragma once

#include "cvn_vie/PresentersRelay.h"

#include <cstdint>

namespace vz::ViE {

// A grid of equal tiles showing the presenters stack a page at a time: camera senders kept ahead of sessions
// without video, the hole of a leaving session filled from the end, paging or scrolling on rewinds. Engine thread.
class GalleryLayout final : public PresentersRelay::Layout {
public:
    explicit GalleryLayout(PresentersRelay& relay);

    bool setup(bool changed, uint32_t streams, bool primaryDiscard, bool force) override;
    void onActiveSpeakerChanged(uint32_t) override {}
    void onParticipantJoined(uint32_t id) override;
    void onParticipantLeft(uint32_t id) override;
    void onParticipantSelected(uint32_t, uint32_t) override {}
    bool isParticipantSuitable(uint32_t id) const override;
    bool onTimerEvent(int) override { return false; }
    void onRewind(RewindDirection direction, uint32_t positions) override;
    void onRewindStarted() override {}
    void onRewindStopped() override {}

    void update();
    uint32_t offset() const { return m_uOffset; }

private:
    void reorder(uint32_t streams);

    uint32_t m_uOffset = 0;
    uint32_t m_uRewindStep = 0;
};

}  // namespace vz::ViE
