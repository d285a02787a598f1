#pragma once

#include "cvn_testing/app/CallLog.h"

#include "Meeting/IMeetingController.h"
#include "Screen/IHomeScreenController.h"
#include "Screen/IScreenController.h"
#include "UI/UIHost.h"

#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// Recording doubles of the modules the application object drives that are built separately.
class FakeUIHost final : public Controllers::UIHost {
public:
    explicit FakeUIHost(CallLog& log, std::vector<std::string> arguments = {})
        : m_log(log), m_arguments(std::move(arguments)) {}

    void notifyResourcesChange() override {}
    void notifyResourceItemChange(const std::string&) override {}
    void notifyCountersChange() override {}
    void notifyPhoneStateChange() override {}
    void notifyIncomingCallChange() override {}
    void notifyCallStarted() override {}
    void notifyCallStartError(const std::string&) override {}
    void notifyDialerChange(const std::string&) override {}

    void initialize() override { m_log.record("uihost.initialize"); }
    void cleanup() override { m_log.record("uihost.cleanup"); }
    void sendDataChangedEvent(const std::string& name, const sciter::value& data) override;
    void showMainWindow() override { m_log.record("uihost.showMainWindow"); }
    void closeMainWindow() override { m_log.record("uihost.closeMainWindow"); }
    bool isMainWindowOnActiveSpace() override { return true; }
    void notifyMainWindowClosed() override {}
    void toggleFullScreenMainWindow() override {}
    void showProxyWindow() override {}
    void closeProxyWindow() override {}
    void showReportIssueWindow() override {}
    void closeReportIssueWindow() override {}
    void notifyReportIssueWindowClosed() override { m_log.record("uihost.notifyReportIssueWindowClosed"); }
    void showIncomingCallWindow() override {}
    void closeIncomingCallWindow() override {}
    void notifyIncomingCallWindowClosed() override {}
    void showDialpadWindow() override {}
    void closeDialpadWindow() override {}
    void notifyDialpadWindowClosed() override {}
    void showLobbyWindow() override {}
    void closeLobbyWindow() override {}
    std::vector<std::string> command_line() const override { return m_arguments; }
    SciterHTTPRequestContainer* getHTTPContainer() override { return nullptr; }

    // The events sent to the pages: name and value.
    std::vector<std::pair<std::string, sciter::value>> events;

private:
    CallLog& m_log;
    std::vector<std::string> m_arguments;
};

class FakeHomeScreen final : public Screen::IHomeScreenController {
public:
    explicit FakeHomeScreen(CallLog& log) : m_log(log) {}
    void joinWithCredentials(const JoinCredentials& credentials,
                             std::optional<Meeting::MeetingStartRequest> request) override;

private:
    CallLog& m_log;
};

class FakeScreenController final : public Screen::IScreenController {
public:
    explicit FakeScreenController(CallLog& log) : m_log(log), m_home(std::make_shared<FakeHomeScreen>(log)) {}
    void showMainWindow(bool bringForward) override;
    void showModalBox(Screen::ModalBox) override { m_log.record("screen.showModalBox"); }
    void confirmWithTitle(const std::string&, const std::string&, std::function<void(const std::string&)>) override {}
    std::shared_ptr<Screen::IHomeScreenController> getHomeScreenController() override { return m_home; }

    bool busy = false;

private:
    CallLog& m_log;
    std::shared_ptr<FakeHomeScreen> m_home;
};

class FakeMeetingController final : public Meeting::IMeetingController {
public:
    explicit FakeMeetingController(CallLog& log) : m_log(log) {}
    Meeting::MeetingState getMeetingState() override { return state; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    Meeting::IConference* getConference() override { return nullptr; }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    bool stop(Meeting::StopMeeting request) override;
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return nullptr; }

    Meeting::MeetingState state = Meeting::Idle;

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
