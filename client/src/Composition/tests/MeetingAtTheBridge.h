#pragma once

// The meeting the wiring walks run in: the process's meeting SDK, with the program's meeting events as its delegates,
// joined with its computer audio to our conference bridge on 127.0.0.1 as the conference's moderator; the program's
// meeting controller holds a conference of that session, whose attendees follow the bridge's records. Main thread
// only; one at a time in a process.
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingControl.h"
#include "WebAPI/Data/WebData.h"
#include "async/SDK/RURevodore.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/HeadlessSession.h"
#include "cvn_testing/app/ServiceTesting.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <gtest/gtest.h>
#include <boost/shared_ptr.hpp>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// The process's meeting SDK, headless, with the application's adaptors as its delegates: it starts once per process,
// so the first meeting starts it and the end of the test run releases it, or a test whose display the SDK's capture
// holds, before the display goes (none can start it again).
class ProcessMeetingSdk final : public ::testing::Environment {
public:
    static ProcessMeetingSdk& get() {
        auto*& sdk = instance();
        if (!sdk) {
            sdk = new ProcessMeetingSdk;
            ::testing::AddGlobalTestEnvironment(sdk);
            sdk->m_started = sdk->start();
        }
        return *sdk;
    }
    // On the test's main loop.
    static void releaseNow(cvn::mainloop::TestMainLoop& loop) {
        if (auto* sdk = instance()) sdk->release(loop);
    }

    bool started() const { return m_started; }
    // The sound card the SDK records from and plays to, on a virtual clock; null before the SDK made it.
    std::shared_ptr<TestAudioDeviceModule> soundCard() const { return m_soundCard->lock(); }
    const boost::shared_ptr<rz::meeting::MeetingClient>& client() const { return m_client; }

    void TearDown() override {
        if (!m_client && !m_api) return;
        cvn::mainloop::TestMainLoop loop;
        release(loop);
    }

private:
    void release(cvn::mainloop::TestMainLoop& loop) {
        m_started = false;
        if (m_client) {
            m_client->stop();
            m_client->release();
            m_client.reset();
        }
        if (m_api) rz::ReleaseAPI();
        m_api = false;
        // What the SDK posted on its way out goes before the loop.
        loop.runPending();
        ::mediakit::AudioDeviceModule::SetFactoryForTesting({});
    }

    static ProcessMeetingSdk*& instance() {
        static ProcessMeetingSdk* sdk = nullptr;
        return sdk;
    }

    bool start() {
        // The headless devices, kept so that the test moves their clock: the voice is sent as it is recorded.
        mediakit::AudioDeviceModule::SetFactoryForTesting([card = m_soundCard] {
            auto adm = std::make_shared<TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            *card = adm;
            return adm;
        });
        m_api = rz::InitAPI({});
        if (!m_api) return false;
        m_provider = rz::factory::createDelegateProvider();
        Meeting::installApplicationAdaptors(*m_provider, Meeting::getMeetingEvents(), m_rest);
        m_client = Meeting::startHeadlessClient(m_provider);
        return m_client != nullptr;
    }

    bool m_started = false;
    bool m_api = false;
    std::shared_ptr<std::weak_ptr<TestAudioDeviceModule>> m_soundCard =
        std::make_shared<std::weak_ptr<TestAudioDeviceModule>>();
    RecordingDelegates m_rest;
    boost::shared_ptr<rz::IDelegatesConfiguration> m_provider;
    boost::shared_ptr<rz::meeting::MeetingClient> m_client;
};

class MeetingAtTheBridge {
public:
    explicit MeetingAtTheBridge(cvn::mainloop::TestMainLoop& loop) : m_loop(loop), bridge(bridgeOptions()) {
        conference->state = Meeting::InMeeting;
        conference->subscription = std::make_shared<web::Subscription>();
    }
    MeetingAtTheBridge(const MeetingAtTheBridge&) = delete;
    MeetingAtTheBridge& operator=(const MeetingAtTheBridge&) = delete;
    ~MeetingAtTheBridge() { leave(); }

