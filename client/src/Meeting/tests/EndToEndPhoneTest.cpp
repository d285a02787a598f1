// A phone call between two clients, each a process of its own on the program's composition, each playing its
// sounds to its own null sink of one sound server: both sign in, get their personal numbers and connect to the fake
// softphone service; the first dials the second, whose sink rings while the first's carries the ring-back; the
// second answers; each is handed over to the fake conference through its own border controller, both reach talking
// and hear each other; hold, mute, recording and dial-pad digits go to the conference; the first hangs up, both
// calls end and the end tone sounds. A call the service marks as blocked stays silent.
#include "EndToEndFixture.h"

#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace EndToEndPhoneTest {

using cvn::testing::ClientProcess;
using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeRestService;
using cvn::testing::FakeSoftphoneService;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Status = ClientProcess::Status;

constexpr int kRate = 16000;
constexpr char kCallerSink[] = "caller_out";
constexpr char kCalleeSink[] = "callee_out";
// The sinks' names in the clients' device lists.
constexpr char kCallerSpeaker[] = "Caller Out";
constexpr char kCalleeSpeaker[] = "Callee Out";
// The program's sounds (tools/sounds/make_sounds.py): an incoming call's ring, the caller's ring-back, the end of
// a talk.
const std::vector<double> kRinging{600, 750};
const std::vector<double> kRingback{425};
const std::vector<double> kEndTalk{783.99, 587.33};

// The largest share at hz of any 80 ms stretch of the recording: a tone that sounds only part of the time still
// stands out.
double peakShare(const std::vector<int16_t>& samples, double hz) {
    const size_t window = kRate * 80 / 1000;
    double best = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window / 2) {
        const std::vector<int16_t> part(samples.begin() + long(at), samples.begin() + long(at + window));
        best = std::max(best, cvn::testing::toneShare(part, hz, kRate));
    }
    return best;
}

// Whether the recording carries every tone of the sound (each one's share of a two-tone sound is about a half).
bool carries(const std::vector<int16_t>& samples, const std::vector<double>& tones) {
    return std::all_of(tones.begin(), tones.end(), [&](double hz) { return peakShare(samples, hz) > 0.3; });
}
bool carriesNone(const std::vector<int16_t>& samples, const std::vector<double>& tones) {
    return std::none_of(tones.begin(), tones.end(), [&](double hz) { return peakShare(samples, hz) > 0.1; });
}

std::string sharesText(const std::vector<int16_t>& samples, const std::vector<double>& tones) {
    std::string text = std::to_string(samples.size()) + " samples:";
    for (double hz : tones) text += " " + std::to_string(int(hz)) + "=" + std::to_string(peakShare(samples, hz));
    return text;
}

// Each client's voice backend plays a tone of its own.
constexpr double kCallerTone = 440;
constexpr double kCalleeTone = 660;
constexpr char kCallerNumber[] = "15551000001";
constexpr char kCalleeNumber[] = "15551000002";
constexpr auto kPhoneStepBound = 45s;

// One client's service: its plan with the softphone and the personal number its binding answers.
void servePhonePlan(FakeRestService& rest, const std::string& id, const std::string& number) {
    rest.on("POST", "/api/v4/token",
            FakeRestService::json(R"({"access_token":"A-)" + id + R"(","refresh_token":"R-)" + id +
                                  R"(","expires_in":3600})"));
    rest.on(
        "GET", "/api/v4/subscription",
        FakeRestService::json(R"({"retcode":0,"subscription":{"id":")" + id +
                              R"(","status":"active","first_name":"Ann","last_name":"Lee","email":"ann@corp.example",)"
                              R"("user_id":"u1","access_code":"111222333","ws_token":"WS","products":["softphone"],)"
                              R"("customizations":{"softphone_enabled":"on","softphone_ringing":"on"}}})"));
    rest.on("POST", "/api/v4/subscriptions/" + id + "/phone_numbers/binding",
            FakeRestService::json(R"({"redirect_did":")" + number + R"("})"));
    rest.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
    rest.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
}

