#pragma once

#include <chrono>
#include <optional>

namespace cvn::effects {

// A face found in a picture, in that picture's pixels.
struct FaceBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Ellipse {
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
};

// Where the person is taken to be: a head ellipse placed on the face and a wider shoulder ellipse below it. Not a
// segmentation: hair, hands and objects outside the two shapes count as background.
struct Region {
    Ellipse head;
    Ellipse shoulders;
};

// Follows the face from detection to detection: the shape moves smoothly towards each new face, stays where it was
// for a while after the face is lost, then eases back to a seated speaker in the middle of the picture.
class PersonRegion {
public:
    using Clock = std::chrono::steady_clock;

    struct Timing {
        double follow = 0.3;                   // share of the way to the face taken each frame
        std::chrono::milliseconds hold{1000};  // kept this long without a detection
        std::chrono::milliseconds ease{400};   // time constant of the return to the default
    };

    PersonRegion(int width, int height, Timing timing);
    PersonRegion(int width, int height) : PersonRegion(width, height, Timing{}) {}

    // One frame with the result of a face search; moments never go back.
    void update(Clock::time_point now, const std::optional<FaceBox>& face);
    // One frame without a search.
    void advance(Clock::time_point now) { step(now, std::nullopt, false); }

    Region region() const;
    // The face the shape is placed on now: its centre and height, in pixels.
    double faceX() const { return m_x; }
    double faceY() const { return m_y; }
    double faceSize() const { return m_size; }

    static Region shapeFor(double faceX, double faceY, double faceSize);

private:
    void step(Clock::time_point now, const std::optional<FaceBox>& face, bool searched);

    int m_width;
    int m_height;
    Timing m_timing;
    double m_x;
    double m_y;
    double m_size;
    std::optional<Clock::time_point> m_last;
    std::optional<Clock::time_point> m_lastSeen;
    bool m_lastSearchFound = false;
    double m_targetX = 0;
    double m_targetY = 0;
    double m_targetSize = 0;
};

}  // namespace cvn::effects