    // Joins, waits for the conference's attributes, starts the attendees and hands the conference to the meeting
    // controller (none: a test that has its own conference there takes the attendees); false after the session's
    // bound.
    bool join(Meeting::IMeetingControl* control) {
        auto& sdk = ProcessMeetingSdk::get();
        if (!sdk.started()) return false;
        RURevodore::Sdk entry;
        entry.initAPI = [] { return true; };
        entry.releaseAPI = [] { return true; };  // the process's SDK outlives the meeting
        entry.getMeetingClient = [client = sdk.client()] { return client; };
        if (!webServices.empty()) {
            // The process's web-services front object, pointed at the test's service while the meeting lasts.
            rz::web::CVN::getServices()->release();
            entry.getServices = [] { return rz::web::CVN::getServices(); };
            entry.servicesConfiguration = [url = webServices] { return fakeServiceConfiguration(url); };
        }
        RURevodore::instance().setSdk(entry);
        if (!RURevodore::instance().init(nullptr)) return false;
        m_joined = true;
        const auto session = RURevodore::instance().session();
        if (!session) return false;
        Meeting::getMeetingEvents().session.addListener(&m_course);
        rz::MeetingSessionParameters p;
        p.phoneNumber = FakeConferenceServer::Options().number;
        p.callingName = "Tester";
        p.wsURL = bridge.wsURL();
        p.isModerator = true;
        p.hostPin = FakeConferenceServer::Options().hostPin;
        p.mediaMask = 1;
        session->start(p);
        // Joined with voice once the bridge has answered the attribute request (its "all" reads as 1).
        if (!pumpUntil([&] {
                return session->isActive() && session->getClientId().value() != 0 && session->hasMedia() &&
                       session->getConferenceAttribute(rz::types::ConferenceAttributeType::ShowAttendees)
                               .numericValue() == 1;
            }))
            return false;
        self = session->getClientId();
        conference->clientId = self;
        attendees = std::make_shared<Meeting::Attendee::AttendeeManager>(self, std::list<rz::types::SessionId>{});
        attendees->start(false);
        conference->attendeeManager = attendees;
        if (!pumpUntil([&] { return attendees->getSelf() != nullptr; })) return false;
        m_control = control;
        if (control) control->notifyMeetingStarted(conference);
        m_loop.runPending();
        return true;
    }

    // The meeting ends at the controller, then the call, whose clean-up is awaited, and the SDK holder's session.
    // Idempotent.
    void leave() {
        if (m_control) m_control->notifyMeetingEnded(conference);
        m_control = nullptr;
        if (attendees) attendees->stop();
        conference->attendeeManager.reset();
        attendees.reset();
        if (!m_joined) return;
        m_joined = false;
        const auto session = RURevodore::instance().session();
        if (session && session->isActive()) {
            session->close();
            EXPECT_TRUE(pumpUntil([&] { return m_course.cleanedUp && !session->isActive(); }))
                << "the call did not end";
        }
        Meeting::getMeetingEvents().session.removeListener(&m_course);
        RURevodore::instance().destroy();
        if (!webServices.empty()) rz::web::CVN::getServices()->release();
        m_loop.runPending();
    }

    // Delivers what the SDK posted until the condition holds; false after the session's bound.
    bool pumpUntil(const std::function<bool()>& done) { return cvn::testing::pumpUntil(m_loop, done, kSessionBound); }

    // Whether this caller sent the command with these arguments (after its sequence number), within the bound.
    bool sent(const std::string& keyword, const std::string& arguments) {
        const std::string tail = " " + arguments;
        return pumpUntil([&] {
            for (const auto& line : bridge.clientLines())
                if (line.rfind(keyword + " ", 0) == 0 && line.size() > tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                    return true;
            return false;
        });
    }

    std::string selfText() const { return std::to_string(self.value()); }

private:
    struct Course final : rz::SessionNotificationsNullDelegate {
        void sessionCleanUpRequired() override { cleanedUp = true; }
        bool cleanedUp = false;
    };

    static FakeConferenceServer::Options bridgeOptions() {
        FakeConferenceServer::Options o;
        // Everyone sees the attendees: the attendee records say so from the start.
        o.attributes = {{"conference_show_attendees", "all"}};
        return o;
    }

    cvn::mainloop::TestMainLoop& m_loop;
    Meeting::IMeetingControl* m_control = nullptr;
    bool m_joined = false;
    Course m_course;

public:
    // The address of a FakeRestService the program's web calls go to during the meeting; set before join. Empty:
    // the SDK holder has no web services.
    std::string webServices;
    CallLog log;
    FakeConferenceServer bridge;
    std::shared_ptr<FakeConference> conference = std::make_shared<FakeConference>(log);
    std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees;
    rz::types::SessionId self;
};

}  // namespace cvn::testing