FakeConferenceServer::Options phoneConferenceOptions() {
    FakeConferenceServer::Options options;
    options.gateways = 2;
    options.relayMedia = true;
    return options;
}

class EndToEndPhone : public ::testing::Test, protected e2e_fixture::ScratchFolder {
protected:
    EndToEndPhone() : ScratchFolder("cvn_e2e_phone") {
        servePhonePlan(callerRest, "s1", kCallerNumber);
        servePhonePlan(calleeRest, "s2", kCalleeNumber);
    }

    FakeSoftphoneService::Options serviceOptions() const {
        FakeSoftphoneService::Options options;
        // The conference's number heads the host number the call's meeting dials.
        options.confDID = FakeConferenceServer::Options{}.number;
        options.sbcByPhone = {{kCallerNumber, conference.wsURL(0)}, {kCalleeNumber, conference.wsURL(1)}};
        return options;
    }
    static bool startSound(cvn::testing::PulseAudioDaemon& daemon) {
        std::string error;
        const bool ok = daemon.start(
            std::string(kCallerSink) + ":" + kCallerSpeaker + "," + kCalleeSink + ":" + kCalleeSpeaker, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // Each client plays its sounds through the sound server, with the test's GStreamer plug-ins.
    std::vector<std::string> environment(const FakeRestService& rest, double tone) const {
        std::vector<std::string> env{"CVN_E2E_REST_URL=" + rest.baseUrl(), "CVN_E2E_CONFIG_URL=" + configServer.url(""),
                                     "CVN_E2E_TONE_HZ=" + std::to_string(tone), "PULSE_SERVER=" + sound.server()};
        for (const char* name : {"GST_PLUGIN_SYSTEM_PATH", "GST_REGISTRY"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        return env;
    }
    // Records the sink in stretches until the sound is on it; bounded (the ring-back sounds 1 s in 5).
    std::vector<int16_t> recordUntil(const std::string& sink, const std::vector<double>& tones) {
        std::vector<int16_t> samples;
        for (int round = 0; round < 12; ++round) {
            samples = sound.record(sink, 1500ms, kRate);
            if (carries(samples, tones)) break;
        }
        return samples;
    }
    // The lines the caller with this connection id sent to the conference, as one text.
    std::string sentBy(uint32_t id) const {
        std::string text;
        for (const auto& line : conference.linesOf(id))
            if (line.fromClient) text += line.text + "\n";
        return text;
    }
    // Signed in, with its personal number registered at the service and the phone ready; its sounds play on its own
    // speaker.
    void readyPhone(ClientProcess& client, const std::string& number, const std::string& speaker) {
        bool chosen = false;
        for (int round = 0; round < 100 && !chosen; ++round) {
            chosen = client.request("speaker " + speaker) == "ok";
            if (!chosen) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(chosen) << speaker;
        EXPECT_EQ(client.request("phone-setup " + service.url()), "ok");
        EXPECT_EQ(client.request("signin ann@corp.example PW"), "ok");
        EXPECT_TRUE(
            client.waitFor([](Status& s) { return s["signedin"] == "1" && s["phone"] == "1"; }, kPhoneStepBound))
            << client.last();
        EXPECT_FALSE(service.sessionOf(number).empty()) << "the number is registered";
    }

    // First: its start sets PULSE_SERVER for the whole process, before any server's thread runs.
    cvn::testing::PulseAudioDaemon sound;
    const bool soundStarted = startSound(sound);
    FakeConferenceServer conference{phoneConferenceOptions()};
    FakeSoftphoneService service{serviceOptions()};
    FakeRestService callerRest;
    FakeRestService calleeRest;
    // The web configuration requires no update and names no phone address: the preferences' one holds.
    cvn::testing::HttpTestServer configServer{
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); }};
};

TEST_F(EndToEndPhone, OneClientCallsTheOtherBothTalkThroughTheConferenceAndTheHangUpEndsBoth) {
    ClientProcess caller(CVN_E2E_CHILD, "caller", root, environment(callerRest, kCallerTone));
    ClientProcess callee(CVN_E2E_CHILD, "callee", root, environment(calleeRest, kCalleeTone));
    ASSERT_TRUE(soundStarted && caller.started() && callee.started());
    readyPhone(caller, kCallerNumber, kCallerSpeaker);
    readyPhone(callee, kCalleeNumber, kCalleeSpeaker);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The call rings at the callee, and the caller hears the ring-back; neither hears the other's sound.
    EXPECT_EQ(caller.request(std::string("dial ") + kCalleeNumber), "ok");
    ASSERT_TRUE(callee.waitFor([](Status& s) { return s["incoming"] == "1"; }, kPhoneStepBound)) << callee.last();
    const auto ring = recordUntil(kCalleeSink, kRinging);
    EXPECT_TRUE(carries(ring, kRinging)) << sharesText(ring, kRinging);
    EXPECT_TRUE(carriesNone(ring, kRingback)) << sharesText(ring, kRingback);
    const auto ringback = recordUntil(kCallerSink, kRingback);
    EXPECT_TRUE(carries(ringback, kRingback)) << sharesText(ringback, kRingback);
    EXPECT_TRUE(carriesNone(ringback, kRinging)) << sharesText(ringback, kRinging);
    EXPECT_EQ(callee.request("accept"), "ok");
    EXPECT_TRUE(service.waitFor([&] { return service.received("accept-call").size() == 1; }, kPhoneStepBound));

    // Each side's meeting joins the conference through its own gateway; with the other in it, both talk.
    for (ClientProcess* side : {&caller, &callee}) {
        EXPECT_TRUE(
            side->waitFor([](Status& s) { return s["call"] == "1" && s["callmeeting"] == "1" && s["talking"] == "1"; },
                          kPhoneStepBound))
            << side->last();
    }
    EXPECT_EQ(conference.callers().size(), 2u);
    // The call's voice goes both ways through the conference.
    EXPECT_TRUE(caller.hears(kCalleeTone, kCallerTone)) << caller.heardText();
    EXPECT_TRUE(callee.hears(kCallerTone, kCalleeTone)) << callee.heardText();

    // The in-call controls reach the conference as their lines, and their states come back.
    const auto callers = conference.callers();
    ASSERT_EQ(callers.size(), 2u);
    const uint32_t callerId = callers[0];
    const struct Control {
        const char* command;
        const char* keyword;
        const char* state;
    } controls[] = {
        {"hold", "HOLD-SELF", "hold"}, {"mute", "MUTE-SELF", "muted"}, {"record", "SPC-RECORDING", "callrecording"}};
    for (const Control& c : controls) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(caller.request(c.command), "ok");
        EXPECT_TRUE(caller.waitFor([&](Status& s) { return s[c.state] == "1"; }, kPhoneStepBound)) << caller.last();
        EXPECT_EQ(caller.request(c.command), "ok");
        EXPECT_TRUE(caller.waitFor([&](Status& s) { return s[c.state] == "0"; }, kPhoneStepBound)) << caller.last();
        EXPECT_NE(sentBy(callerId).find(std::string(c.keyword) + " "), std::string::npos) << sentBy(callerId);
    }
    // Dial-pad digits go into the call as telephone events, in order.
    EXPECT_EQ(caller.request("dtmf 123"), "ok");
    std::vector<uint8_t> digits;
    EXPECT_TRUE(service.waitFor(
        [&] {
            digits.clear();
            for (const auto& e : conference.mediaBridge().events())
                if (e.end && (digits.empty() || digits.back() != e.event)) digits.push_back(e.event);
            return digits.size() >= 3;
        },
        kPhoneStepBound));
    EXPECT_EQ(digits, (std::vector<uint8_t>{1, 2, 3}));

    // The caller hangs up: the service ends the call at both, and both meetings leave the conference; the end
    // tone sounds.
    // As the service does, it asks the other device to let go of the call, which hangs up there.
    const std::string calleeSession = service.sessionOf(kCalleeNumber);
    service.setCommandHook([&](const FakeSoftphoneService::Command& c) {
        if (c.name == "drop-call")
            service.send(
                FakeSoftphoneService::element(
                    "connect-call", {{"id", FakeSoftphoneService::attribute(c.text, "id")}, {"connected", "no"}}),
                calleeSession);
        return false;
    });
    // The recording runs before the hang-up: the tone's first note is a tenth of a second.
    std::promise<void> recording;
    auto recordingStarted = recording.get_future();
    auto endTone = std::async(std::launch::async,
                              [&] { return sound.record(kCallerSink, 4s, kRate, [&] { recording.set_value(); }); });
    EXPECT_EQ(recordingStarted.wait_for(10s), std::future_status::ready) << "the recording never started";
    EXPECT_EQ(caller.request("hangup"), "ok");
    for (ClientProcess* side : {&caller, &callee}) {
        EXPECT_TRUE(
            side->waitFor([](Status& s) { return s["call"] == "0" && s["callmeeting"] == "0" && s["meeting"] == "0"; },
                          kPhoneStepBound))
            << side->last();
    }
    EXPECT_EQ(service.received("drop-call").size(), 1u) << "one hang-up";
    const auto ended = endTone.get();
    EXPECT_TRUE(carries(ended, kEndTalk)) << sharesText(ended, kEndTalk);
    bool hungUp = false;
    for (const auto& c : service.journal())
        hungUp = hungUp || (c.name == "connect-call" && c.sid == calleeSession &&
                            FakeSoftphoneService::attribute(c.text, "connected") == "no");
    EXPECT_TRUE(hungUp) << "the callee hangs up when asked";
    EXPECT_TRUE(service.waitFor([&] { return conference.callers().empty(); }, kPhoneStepBound));

    caller.send("quit");
    callee.send("quit");
    caller.closeInput();
    callee.closeInput();
    EXPECT_EQ(caller.waitExit(30s), 0);
    EXPECT_EQ(callee.waitExit(30s), 0);
}

// A call the service marks as blocked for the plan rings silently; the same call without the mark rings.
TEST_F(EndToEndPhone, ABlockedCallStaysSilent) {
    ClientProcess callee(CVN_E2E_CHILD, "callee", root, environment(calleeRest, kCalleeTone));
    ASSERT_TRUE(soundStarted && callee.started());
    readyPhone(callee, kCalleeNumber, kCalleeSpeaker);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string session = service.sessionOf(kCalleeNumber);
    const auto incoming = [&](const std::string& id, const std::string& status, const std::string& destination) {
        service.send(FakeSoftphoneService::element("call", {{"id", id},
                                                            {"status", status},
                                                            {"dir", "in"},
                                                            {"local", kCalleeNumber},
                                                            {"remote", "15550009999"},
                                                            {"destination", destination}}),
                     session);
    };

    incoming("7001", "ringing", "blocked:subscription-upgrade-required:na");
    ASSERT_TRUE(callee.waitFor([](Status& s) { return s["incoming"] == "1"; }, kPhoneStepBound)) << callee.last();
    // Longer than one cadence of the ring.
    const auto quiet = sound.record(kCalleeSink, 3500ms, kRate);
    ASSERT_FALSE(quiet.empty());
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t v) { return v == 0; }))
        << sharesText(quiet, kRinging);
    incoming("7001", "finished", "blocked:subscription-upgrade-required:na");
    ASSERT_TRUE(callee.waitFor([](Status& s) { return s["incoming"] == "0"; }, kPhoneStepBound)) << callee.last();

    incoming("7002", "ringing", "");
    ASSERT_TRUE(callee.waitFor([](Status& s) { return s["incoming"] == "1"; }, kPhoneStepBound)) << callee.last();
    const auto ring = recordUntil(kCalleeSink, kRinging);
    EXPECT_TRUE(carries(ring, kRinging)) << sharesText(ring, kRinging);
}

}  // namespace EndToEndPhoneTest
