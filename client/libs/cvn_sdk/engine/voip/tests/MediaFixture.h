#pragma once

#include "TestAudioDeviceModule.h"
#include "cvn_mte/Clock.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/SBCInfo.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mediatest {

// libsrtp is initialised once per process, whoever asks first.
inline bool ensureSrtp() { return vz::srtpInitOnce() == srtp_err_status_ok; }

class TestClient : public vz::VoIPClient {
public:
    void onCallStarted(ErrorCode) override {}
    void onCallHungUp(ErrorCode) override {}
    void onCallStateChanged(State) override {}
    void onMediaStateChanged(MediaType, State) override {}
};

// Runs f on the voice engine's thread and answers its result; a hung engine fails the test instead of hanging it.
template <class F>
auto onEngine(F f) -> decltype(f()) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> result = task->get_future();
    boost::asio::post(vz::VoE::Engine::instance()->ioService(), [task] { (*task)(); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the voice engine did not answer";
        std::abort();
    }
    return result.get();
}

// The voice engine's codec list of these tests: opus 120, G722 9, PCMA 8, PCMU 0.
inline std::vector<vz::VoE::Codec> testCodecs() {
    return {{120, 48000, "opus", 2}, {9, 16000, "G722", 1}, {8, 8000, "PCMA", 1}, {0, 8000, "PCMU", 1}};
}

// The VoIP io context with a manual clock for its timers and the transports, the voice and video engines, and a
// registry that a test client has one session in.
class MediaFixture : public ::testing::Test {
protected:
    MediaFixture() {
        vz::MTE::setClockForTesting([this] { return clock.nowMs(); });
        vz::VoIPService::instance()->setIOServiceForTesting(&io);
        vz::VoIPService::instance()->setProxyAddress("");
        // The voice path runs on scripted devices, never on the machine's sound server.
        mediakit::AudioDeviceModule::SetFactoryForTesting([] {
            auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            return adm;
        });
        vz::VoE::Engine::create();
        vz::VoE::Engine::instance()->setCodecsForTesting(testCodecs());
        vz::ViE::Engine::create();
        session = client.session();
        session->setAttr("SESSION_ID", 77u);
        vz::SBCInfo& sbc = *session->sbcInfo();
        Utils::LockGuard guard(sbc.lock);
        sbc.sbcAddress = "ws://127.0.0.1:1/";
        sbc.sessionId = 123;
        sbc.rtpKey = 456;
    }
    ~MediaFixture() override {
        drain();
        // Closing the dispatchers lets go of their levels timers, whose waits hold them.
        try {
            vz::OLCManager::instance()->unregisterClientSession(&client, nullptr);
        } catch (const std::exception&) {
        }
        drain();
        vz::OLCManager::instance()->stopAllWorkers();
        session.reset();
        vz::OLCManager::cleanup();
        drain();
        vz::SIPEngine::release();
        vz::ViE::Engine::destroy();
        vz::VoE::Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        vz::MTE::setClockForTesting(nullptr);
        vz::VoIPService::instance()->setIOServiceForTesting(nullptr);
        vz::VoIPService::instance()->setAudioPreferredCodec(1);
    }

    // Runs what is ready now.
    size_t drain() {
        io.restart();
        return io.poll();
    }
    void advance(uint32_t ms) {
        clock.advance(ms);
        drain();
    }
    template <class Condition>
    bool runUntil(Condition done, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::shared_ptr<vz::MediaDispatcher> dispatcher() const {
        return vz::OLCManager::instance()->mediaDispatcherBySession(session);
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    TestClient client;
    std::shared_ptr<vz::VoIPSession> session;
};

}  // namespace mediatest
