#pragma once

#include "Utils/Signals/SignalConnection.h"

#include "cvn_platform_uikit/Kit.h"

#include <cstdint>
#include <functional>

// What the UI host uses of controllers and platform services that other modules own. The composition root, which
// owns them, defines these functions.
namespace Controllers::HostLinks {

// The meeting controller's meeting-status signal: true when a meeting starts, false when it ends.
boost::signals2::connection connectMeetingStatus(const std::function<void(bool)>& slot);
// The translations controller's state-changed signal (the interface language changed).
boost::signals2::connection connectLanguageChanged(const std::function<void()>& slot);
// Rebuilds the application menu in the current language.
void setupMenu();
// True when the kit window is on the active workspace.
bool isWindowOnActiveSpace(HWINDOW hwnd);
// Hands the two blur tiles (4 bytes a pixel) to screen sharing, which copies them.
void setBlurPatterns(const uint8_t* background, unsigned backgroundWidth, unsigned backgroundHeight,
                     unsigned backgroundStride, const uint8_t* text, unsigned textWidth, unsigned textHeight,
                     unsigned textStride);

}  // namespace Controllers::HostLinks
