#pragma once

#include "cvn_platform_effects/PersonRegion.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cvn::effects {

// A tightly packed I420 picture: Y (width * height), then U and V (each width/2 * height/2). Even sizes only.
struct PlanarView {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;

    uint8_t* y() const { return data; }
    uint8_t* u() const { return data + size_t(width) * height; }
    uint8_t* v() const { return u() + size_t(width / 2) * (height / 2); }
    static size_t bytes(int width, int height) { return size_t(width) * height * 3 / 2; }
};

// Person weight per pixel, 255 inside the region, 0 outside, with a feathered edge.
std::vector<uint8_t> renderMask(const Region& region, int width, int height);

// Three box-blur passes over each plane.
void blurPlanes(const PlanarView& picture);

// A picture to put behind the person, read from a JPEG or PNG file and scaled to cover the frame (cut to the frame's
// aspect, centred). Unreadable files leave it empty.
class BackgroundImage {
public:
    // Reloads only when the path or the size changed. False when the file can't be read.
    bool prepare(const std::string& path, int width, int height);
    const std::vector<uint8_t>& picture() const { return m_picture; }

private:
    std::string m_path;
    int m_width = 0;
    int m_height = 0;
    bool m_ok = false;
    std::vector<uint8_t> m_picture;
};

// The effects the add-on offers, in place on one picture.
class EffectRenderer {
public:
    // effect is one of ipc::EffectType; path is the background image for the image effect. Returns false when the
    // picture was left unchanged because the effect could not be made (an unreadable image).
    bool apply(const PlanarView& picture, const Region& region, uint32_t effect, const std::string& path);

private:
    BackgroundImage m_background;
    std::string m_reportedPath;
    std::vector<uint8_t> m_blurred;
};

// Writes the stand-in's built-in backgrounds, a few 1280x720 PNG pictures, into folder; false when one failed.
bool writeGeneratedBackgrounds(const std::string& folder);

}  // namespace cvn::effects
