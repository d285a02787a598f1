#include "cvn_testing/app/FakeMeetingSdk.h"

#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

namespace cvn::testing {

void FakeMeetingConfiguration::setAppVersion(const Utils::AppVersion&) { m_log.record("configuration.setAppVersion"); }
void FakeMeetingConfiguration::setAppName(const std::string& name) { m_log.record("configuration.setAppName " + name); }
void FakeMeetingConfiguration::setAppVersion(const std::string& version) {
    m_log.record("configuration.setAppVersion " + version);
}
void FakeMeetingConfiguration::setOSName(const std::string& name) { m_log.record("configuration.setOSName " + name); }
void FakeMeetingConfiguration::setPromptsPath(const std::string& path) {
    m_log.record("configuration.setPromptsPath " + path);
}
void FakeMeetingConfiguration::setCustomPath(const std::string& path) {
    m_log.record("configuration.setCustomPath " + path);
}
void FakeMeetingConfiguration::setProxyAddress(const std::string& address) {
    m_log.record("configuration.setProxyAddress " + address);
}

bool FakeMeetingClient::init(const Parameters& p) {
    parameters = p;
    m_log.record("client.init");
    return true;
}

bool FakeMeetingClient::start() {
    m_log.record("client.start");
    m_started = startResult;
    return startResult;
}

bool FakeMeetingClient::stop() {
    m_log.record("client.stop");
    m_started = false;
    return true;
}

bool FakeMeetingClient::release() {
    m_log.record("client.release");
    return true;
}

boost::shared_ptr<rz::meeting::MeetingConfiguration> FakeMeetingClient::configuration() {
    return boost::shared_ptr<rz::meeting::MeetingConfiguration>(new FakeMeetingConfiguration(m_log));
}

boost::shared_ptr<rz::meeting::MeetingSession> FakeMeetingClient::getSession() {
    m_log.record("client.getSession");
    return session;
}

void FakeMonitorsList::add(uint32_t id, const std::string& name) {
    MonitorInfo info(name, 0, 0, 1920, 1080);
    info.id = id;
    push_back(info);
}

FakeScreenCapture::FakeScreenCapture(CallLog& log) : m_log(log) {
    VZDesktopCapture::setSourceFactoryForTesting([] {
        auto source = std::make_unique<cvn::screencapture::TestScreenSource>();
        source->monitorList = {{"A", {0, 0, 800, 600}},
                               {"B", {800, 0, 1600, 600}},
                               {"C", {1600, 0, 2400, 600}},
                               {"D", {2400, 0, 3200, 600}}};
        return source;
    });
    m_capture = new VZDesktopCapture;
    VZDesktopCapture::setSourceFactoryForTesting({});
}

FakeScreenCapture::~FakeScreenCapture() { m_capture->releaseRef(); }

void FakeScreenCapture::start() { m_log.record("capture.start"); }

void FakeScreenCapture::refresh() {
    std::lock_guard<std::mutex> guard(lock);
    ++refreshes;
}

SILConfig* FakeScreenCapture::mainConfig() { return m_capture->mainConfig(); }

SharedItemsList* FakeScreenCapture::sharedItems() { return m_capture->items(); }

std::vector<vz::ViE::Device> FakeVideoFeature::getCaptureDevices() const {
    std::lock_guard<std::mutex> guard(lock);
    return devices;
}

void FakeVideoFeature::onCaptureDevicesNumberChanged() {
    std::lock_guard<std::mutex> guard(lock);
    ++numberChanges;
}

SILConfig* FakeScreenCapture::createNewConfig() {
    m_log.record("capture.createNewConfig");
    created.push_back(m_capture->createNewConfig());
    return created.back();
}

}  // namespace cvn::testing
