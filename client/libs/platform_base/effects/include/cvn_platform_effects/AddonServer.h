#pragma once

#include "cvn_platform_effects/PersonRegion.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cvn::effects {

// Finds the largest face in a small grey picture; runs on the serving thread.
using FaceFinder = std::function<std::optional<FaceBox>(const uint8_t* grey, int width, int height, int stride)>;

// The add-on's side of the exchange: owns the two segments and serves the client's frames one at a time.
class AddonServer {
public:
    struct Options {
        bool create = false;  // remove this user's stale segments of the same name first
        int detectEvery = 5;  // frames between face searches
        PersonRegion::Timing timing{};
    };

    static constexpr int kDetectWidth = 320;
    static constexpr int kDetectHeight = 180;

    AddonServer(std::string name, FaceFinder finder, Options options);
    ~AddonServer();
    AddonServer(const AddonServer&) = delete;
    AddonServer& operator=(const AddonServer&) = delete;

    // Creates "<name>_info_shm" and "<name>_shm", readable and writable by this user only. False with a reason when
    // a segment of that name exists (another user's, or this user's without create) or can't be made.
    bool open(std::string& error);
    // Serves frames until stop is set; polls the frame flag every millisecond.
    void run(const std::atomic<bool>& stop);
    // Serves one frame if one is waiting; true when it did.
    bool serveOnce();
    // Removes both segments (also done by the destructor once opened).
    void close();

    // The region used for the last frame, in that frame's pixels.
    std::optional<Region> lastRegion() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::effects
