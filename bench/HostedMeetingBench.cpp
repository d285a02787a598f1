/*
 * Brings up a whole hosted meeting inside one process and tears it down again. The constructor
 * works in stages, each resting on the one before: display, main loop and page kit, SDK, session,
 * guests, then the attendee list. A stage that fails leaves its reason in m_error and ends
 * construction, so later members stay null and the destructor has to test for them. Waiting goes
 * through runUntil, which turns the main loop while it polls a condition.
 */
#include "HostedMeetingBench.h"

#include "BenchDisplay.h"

#include "Application/App.h"
#include "Composition/Composition.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_platform_uikit/Host.h"

#include <chrono>
#include <cstdlib>
#include <list>
#include <optional>
#include <vector>

namespace cvn::bench {

namespace {
constexpr uint32_t kFirstGuest = 2000;

std::unique_ptr<HostedMeeting>& sharedMeeting() {
    static std::unique_ptr<HostedMeeting> meeting;
    return meeting;
}
}  // namespace

HostedMeeting& HostedMeeting::shared(int guests, const unsigned char* pages, size_t pagesSize) {
    auto& meeting = sharedMeeting();
    // Only the first call's arguments count. A meeting that failed to come up is kept as well, so
    // callers need to look at up().
    if (!meeting) meeting = std::make_unique<HostedMeeting>(guests, pages, pagesSize);
    return *meeting;
}

void HostedMeeting::releaseShared() { sharedMeeting().reset(); }

HostedMeeting::HostedMeeting(int guests, const unsigned char* pages, size_t pagesSize) {
    std::string error;
    if (!privateDisplay(&error)) {
        m_error = error;
        return;
    }
    m_loop = cvn::mainloop::createGLibMainLoop();
    // The beat fires only while the loop runs, which here means inside runUntil, and is skipped
    // when no task is active.
    m_beat = m_loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
        if (async::active_tasks() > 0) async::heartbit();
    });
    cvn::uikit::WebKitKit::Options options;
    options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
    options.softwareRendering = true;
    m_kit = std::make_unique<cvn::uikit::WebKitKit>(options);
    sciter::archive::instance().open(pages, pagesSize);

    // The host's call at the bridge, on the SDK of this process.
    if (!rz::InitAPI({}) || !m_sdk.init() || !m_sdk.client->start()) {
        m_error = "the meeting SDK did not start";
        return;
    }
    // Set once all three start calls have succeeded; the destructor shuts the SDK down only then.
    m_sdkUp = true;
    RURevodore::Sdk holder;
    // Init and release merely report success, because the SDK is already started above and the
    // destructor releases it.
    holder.initAPI = [] { return true; };
    holder.releaseAPI = [] { return true; };
    holder.getMeetingClient = [c = m_sdk.client] { return c; };
    RURevodore::instance().setSdk(holder);
    // A failed init becomes a null session, which is reported only after the fakes and the app are
    // in place.
    m_session = RURevodore::instance().init(nullptr) ? RURevodore::instance().session() : nullptr;
    m_meetings = std::make_shared<cvn::testing::FakeMeetingController>(m_log);
    m_conference = std::make_shared<cvn::testing::FakeConference>(m_log);
    m_meetings->state = Meeting::InMeeting;
    m_meetings->conference = m_conference;
    Application::App::Environment env;
    env.meeting = [m = m_meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
    Application::installApp(std::make_unique<Application::App>(std::move(env)));

    if (!m_session) {
        m_error = "no meeting session";
        return;
    }
    rz::MeetingSessionParameters p;
    p.phoneNumber = cvn::testing::FakeConferenceServer::Options().number;
    p.callingName = "Host";
    p.wsURL = m_bridge.wsURL();
    p.isModerator = true;
    p.hostPin = cvn::testing::FakeConferenceServer::Options().hostPin;
    m_session->start(p);
    // Both conditions matter: the attendee manager below is built from the client id, and zero
    // counts as not joined.
    if (!runUntil([&] { return m_session->isActive() && m_session->getClientId().value() != 0; }, 30)) {
        m_error = "the host did not join the bridge";
        return;
    }
    m_manager = std::make_shared<Meeting::Attendee::AttendeeManager>(m_session->getClientId(),
                                                                     std::list<rz::types::SessionId>{});
    m_manager->start(false);
    m_conference->attendeeManager = m_manager;
    // With 3 guests the ids are 2000, 2001 and 2002. The wait below needs the exact count, so 2 or
    // 4 would keep it polling until its time is up.
    for (int i = 0; i < guests; ++i)
        m_bridge.addAttendee({kFirstGuest + uint32_t(i), "Guest " + std::to_string(kFirstGuest + i)});
    // A thousand joins take a while through the bridge.
    if (!runUntil([&] { return m_manager->getAttendeesCountForBreakoutRooms() == unsigned(guests); }, 120)) {
        m_error = "the guests did not all join";
        return;
    }
    m_list = std::make_shared<Meeting::Attendee::AttendeeListController>(m_manager);
    m_conference->attendeeList = m_list;
    m_list->show(true);
    // The panel's next refresh shows them all.
    if (!runUntil(
            [&] {
                // Null items mean not ready yet, and rows beyond the guests are accepted.
                const auto items = m_list->getItems();
                return items && items->getItemCount() >= unsigned(guests);
            },
            30))
        m_error = "the list did not show every guest";
}

HostedMeeting::~HostedMeeting() {
    // The list was built on the manager and the manager on the session's id, so they go in the
    // reverse order, with the conference's reference dropped before our own.
    if (m_list) m_list->show(false);
    if (m_conference) m_conference->attendeeList.reset();
    m_list.reset();
    if (m_manager) m_manager->stop();
    if (m_conference) m_conference->attendeeManager.reset();
    m_manager.reset();
    if (m_session && m_session->isActive()) {
        m_session->close();
        // The loop has to turn for the close to be seen; after 20 seconds teardown goes on
        // regardless.
        runUntil([&] { return !m_session->isActive(); }, 20);
    }
    m_session.reset();
    if (m_sdkUp) {
        RURevodore::instance().destroy();
        m_sdk.client->stop();
        m_sdk.client->release();
        m_sdk.client.reset();
        rz::ReleaseAPI();
    }
    Application::resetForTesting();
    if (m_loop) {
        // This condition never holds, so the loop runs for a full second with the beat still on
        // before the timer is removed.
        runUntil([] { return false; }, 1);
        m_loop->removeTimer(m_beat);
        sciter::archive::instance().close();
    }
    ::mediakit::AudioDeviceModule::SetFactoryForTesting({});
}

bool HostedMeeting::runUntil(const std::function<bool()>& condition, int seconds) {
    bool met = condition();
    if (met || !m_loop) return met;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const auto timer = m_loop->addRepeatingTimer(std::chrono::milliseconds(20), [&] {
        // The condition is tested before the clock, so one that comes true on the last tick still
        // counts as met.
        met = condition();
        if (met || std::chrono::steady_clock::now() >= deadline) m_loop->quit();
    });
    m_loop->run();
    // The timer's lambda refers to locals of this call, so it must be gone before the return.
    m_loop->removeTimer(timer);
    return met;
}

std::string HostedMeeting::evaluate(const std::string& script, int seconds) {
    // The optional tells no answer yet from an empty answer; the caller gets an empty string for
    // either.
    std::optional<std::string> result;
    m_kit->evaluateInWindowsForTesting(
        script, [&](std::vector<std::string> r) { result = r.empty() ? std::string() : r.front(); });
    runUntil([&] { return result.has_value(); }, seconds);
    return result.value_or(std::string());
}

}  // namespace cvn::bench
