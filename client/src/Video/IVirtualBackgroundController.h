#pragma once

#include <memory>

namespace Video {

// What the camera previews ask of the virtual background. Main thread only.
class IVirtualBackgroundController {
public:
    virtual ~IVirtualBackgroundController() = default;
    // The user's background choice counts as started from the pages and is applied to the camera.
    virtual void UIUseVirtualBackground() = 0;
    // Drops the errors shown with the background.
    virtual void clearErrors() = 0;
    // Whether the video-effects add-on draws backgrounds on this system.
    virtual bool isAddonAvailable() const = 0;
};

// Without the video-effects add-on: nothing to apply, no error, no add-on.
class NoVirtualBackgroundAddon final : public IVirtualBackgroundController {
public:
    void UIUseVirtualBackground() override {}
    void clearErrors() override {}
    bool isAddonAvailable() const override { return false; }
};

// The camera previews' background, set by the program; null before it does.
std::shared_ptr<IVirtualBackgroundController> cameraBackground();
void setCameraBackground(std::shared_ptr<IVirtualBackgroundController> controller);

}  // namespace Video
