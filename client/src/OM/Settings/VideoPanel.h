#pragma once

#include "OM/Settings/SettingsPanel.h"

#include "Video/Devices/VideoDevicesController.h"

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Streams {
class IStreamsController;
}
namespace Video {
class IVirtualBackgroundController;
}

namespace OM {

// The video tab's camera: while its page is shown the panel holds one capture request of the cameras controller
// and, outside a meeting, runs the self-view stream the page shows. It records why the camera failed to start while
// the page was shown; the camera list and the backgrounds are other objects' business.
class VideoPanel final : public SettingsPanel {
public:
    // Where the panel finds what it drives; an empty member, or one answering nothing, drives nothing.
    struct Sources {
        std::function<std::shared_ptr<Video::VideoDevicesController>()> devices;
        std::function<std::shared_ptr<Video::IVirtualBackgroundController>()> background;
        // 0 no meeting, 1 starting, 2 in a meeting, 3 stopping.
        std::function<int()> meetingState;
        std::function<Streams::IStreamsController*()> streams;
    };
    // The program's controllers, set by its wiring; empty outside the program.
    static Sources programSources;

    static constexpr uint32_t kSelfViewStream = 256;

    VideoPanel(std::shared_ptr<::Settings::SettingsController> controller, Sources sources);
    ~VideoPanel() override;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void panelShown(bool shown);
    void selectDevice(std::string id);
    void refreshCapture();

    sciter::value get_Errors();
    // The maker's system requirements page; empty while the build names no web site.
    std::string get_SystemRequirementsURL();

    som_passport_t* asset_get_passport() const override;

private:
    void onCaptureStartFailed(Video::VideoDevicesController::StartFailedReason reason);
    void ensureCapture();
    void clearCaptureErrors();

    const Sources m_sources;
    std::shared_ptr<Video::VideoDevicesController> m_devices;
    boost::signals2::scoped_connection m_startFailed;
    bool m_shown = false;
    bool m_capturing = false;
    bool m_captureUnknown = false;
    bool m_captureAlreadyUsed = false;
};

}  // namespace OM
