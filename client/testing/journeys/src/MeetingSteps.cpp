#include "cvn_journeys/MeetingSteps.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace cvn::journeys {
namespace {

struct Point {
    int x;
    int y;
};
struct Colour {
    int r;
    int g;
    int b;
};
// From the window's top-left corner, with the fonts tools/deps.txt installs.
constexpr Point kComputerAudio{431, 291};
constexpr Point kContinue{511, 543};
constexpr Point kJoin{511, 579};
// Inside the join form's Join button, which is as orange as a chosen Continue, covers its spot and may still be on
// screen as the service sees the join; beside the audio choice's Continue, which is narrower.
constexpr Point kBesideContinue{680, 543};
constexpr Colour kButton{248, 133, 23};
// Continue before a choice is made.
constexpr Colour kButtonOff{251, 199, 149};
constexpr int kClicks = 4;

bool shows(Desktop& desktop, const ShownWindow& window, Point point, Colour colour) {
    const Picture pixel = desktop.grab(window.x + point.x, window.y + point.y, 1, 1);
    constexpr int kTolerance = 16;
    return pixel.rgb.size() == 3 && std::abs(pixel.rgb[0] - colour.r) <= kTolerance &&
           std::abs(pixel.rgb[1] - colour.g) <= kTolerance && std::abs(pixel.rgb[2] - colour.b) <= kTolerance;
}

// What the screen shows at the point, for the reason of a failed step.
std::string colourAt(Desktop& desktop, const ShownWindow& window, Point point) {
    const Picture pixel = desktop.grab(window.x + point.x, window.y + point.y, 1, 1);
    if (pixel.rgb.size() != 3) return "nothing";
    return std::to_string(pixel.rgb[0]) + "," + std::to_string(pixel.rgb[1]) + "," + std::to_string(pixel.rgb[2]);
}

// Clicks the point until the screen shows what the click leads to: at most kClicks clicks, within the bound.
bool clickUntil(Desktop& desktop, const FrontWindow& front, Point point,
                const std::function<bool(const ShownWindow&)>& answered, Millis bound) {
    for (int click = 0; click < kClicks; ++click) {
        const auto window = front();
        if (!window) return false;
        desktop.click(window->x + point.x, window->y + point.y);
        if (waitUntil([&] { return answered(*window); }, bound / kClicks, Millis(200))) return true;
    }
    if (const auto window = front())
        std::cerr << "[journey] clicks at " << point.x << "," << point.y << " of the window at " << window->x << ","
                  << window->y << " were not answered: Continue shows " << colourAt(desktop, *window, kContinue)
                  << ", Join the meeting " << colourAt(desktop, *window, kJoin) << "\n";
    return false;
}

}  // namespace

bool chooseComputerAudio(Desktop& desktop, const FrontWindow& front, Millis bound) {
    const auto window = front();
    if (!window) return false;
    const auto continueOn = [&](const ShownWindow& w) {
        return shows(desktop, w, kContinue, kButton) && !shows(desktop, w, kBesideContinue, kButton);
    };
    const auto choiceShown = [&] { return continueOn(*window) || shows(desktop, *window, kContinue, kButtonOff); };
    if (!waitUntil(choiceShown, bound, Millis(200))) {
        std::cerr << "[journey] no audio choice in the window at " << window->x << "," << window->y
                  << ": Continue shows " << colourAt(desktop, *window, kContinue) << "\n";
        return false;
    }
    if (!continueOn(*window) && !clickUntil(desktop, front, kComputerAudio, continueOn, bound)) return false;
    return clickUntil(
        desktop, front, kContinue, [&](const ShownWindow& w) { return shows(desktop, w, kJoin, kButton); }, bound);
}

bool joinFromOptions(Desktop& desktop, const FrontWindow& front, Millis bound) {
    return clickUntil(
        desktop, front, kJoin, [&](const ShownWindow& w) { return !shows(desktop, w, kJoin, kButton); }, bound);
}

}  // namespace cvn::journeys
