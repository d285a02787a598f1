#pragma once

#include "Video/Addon/VirtualBackgroundController.h"

#include "OM/Values/ControllerAdaptor.h"

#include <memory>
#include <string>

namespace OM {

// The background choice as the settings and video pages see it: ScriptOM's `virtualBackground`. Forwards every call
// to the controller. Main thread only.
class VirtualBackground : public ControllerAdaptor<VirtualBackground, Video::VirtualBackgroundController> {
public:
    explicit VirtualBackground(std::shared_ptr<Video::VirtualBackgroundController> controller);

    void selectVirtualBackground(std::string effect);
    void addCustomVirtualBackground(std::string path);
    void removeCustomVirtualBackground(std::string effect);
    void cancelInstall();
    std::string getErrorMessage();
    void reinstallAddon();
    void UIUpdateVirtualBackgroundState();

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
