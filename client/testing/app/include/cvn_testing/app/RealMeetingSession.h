#pragma once

#include "Meeting/Events/MeetingEvents.h"
#include "async/SDK/RURevodore.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/HeadlessSession.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace cvn::testing {

// The real meeting SDK of this process with the application's adaptors as its delegates (the recording delegates
// for the kinds they do not cover), handed to the SDK holder, and one session against the fake conference bridge.
// The SDK starts once per process: use it in a child of its own. Main thread only.
class RealMeetingSession {
public:
    explicit RealMeetingSession(Meeting::MeetingEvents& events = Meeting::getMeetingEvents()) : m_events(events) {}

    // initApi: false when the process's web-services environment has started the SDK's runtime already;
    // toHolder: false when the SDK holder is set up already and hands out the process's meeting client.
    bool init(bool initApi, bool toHolder = true) {
        Meeting::useHeadlessAudioBackend();
        if (initApi && !rz::InitAPI({})) return false;
        m_releaseApi = initApi;
        m_provider = rz::factory::createDelegateProvider();
        Meeting::installApplicationAdaptors(*m_provider, m_events, m_rest);

        m_client = rz::meeting::getMeetingClient();
        if (!m_client) return false;
        const rz::meeting::MeetingClient::Parameters parameters = Meeting::headlessClientParameters(m_provider);
        if (!m_client->init(parameters) || !m_client->start()) return false;
        if (!toHolder) return RURevodore::instance().session() != nullptr;
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getMeetingClient = [client = m_client] { return client; };
        RURevodore::instance().setSdk(sdk);
        return RURevodore::instance().init(nullptr) && RURevodore::instance().session() != nullptr;
    }

    // Calls the bridge (as its moderator with the host PIN) and waits until the session has joined. mediaMask: the
    // media the call starts with (1 the computer audio).
    bool join(FakeConferenceServer& server, cvn::mainloop::TestMainLoop& loop, bool moderator, unsigned mediaMask = 0) {
        const auto session = RURevodore::instance().session();
        if (!session) return false;
        rz::MeetingSessionParameters p;
        p.phoneNumber = FakeConferenceServer::Options().number;
        p.callingName = "Tester";
        p.wsURL = server.wsURL();
        p.isModerator = moderator;
        if (moderator) p.hostPin = FakeConferenceServer::Options().hostPin;
        p.mediaMask = mediaMask;
        session->start(p);
        return cvn::testing::pumpUntil(
            loop, [&] { return session->isActive() && session->getClientId().value() != 0; },
            cvn::testing::kSessionBound);
    }

    // Leaves the session and lets the SDK go; what it posted on its way out is delivered.
    bool release(cvn::mainloop::TestMainLoop& loop) {
        if (auto session = RURevodore::instance().session()) {
            session->close();
            cvn::testing::pumpUntil(
                loop, [&] { return !session->isActive(); }, cvn::testing::kSessionBound);
        }
        RURevodore::instance().destroy();
        const bool stopped = m_client && m_client->stop() && m_client->release();
        m_client.reset();
        const bool released = !m_releaseApi || rz::ReleaseAPI();
        loop.runPending();
        return stopped && released;
    }

    RecordingDelegates& rest() { return m_rest; }

private:
    Meeting::MeetingEvents& m_events;
    RecordingDelegates m_rest;
    boost::shared_ptr<rz::IDelegatesConfiguration> m_provider;
    boost::shared_ptr<rz::meeting::MeetingClient> m_client;
    bool m_releaseApi = false;
};

}  // namespace cvn::testing
