#pragma once

#include "cvn_testing/app/CallLog.h"

#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace cvn::testing {

// Recording doubles of the meeting SDK's objects that the application drives.
class FakeMeetingConfiguration final : public rz::meeting::MeetingConfiguration {
public:
    explicit FakeMeetingConfiguration(CallLog& log) : m_log(log) {}
    void setAppVersion(const Utils::AppVersion&) override;
    void setAppName(const std::string& name) override;
    void setAppVersion(const std::string& version) override;
    void setOSName(const std::string& name) override;
    void setPromptsPath(const std::string& path) override;
    void setCustomPath(const std::string& path) override;
    void setProxyAddress(const std::string& address) override;

private:
    CallLog& m_log;
};

class FakeMeetingClient final : public rz::meeting::MeetingClient {
public:
    explicit FakeMeetingClient(CallLog& log) : m_log(log) {}
    bool init(const Parameters& parameters) override;
    bool start() override;
    bool stop() override;
    bool release() override;
    bool isStarted() const override { return m_started; }
    boost::shared_ptr<rz::meeting::MeetingConfiguration> configuration() override;
    boost::shared_ptr<rz::meeting::MeetingSession> getSession() override;
    rz::IOServiceProvider* getIOServiceProvider() override { return nullptr; }
    rz::IDelegatesGetter* getDelegatesProvider() override { return nullptr; }

    Parameters parameters;
    bool startResult = true;
    // What getSession hands out; an object of any type stands in for the session.
    boost::shared_ptr<rz::meeting::MeetingSession> session;

private:
    CallLog& m_log;
    bool m_started = false;
};

class FakeSILConfig final : public SILConfig {
public:
    void selectMonitor(int monitor) override { selected = monitor; }
    int selected = -100;
};

class FakeScreenCapture final : public rz::capture::ScreenCapture {
public:
    explicit FakeScreenCapture(CallLog& log) : m_log(log) {}
    void start() override;
    SILConfig* createNewConfig() override;
    SILConfig* mainConfig() override { return &main; }
    void refresh() override;
    std::vector<rz::capture::MonitorInfo> monitors() override;

    // What monitors returns; refresh counts its calls. Guarded by lock: the devices monitor reads from its thread.
    std::mutex lock;
    std::vector<rz::capture::MonitorInfo> monitorList;
    int refreshes = 0;

    FakeSILConfig main;
    std::vector<std::unique_ptr<FakeSILConfig>> created;

private:
    CallLog& m_log;
};

// The session's video feature: the cameras the video engine would list. Any thread.
class FakeVideoFeature final : public rz::meeting::MeetingVideoFeature {
public:
    std::vector<vz::ViE::Device> getCaptureDevices() const override;
    void onCaptureDevicesNumberChanged() override;

    mutable std::mutex lock;
    std::vector<vz::ViE::Device> devices;  // Guarded by lock.
    int numberChanges = 0;                 // Guarded by lock.
};

class FakeMeetingSession final : public rz::meeting::MeetingSession {
public:
    rz::meeting::MeetingVideoFeature* video() override { return videoFeature; }
    rz::meeting::MeetingVideoFeature* videoFeature = nullptr;  // Not owned.
};

}  // namespace cvn::testing
