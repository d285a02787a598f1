// The time from the host's request, as the home screen makes it (confirmAndEnterConference, then hostConference
// with the account's plan), to the meeting controller's notifyMeetingStarted; beside the bare SDK session's
// start-to-joined, in the same run, on the same meeting client, started with the same headless parameters and
// calling the same fake bridge. The host's start runs the program's path: the web configuration at its server, the
// equipment call at the fake REST service, the session through the fake conference bridge and its media bridge,
// the start task on the scheduler's 0.12 s beat of a GLib main loop, the conference's in-meeting controllers (the
// audio controller aside: it needs the lobby and the pages) and the controller's state. The ratio host/bare, of the
// medians of each benchmark's "ms" over the repetitions, is the last line of the output.
#include "Application/App.h"
#include "BenchSupport.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Conference/Conference.h"
#include "Meeting/Conference/ConferenceAttendees.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/MeetingController.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/HeadlessSession.h"
#include "cvn_testing/app/ServiceTesting.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const cvn::bench::Peer kPeer("the bare SDK session's start to joined, on the same meeting client and fake bridge");

using Clock = std::chrono::steady_clock;
using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeRestService;

// Every wait of a start or an end, and of the whole set-up.
constexpr auto kWaitBound = std::chrono::seconds(30);
const int64_t kIterations = cvn::bench::count(12);

// Sees the session join and end on the main loop, as the application's listeners do.
class SessionWatch final : public rz::SessionNotificationsNullDelegate {
public:
    void sessionJoined() override { joinedAt = Clock::now(); }
    void sessionCleanUpRequired() override { ++cleanUps; }
    std::optional<Clock::time_point> joinedAt;
    int cleanUps = 0;
};

// The process's meeting SDK, services and fakes, made on first use and released at the end of main: the SDK
// starts once per process.
class Harness {
public:
    static Harness& get() {
        static Harness harness;
        return harness;
    }

    bool ready() const { return m_ready; }

    // Runs the GLib main loop until the condition holds; false once the bound has passed.
    bool runUntil(const std::function<bool()>& condition) {
        if (condition()) return true;
        const auto deadline = Clock::now() + kWaitBound;
        bool met = false;
        const auto check = m_loop->addRepeatingTimer(std::chrono::milliseconds(1), [&] {
            met = condition();
            if (met || Clock::now() > deadline) m_loop->quit();
        });
        m_loop->run();
        m_loop->removeTimer(check);
        return met;
    }

    // The session parameters a host's start fills for the plan, for the bare session.
    rz::MeetingSessionParameters hostParameters() const {
        rz::MeetingSessionParameters p;
        p.phoneNumber = FakeConferenceServer::Options().number;
        p.wsURL = m_bridge.wsURL();
        p.isModerator = true;
        p.hostPin = FakeConferenceServer::Options().hostPin;
        p.meetingId = m_account->subscription->access_code;
        p.userToken = m_account->identity.ws_token;
        p.enableWelcomePrompt = false;
        p.enableChatMode3 = false;
        return p;
    }

    boost::shared_ptr<rz::meeting::MeetingSession> session() { return RURevodore::instance().session(); }

    // Closes the call, if any, and waits until the session has cleaned it up and the controller has no meeting.
    bool endCall() {
        const auto s = session();
        if (!s) return false;
        const int before = m_watch.cleanUps;
        const bool active = s->isActive();
        if (active) s->close();
        return runUntil([&] {
            return (!active || m_watch.cleanUps > before) && !s->isActive() && !m_controller->getState()->inMeeting &&
                   m_controller->getMeetingState() == Meeting::Idle;
        });
    }

    // One host start: the home screen's request until the controller reported the start.
    std::optional<double> hostStart() {
        std::optional<Clock::time_point> startedAt;
        auto connection = m_controller->connectMeetingStatus([&](bool started) {
            if (started) startedAt = Clock::now();
        });
        const auto begin = Clock::now();
        auto controller = m_controller;
        auto account = m_account;
        m_controller->confirmAndEnterConference(
            [controller, account](std::optional<Meeting::MeetingStartRequest> request) {
                controller->hostConference(account->getSubscription(), request);
            },
            std::nullopt);
        const bool started = runUntil([&] { return startedAt.has_value(); });
        connection.disconnect();
        if (!started) return std::nullopt;
        return std::chrono::duration<double>(*startedAt - begin).count();
    }

    // One bare session start: the session's start until its join reached the main loop.
    std::optional<double> bareStart() {
        const auto s = session();
        if (!s) return std::nullopt;
        m_watch.joinedAt.reset();
        const auto begin = Clock::now();
        s->start(hostParameters());
        if (!runUntil([&] { return m_watch.joinedAt.has_value(); })) return std::nullopt;
        return std::chrono::duration<double>(*m_watch.joinedAt - begin).count();
    }

