#pragma once

#include "cvn_vie/ViETypes.h"

#include <cstdint>

namespace vz::ViE {

// The encoding profile of one sent flow: resolution class, size, bit-rate bounds (kbit/s) and frame rate.
// The bit rates can be pinned per flow with QX_BITRATE_180P/360P/720P/1080P, read at every lookup.
class Profile {
public:
    enum Type : uint32_t { P240 = 0, P360 = 1, P720 = 2, P1080 = 3 };

    // Width and height are the class's base size; the float is not used. A type above 3 throws VoIPException.
    Profile(Type type, float unused);
    Profile(Type type, uint32_t width, uint32_t height, uint32_t fps, FlowQuality::Type flow, bool highQuality);

    // A set override that is not a number throws boost::bad_lexical_cast.
    static uint32_t minBitrate(Type type, FlowQuality::Type flow, bool highQuality);
    static uint32_t maxBitrate(Type type, FlowQuality::Type flow, bool highQuality);
    // The class from the height (below 300, below 540, else 720; 1080 is never chosen).
    static Profile find(uint32_t width, uint32_t height, uint32_t fps, FlowQuality::Type flow, bool highQuality);

    Type type() const { return m_type; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t minBitrate() const { return m_minBitrate; }
    uint32_t maxBitrate() const { return m_maxBitrate; }
    uint32_t framerate() const { return m_framerate; }

private:
    Type m_type;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_minBitrate = 0;
    uint32_t m_maxBitrate = 0;
    uint32_t m_framerate = 0;
};

}  // namespace vz::ViE
