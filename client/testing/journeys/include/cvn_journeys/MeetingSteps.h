#pragma once

#include "cvn_journeys/Desktop.h"

#include <functional>
#include <optional>

namespace cvn::journeys {

// The program's main window as it is now, raised; nullopt when it is not shown.
using FrontWindow = std::function<std::optional<ShownWindow>()>;

// A meeting's first pages in the 1024x768 main window, gone through as a person does: each click waits until the
// screen shows its button, and is made again while the screen has not answered it. Under load a page comes late,
// and a click made before it lands on what was there ("Join without audio" sits where "Join the meeting" comes).
//
// The audio choice: "Join with computer audio", then Continue, until the options ("Join the meeting") show. False
// when a page did not come within the bound.
bool chooseComputerAudio(Desktop& desktop, const FrontWindow& front, Millis bound);
// The options' "Join the meeting", until the options have closed.
bool joinFromOptions(Desktop& desktop, const FrontWindow& front, Millis bound);

}  // namespace cvn::journeys
