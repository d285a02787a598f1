/*
 * Carries the settings of a conference layout as one copyable value that can be compared and
 * printed.
 */
#pragma once

#include "cvn_common/Exception.h"
#include "cvn_vie/ViETypes.h"

#include <cstdint>
#include <iosfwd>

namespace rz::types {

// How the video engine lays out the conference: streams received, the primary stream's fate, the layout.
class ConferenceMode : public Printable {
public:
    ConferenceMode() = default;
    ConferenceMode(uint32_t recvStreams, bool discardPrimaryStream, vz::ViE::ViewLayout layout, bool force)
        : recvStreams(recvStreams), discardPrimaryStream(discardPrimaryStream), layout(layout), force(force) {}
    ConferenceMode(const ConferenceMode&) = default;
    ConferenceMode& operator=(const ConferenceMode&) = default;
    ~ConferenceMode() override;

    std::ostream& printOn(std::ostream& os) const override;
    // force counts too: two modes with the same streams and layout but a different force are
    // unequal, so a switch to a forced mode shows as a change.
    bool operator==(const ConferenceMode& other) const {
        return recvStreams == other.recvStreams && discardPrimaryStream == other.discardPrimaryStream &&
               layout == other.layout && force == other.force;
    }

    // A default mode asks for one stream, keeps the primary one and forces nothing.
    uint32_t recvStreams = 1;
    bool discardPrimaryStream = false;
    vz::ViE::ViewLayout layout = vz::ViE::VL_Default;
    bool force = false;
};

}  // namespace rz::types
