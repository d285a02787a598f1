#include "OM/Settings/VideoPanel.h"

#include "Streams/IStreamsController.h"
#include "Video/IVirtualBackgroundController.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

namespace {

using sciter::value;

}  // namespace

namespace {

constexpr const char* kNoDevices = "No valid video devices controller";

}  // namespace

VideoPanel::Sources VideoPanel::programSources;

VideoPanel::VideoPanel(std::shared_ptr<::Settings::SettingsController> controller, Sources sources)
    : SettingsPanel(std::move(controller)), m_sources(std::move(sources)) {
    CVN_DCHECK_MAIN_THREAD();
    m_devices = m_sources.devices ? m_sources.devices() : nullptr;
    if (!m_devices) {
        LOGS(Log::FLT, kNoDevices);
        return;
    }
    m_startFailed = m_devices->startFailed.connect(
        [this](Video::VideoDevicesController::StartFailedReason reason) { onCaptureStartFailed(reason); });
}

VideoPanel::~VideoPanel() {
    CVN_DCHECK_MAIN_THREAD();
    m_startFailed.disconnect();
    if (m_devices && m_capturing) m_devices->stopCapture();
}

bool VideoPanel::isValid(value) { return true; }

void VideoPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

void VideoPanel::clearCaptureErrors() {
    m_captureUnknown = false;
    m_captureAlreadyUsed = false;
}

// Takes the panel's one request unless it holds it already; a refused start is tried again on the next call.
void VideoPanel::ensureCapture() {
    if (!m_capturing) m_capturing = m_devices->startCapture();
}

void VideoPanel::panelShown(bool shown) {
    CVN_DCHECK_MAIN_THREAD();
    m_shown = shown;
    clearCaptureErrors();
    const auto background = m_sources.background ? m_sources.background() : nullptr;
    if (shown) {
        if (!m_devices) {
            LOGS(Log::FLT, kNoDevices);
        } else {
            m_devices->checkPermissions();
            ensureCapture();
            if (background) background->UIUseVirtualBackground();
        }
    } else {
        if (m_devices && m_capturing) {
            m_devices->stopCapture();
            m_capturing = false;
        }
        if (background) background->clearErrors();
    }
    // In a meeting the self view belongs to the meeting.
    const int meeting = m_sources.meetingState ? m_sources.meetingState() : 0;
    if (meeting != 0 && meeting != 1) return;
    auto* streams = m_sources.streams ? m_sources.streams() : nullptr;
    const auto stream = streams ? streams->getStream(kSelfViewStream) : nullptr;
    if (!stream) return;
    if (shown)
        stream->start();
    else
        stream->stop();
}

void VideoPanel::selectDevice(std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    clearCaptureErrors();
    if (m_devices) {
        m_devices->selectDevice(id);
        ensureCapture();
    } else {
        LOGS(Log::FLT, kNoDevices);
    }
    controller()->sendPanelChangeEvent();
}

void VideoPanel::refreshCapture() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_devices) LOGS(Log::FLT, kNoDevices);
    clearCaptureErrors();
    if (m_devices) ensureCapture();
    controller()->sendPanelChangeEvent();
}

void VideoPanel::onCaptureStartFailed(Video::VideoDevicesController::StartFailedReason reason) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_shown) return;
    // The controller has dropped every request, this panel's too.
    m_capturing = false;
    m_captureUnknown = reason == Video::VideoDevicesController::StartFailedReason::Unknown;
    m_captureAlreadyUsed = reason == Video::VideoDevicesController::StartFailedReason::AlreadyUsed;
    controller()->sendPanelChangeEvent();
}

value VideoPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    m.set_item("capture_unknown", value(m_captureUnknown));
    m.set_item("capture_already_used", value(m_captureAlreadyUsed));
    return m;
}

std::string VideoPanel::get_SystemRequirementsURL() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string& base = controller()->webSiteBase();
    return base.empty() ? std::string() : base + "/system-requirements";
}

som_passport_t* VideoPanel::asset_get_passport() const {
    using P = VideoPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "VideoPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&P::panelShown>("panelShown"),
         method<&P::selectDevice>("selectDevice"), method<&P::refreshCapture>("refreshCapture"),
         method<&SettingsPanel::clearErrors>("clearErrors")},
        {ro_property<&P::get_Errors>("errors"), ro_property<&P::get_SystemRequirementsURL>("systemRequirementsURL")});
    return def.get();
}

}  // namespace OM