    void release() {
        if (!m_ready) return;
        m_ready = false;
        endCall();
        Meeting::getMeetingEvents().session.removeListener(&m_watch);
        m_controller->cleanup();
        m_controller.reset();
        Update::setUpdater({});
        RURevodore::instance().destroy();
        if (m_client) {
            m_client->stop();
            m_client->release();
            m_client.reset();
        }
        if (m_services) m_services->release();
        rz::ReleaseAPI();
        async::force_clear();
        Application::resetForTesting();
    }

private:
    Harness()
        : m_loop(cvn::mainloop::createGLibMainLoop()), m_configServer([](const cvn::testing::HttpRequest&) {
              return cvn::testing::HttpResponse::ok("{}", "application/json");
          }) {
        Meeting::useHeadlessAudioBackend();
        m_services = cvn::testing::SdkEnvironment::services();
        if (!m_services) return;
        m_provider = rz::factory::createDelegateProvider();
        Meeting::installApplicationAdaptors(*m_provider, Meeting::getMeetingEvents(), m_restDelegates);
        m_client = Meeting::startHeadlessClient(m_provider);
        if (!m_client) return;

        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [services = m_services] { return services; };
        sdk.servicesConfiguration = [url = m_rest.baseUrl()] { return cvn::testing::fakeServiceConfiguration(url); };
        sdk.getMeetingClient = [client = m_client] { return client; };
        RURevodore::instance().setSdk(sdk);
        if (!RURevodore::instance().init(nullptr)) return;

        m_account = std::make_shared<cvn::testing::FakeAccount>(m_log);
        m_account->loggedIn = true;
        m_account->identity.access_token = "A0";
        m_account->identity.refresh_token = "R0";
        m_account->identity.ws_token = "WST";
        m_account->subscription = plan();
        Application::setAccount(m_account);
        Application::registry().webService = std::make_shared<WebAPI::Service>();
        WebAPI::getService()->setIdentity(m_account->identity);
        m_rest.serveEquipment("42", "", m_bridge.wsURL());

        std::string base = m_configServer.url("");
        if (!base.empty() && base.back() == '/') base.pop_back();
        m_updater = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{base, "Linux-6.1.0", "3.12.7001", "linux"});
        Update::setUpdater(m_updater);

        m_controller = std::make_shared<Meeting::MeetingController>(controllerEnvironment());
        Application::App::Environment env;
        env.meeting = [controller = m_controller] {
            return std::static_pointer_cast<Meeting::IMeetingController>(controller);
        };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        m_controller->initialize();
        Meeting::getMeetingEvents().session.addListener(&m_watch);
        // The program's scheduler beat.
        m_loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() > 0) async::heartbit();
        });
        m_ready = true;
    }

    // The host's plan: the bridge's number (equipment 42) with its host PIN.
    std::shared_ptr<web::Subscription> plan() const {
        auto p = std::make_shared<web::Subscription>();
        p->id = "own";
        p->status = "active";
        p->access_code = "111222333";
        p->subscriber_pin = FakeConferenceServer::Options().hostPin;
        p->ws_token = "WST";
        p->toll_numbers = {web::Number{"42", 1, "us", "", FakeConferenceServer::Options().number, "", ""}};
        return p;
    }

    // The controller's reach as the program gives it, without the pages: no lobby, no screen, no broadcaster.
    static Meeting::MeetingController::Environment controllerEnvironment() {
        Meeting::MeetingController::Environment e;
        e.account = [] { return Controllers::getAccount(); };
        e.createConference = [](Meeting::IMeetingControl* control, bool host,
                                const Meeting::ConferenceStartInput& input) -> std::shared_ptr<Meeting::IMeeting> {
            return std::make_shared<Meeting::Conference>(control, host, input, Meeting::ConferenceServices());
        };
        Meeting::readAttendeesFromConference(e);
        return e;
    }

    std::unique_ptr<cvn::mainloop::MainLoop> m_loop;
    FakeRestService m_rest;
    FakeConferenceServer m_bridge;
    cvn::testing::HttpTestServer m_configServer;
    cvn::testing::RecordingDelegates m_restDelegates;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> m_services;
    boost::shared_ptr<rz::IDelegatesConfiguration> m_provider;
    boost::shared_ptr<rz::meeting::MeetingClient> m_client;
    cvn::testing::CallLog m_log;
    std::shared_ptr<cvn::testing::FakeAccount> m_account;
    std::shared_ptr<Update::UpdateManager> m_updater;
    std::shared_ptr<Meeting::MeetingController> m_controller;
    SessionWatch m_watch;
    bool m_ready = false;
};

// Runs one start per iteration, ending its call outside the timed part.
void runStarts(benchmark::State& state, const std::function<std::optional<double>(Harness&)>& start) {
    Harness& harness = Harness::get();
    if (!harness.ready()) {
        state.SkipWithError("the meeting SDK or its fakes did not start");
        return;
    }
    double total = 0;
    int64_t starts = 0;
    for (auto _ : state) {
        const auto seconds = start(harness);
        if (!seconds) {
            state.SkipWithError("the start did not complete within its bound");
            return;
        }
        state.SetIterationTime(*seconds);
        total += *seconds;
        ++starts;
        if (!harness.endCall()) {
            state.SkipWithError("the call did not end within its bound");
            return;
        }
    }
    // The repetition's mean start; the printed ratio is of its medians.
    if (starts > 0) state.counters["ms"] = total / double(starts) * 1000;
}

void BM_BareSessionStartToJoined(benchmark::State& state) {
    runStarts(state, [](Harness& h) { return h.bareStart(); });
}

void BM_HostRequestToMeetingStarted(benchmark::State& state) {
    runStarts(state, [](Harness& h) { return h.hostStart(); });
}

}  // namespace

BENCHMARK(BM_BareSessionStartToJoined)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRequestToMeetingStarted)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    Harness::get().release();
    const double host = figures.median("BM_HostRequestToMeetingStarted", "ms");
    const double bare = figures.median("BM_BareSessionStartToJoined", "ms");
    if (host > 0 && bare > 0)
        std::printf(
            "host request to started %.1f ms, bare session start to joined %.1f ms, host/bare ratio %.2f "
            "(medians of %d repetitions)\n",
            host, bare, host / bare, figures.repetitions());
    return 0;
}
