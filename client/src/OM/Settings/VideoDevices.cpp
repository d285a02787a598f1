#include "OM/Settings/VideoDevices.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

using sciter::value;

value videoDevicesStateValue(const Video::VideoDevicesController::State& s) {
    // No camera: the key stays undefined, as every empty list does.
    value list;
    for (const auto& entry : s.devicesList) {
        value device = value::make_map();
        device.set_item("name", value(entry.name));
        device.set_item("id", value(entry.id));
        list.append(device);
    }
    value m = value::make_map();
    m.set_item("ready", value(s.ready));
    m.set_item("devicesList", list);
    m.set_item("currentDeviceId", value(s.currentDeviceId));
    m.set_item("captureInProgress", value(s.captureInProgress));
    m.set_item("captureStarted", value(s.captureStarted));
    m.set_item("permissionsGranted", value(s.permissionsGranted));
    return m;
}

VideoDevices::VideoDevices(std::shared_ptr<Video::VideoDevicesController> controller)
    : m_controller(std::move(controller)) {}

value VideoDevices::getState() {
    CVN_DCHECK_MAIN_THREAD();
    return videoDevicesStateValue(m_controller->getState());
}

void VideoDevices::selectDevice(std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->selectDevice(id);
}

void VideoDevices::openSystemPreferences() {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->openSystemPreferences();
}

bool VideoDevices::hasDevices() {
    CVN_DCHECK_MAIN_THREAD();
    return !m_controller->getState().devicesList.empty();
}

som_passport_t* VideoDevices::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def("VideoDevices",
                                        {
                                            method<&VideoDevices::getState>("getState"),
                                            method<&VideoDevices::selectDevice>("selectDevice"),
                                            method<&VideoDevices::openSystemPreferences>("openSystemPreferences"),
                                            method<&VideoDevices::hasDevices>("hasDevices"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
