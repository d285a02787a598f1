#include "cvn_platform_effects/PersonRegion.h"

#include <cmath>

namespace cvn::effects {

namespace {

// The default seated speaker: face centred, a little above the middle, a third of the picture tall.
constexpr double kDefaultY = 0.38;
constexpr double kDefaultSize = 0.33;

double approach(double from, double to, double k) { return from + (to - from) * k; }

}  // namespace

PersonRegion::PersonRegion(int width, int height, Timing timing)
    : m_width(width),
      m_height(height),
      m_timing(timing),
      m_x(width / 2.0),
      m_y(height * kDefaultY),
      m_size(height * kDefaultSize) {}

void PersonRegion::update(Clock::time_point now, const std::optional<FaceBox>& face) { step(now, face, true); }

void PersonRegion::step(Clock::time_point now, const std::optional<FaceBox>& face, bool searched) {
    const double dt = m_last ? std::chrono::duration<double>(now - *m_last).count() : 0.0;
    m_last = now;
    if (searched) m_lastSearchFound = face && face->width > 0 && face->height > 0;
    if (searched && m_lastSearchFound) {
        m_lastSeen = now;
        m_targetX = face->x + face->width / 2.0;
        m_targetY = face->y + face->height / 2.0;
        m_targetSize = face->height;
    }
    double toX, toY, toSize, k;
    // Only a search that missed starts to lose the face: slow frames between searches do not.
    if (m_lastSeen && (m_lastSearchFound || now - *m_lastSeen <= m_timing.hold)) {
        // Detections come every few frames: between them the shape keeps moving towards the last face.
        toX = m_targetX;
        toY = m_targetY;
        toSize = m_targetSize;
        // Per frame, so that slow frames don't make the shape leap to each new search result.
        k = m_timing.follow;
    } else {
        toX = m_width / 2.0;
        toY = m_height * kDefaultY;
        toSize = m_height * kDefaultSize;
        const double tau = std::chrono::duration<double>(m_timing.ease).count();
        k = tau > 0 ? 1 - std::exp(-dt / tau) : 1.0;
    }
    m_x = approach(m_x, toX, k);
    m_y = approach(m_y, toY, k);
    m_size = approach(m_size, toSize, k);
}

Region PersonRegion::region() const { return shapeFor(m_x, m_y, m_size); }

Region PersonRegion::shapeFor(double faceX, double faceY, double faceSize) {
    Region r;
    // The head reaches past the face for hair and ears; the shoulders start under the chin.
    r.head = {faceX, faceY - faceSize * 0.08, faceSize * 0.62, faceSize * 0.78};
    r.shoulders = {faceX, faceY + faceSize * 1.75, faceSize * 1.55, faceSize * 1.15};
    return r;
}

}  // namespace cvn::effects
