#pragma once

#include "cvn_testing/app/CallLog.h"

#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"

#include <boost/shared_ptr.hpp>

#include <memory>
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

    FakeSILConfig main;
    std::vector<std::unique_ptr<FakeSILConfig>> created;

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
