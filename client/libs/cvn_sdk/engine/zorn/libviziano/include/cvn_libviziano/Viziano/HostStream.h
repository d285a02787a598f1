#pragma once

#include "cvn_libviziano/Viziano/DPStream.h"
#include "cvn_libviziano/Viziano/Encoder.h"

#include <cstdint>
#include <functional>

namespace Viziano {

// The presenter's side of a screen stream: encodes images onto the data stream, chooses and announces the painter
// id, merges what viewers draw and tells each how far it was merged, and answers draw-information questions. The
// concrete streams give the painter its size (app_fixUpPainter).
class AHostStream : public ADPStream {
public:
    static constexpr uint32_t kPainterKey = 0x80000000;
    static constexpr unsigned kNewPainterId = 0xFFFFFFFF;
    static constexpr unsigned kSamePainterId = 0xFFFFFFFE;
    static constexpr uint32_t kNoDistance = 1000000;

    // The clock is the encoder's and the painter ids' (seconds from its milliseconds); the system's without one.
    AHostStream(AClient* client, const char* name, std::function<uint64_t()> clock = {});
    ~AHostStream() override;

    void app_processRData() override;
    void app_requestPainter(unsigned painterId) override;
    void app_attachVZStream(DP::VZStream* stream) override;
    void app_createPainter(unsigned painterId, int width, int height, unsigned background) override;
    virtual void app_onWhiteBoardImageChanged() {}

    // Called with the painter's lock held; lets it go in every case.
    void app_processDrawInfoRequestAndUnlockPainter(WhiteBoard::LocalPainter* painter) RELEASE(painter->image.lock);

    Encoder& encoder() { return m_encoder; }
    unsigned requestedPainter() const { return requestedPainterId; }

private:
    unsigned generatedPainterId() const;
    // Every viewer's merged state, under the painter's lock.
    void sendAllPeerStates(WhiteBoard::LocalPainter& painter);
    void sendPainterId(uint32_t id);

    std::function<uint64_t()> m_wallSeconds;
    Encoder m_encoder;
};

}  // namespace Viziano
