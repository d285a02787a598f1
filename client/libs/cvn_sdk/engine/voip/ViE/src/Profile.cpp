/*
 * Works out the picture size, frame rate and bitrate bounds of a video profile from its type and
 * the wanted flow quality. The full constructor shrinks the given size for a low flow, then
 * minBitrate and maxBitrate take the matching table row, whose figures an environment variable can
 * replace. find chooses the type from a height and goes through that same constructor.
 */
#include "cvn_vie/Profile.h"

#include "cvn_voip_core/VoIPException.h"

#include <boost/lexical_cast.hpp>

#include <cstdlib>
#include <string>

namespace vz::ViE {

namespace {

// The first four values index the arrays in overrideFor, so the order must match kNames. ONone
// lies one past their end and must not be used as an index.
enum Override { O180 = 0, O360 = 1, O720 = 2, O1080 = 3, ONone = 4 };

struct Row {
    uint32_t minHigh, minNormal, maxHigh, maxNormal;
    Override variable;
};

Row row(Profile::Type type, FlowQuality::Type flow) {
    switch (type) {
        case Profile::P240:
            return {350, 120, 600, 240, O180};
        case Profile::P360:
            // In the rows for a reduced flow the high and normal figures are equal, so highQuality
            // changes nothing there.
            if (flow == FlowQuality::Q180p) return {120, 120, 240, 240, O180};
            return {700, 250, 950, 400, O360};
        case Profile::P720:
            if (flow == FlowQuality::Q360p) return {250, 250, 400, 400, O360};
            if (flow == FlowQuality::Q180p) return {120, 120, 240, 240, O180};
            return {1200, 500, 1600, 700, O720};
        case Profile::P1080:
            if (flow == FlowQuality::Q360p) return {240, 240, 460, 460, O360};
            if (flow == FlowQuality::Q180p) return {150, 150, 180, 180, O180};
            return {2000, 950, 3000, 1200, O1080};
        default:
            return {120, 120, 240, 240, ONone};
    }
}

// Every lookup reads all four variables, so a malformed one fails whatever row was asked for.
uint32_t overrideFor(Override which) {
    static const char* const kNames[] = {"QX_BITRATE_180P", "QX_BITRATE_360P", "QX_BITRATE_720P", "QX_BITRATE_1080P"};
    uint32_t values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // An unset variable leaves 0, which the callers take as no override. Text that is not a
        // number makes lexical_cast throw.
        const char* text = std::getenv(kNames[i]);
        if (text != nullptr) values[i] = boost::lexical_cast<uint32_t>(std::string(text));
    }
    return which == ONone ? 0 : values[which];
}

[[noreturn]] void unknownType(uint32_t type) {
    throw VoIPException("Can't init ViE::Profile with unknown type [" + std::to_string(type) + "]");
}

uint32_t baseSize(Profile::Type type) {
    static const uint32_t kBase[] = {240, 360, 720, 1080};
    if (type > 3) unknownType(type);
    return kBase[type];
}

}  // namespace

Profile::Profile(Type type, float) : m_type(type) { m_width = m_height = baseSize(type); }

Profile::Profile(Type type, uint32_t width, uint32_t height, uint32_t fps, FlowQuality::Type flow, bool highQuality)
    : m_type(type), m_width(width), m_height(height) {
    if (type > 3) unknownType(type);
    FlowQuality::Type rowFlow = FlowQuality::Q720p;
    bool high = highQuality;
    uint32_t divisor = 1;
    switch (type) {
        case P240:
            break;
        case P360:
            rowFlow = FlowQuality::Q360p;
            if (flow == FlowQuality::Q180p) {
                rowFlow = FlowQuality::Q180p;
                high = false;
                // A square picture up to 359 wide becomes 180 by 180. Other shapes are halved, so
                // 640 by 360 becomes 320 by 180.
                if (float(height) / float(width) == 1.0f && width <= 359) {
                    m_width = m_height = 180;
                } else {
                    divisor = 2;
                }
            }
            break;
        case P720:
        case P1080:
            if (flow == FlowQuality::Q180p || flow == FlowQuality::Q360p) {
                rowFlow = flow;
                high = false;
                // Both types land on the same sizes: for Q360p, 1280x720 / 2 and 1920x1080 / 3
                // give 640x360; for Q180p the divisors 4 and 6 give 320x180.
                divisor = (type == P720 ? 2u : 3u) * (flow == FlowQuality::Q180p ? 2u : 1u);
            }
            break;
    }
    m_width /= divisor;
    m_height /= divisor;
    m_minBitrate = minBitrate(type, rowFlow, high);
    m_maxBitrate = maxBitrate(type, rowFlow, high);
    m_framerate = fps;
}

uint32_t Profile::minBitrate(Type type, FlowQuality::Type flow, bool highQuality) {
    const Row r = row(type, flow);
    // maxBitrate returns the same pinned value, so both bounds meet. The variable follows the row
    // and not the type: a P720 profile at Q360p heeds QX_BITRATE_360P.
    if (const uint32_t pinned = overrideFor(r.variable); pinned > 0) return pinned;
    return highQuality ? r.minHigh : r.minNormal;
}

uint32_t Profile::maxBitrate(Type type, FlowQuality::Type flow, bool highQuality) {
    const Row r = row(type, flow);
    if (const uint32_t pinned = overrideFor(r.variable); pinned > 0) return pinned;
    return highQuality ? r.maxHigh : r.maxNormal;
}

Profile Profile::find(uint32_t width, uint32_t height, uint32_t fps, FlowQuality::Type flow, bool highQuality) {
    static const uint32_t kBase[] = {240, 360, 720};
    Type type = P720;
    for (uint32_t i = 0; i + 1 < 3; ++i) {
        // The cut points are the midpoints 300 and 540: height 299 gives P240, 300 gives P360, and
        // 540 or more stays P720. P1080 is never chosen here.
        if ((kBase[i] + kBase[i + 1]) / 2 > height) {
            type = Type(i);
            break;
        }
    }
    return Profile(type, width, height, fps, flow, highQuality);
}

}  // namespace vz::ViE
