#pragma once

// What a meeting run through the real SDK in a test child needs: the headless audio devices, the application's
// adaptors installed as the SDK's delegates, and a bounded pump of the main loop.
#include "Meeting/Events/MeetingEvents.h"

#include "TestAudioDeviceModule.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/PumpUntil.h"

#include <chrono>
#include <memory>

namespace cvn::testing {

// A real meeting session answers slower than the fakes: the bound of pumpUntil for its steps.
constexpr Millis kSessionBound{10000};

}  // namespace cvn::testing

namespace Meeting {

inline void useHeadlessAudioBackend() {
    mediakit::AudioDeviceModule::SetFactoryForTesting([] {
        auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
        adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
        adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
        return adm;
    });
}

// What the process's meeting client is started with in a test: these delegates, no hardware, no noise filter.
inline rz::meeting::MeetingClient::Parameters headlessClientParameters(
    const boost::shared_ptr<rz::IDelegatesConfiguration>& delegates) {
    rz::meeting::MeetingClient::Parameters parameters;
    parameters.delegates = delegates;
    parameters.resourcesPath = "/opt/corvana/res";
    parameters.krispPath = "krisp";
    parameters.preferredAudioCodec = vz::VoE::CodecType(1);
    return parameters;
}

// The process's meeting client, started headless with these delegates; null when it could not start.
inline boost::shared_ptr<rz::meeting::MeetingClient> startHeadlessClient(
    const boost::shared_ptr<rz::IDelegatesConfiguration>& delegates) {
    boost::shared_ptr<rz::meeting::MeetingClient> client = rz::meeting::getMeetingClient();
    if (!client || !client->init(headlessClientParameters(delegates)) || !client->start()) return nullptr;
    return client;
}

// The application's adaptors for what they cover; the recording delegates for the rest (chat among them).
inline void installApplicationAdaptors(rz::IDelegatesSetter& provider, MeetingEvents& events,
                                       cvn::testing::RecordingDelegates& rest) {
    rest.installInto(provider);
    provider.setSessionDelegate(&events.session);
    provider.setAttendeeDelegate(&events.attendee);
    provider.setBundledAttendeeDelegate(&events.bundledAttendee);
    provider.setVideoDelegate(&events.video);
    provider.setVoIPDelegate(&events.voip);
    provider.setScreenDelegate(&events.screenSharing);
    provider.setRecordingBroadcasterDelegate(&events.broadcasterRecording);
    provider.setPresentationBroadcasterDelegate(&events.broadcasterPresentation);
}

// The process's meeting client for a whole test suite: initialised once, headless, with the application's adaptors as
// its delegates; each case starts its own session. Stopped and released when destroyed.
class SuiteMeetingClient {
public:
    SuiteMeetingClient() = default;
    SuiteMeetingClient(const SuiteMeetingClient&) = delete;
    SuiteMeetingClient& operator=(const SuiteMeetingClient&) = delete;
    ~SuiteMeetingClient() {
        if (!client) return;
        client->stop();
        client->release();
    }

    // False when the process has no meeting client or it would not initialise.
    bool init() {
        useHeadlessAudioBackend();
        provider = rz::factory::createDelegateProvider();
        installApplicationAdaptors(*provider, getMeetingEvents(), rest);
        client = rz::meeting::getMeetingClient();
        return client && client->init(headlessClientParameters(provider));
    }

    cvn::testing::RecordingDelegates rest;
    boost::shared_ptr<rz::IDelegatesConfiguration> provider;
    boost::shared_ptr<rz::meeting::MeetingClient> client;
};

}  // namespace Meeting
