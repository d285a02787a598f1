#pragma once

#include "Video/Devices/VideoDevicesController.h"

#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <string>

namespace OM {

// The cameras as the pages see them: ScriptOM's `videoDevices`. Every call goes to the controller. Main thread only.
class VideoDevices : public sciter::om::asset<VideoDevices> {
public:
    explicit VideoDevices(std::shared_ptr<Video::VideoDevicesController> controller);

    sciter::value getState();
    void selectDevice(std::string id);
    void openSystemPreferences();
    bool hasDevices();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<Video::VideoDevicesController> m_controller;
};

sciter::value videoDevicesStateValue(const Video::VideoDevicesController::State& state);

}  // namespace OM
