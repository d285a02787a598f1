#pragma once

#include "cvn_mte/ARTPTransport.h"
#include "cvn_mte/Clock.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/SBCInfo.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mtetest {

// libsrtp is initialised once per process, as the VoIP service does.
inline bool ensureSrtp() { return vz::srtpInitOnce() == srtp_err_status_ok; }

class RecordingAgent : public vz::MTE::RTPAgent {
public:
    void onTransportStarted() override { events.push_back("started"); }
    void onTransportStoped() override { events.push_back("stopped"); }
    void onTransportSelected(int type, bool selected) override {
        events.push_back("selected " + std::to_string(type) + " " + (selected ? "1" : "0"));
    }
    void onActiveChannelChanged(int oldType, int newType) override {
        events.push_back("channel " + std::to_string(oldType) + "->" + std::to_string(newType));
    }
    void onIncomingRTP(const uint8_t* data, int length) override {
        rtp.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
    }
    void onIncomingRTCP(const uint8_t* data, int length) override {
        rtcp.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
    }
    std::vector<std::string> events;
    std::vector<std::string> rtp;
    std::vector<std::string> rtcp;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// An io context whose timers and transport clock the test drives; sockets run in real time, bounded.
class MTEFixture : public ::testing::Test {
protected:
    MTEFixture() {
        vz::MTE::setClockForTesting([this] { return clock.nowMs(); });
        vz::VoIPService::instance()->setIOServiceForTesting(&io);
        vz::VoIPService::instance()->setProxyAddress("");
        setSbc("ws://127.0.0.1:1/", 123, 456);
    }
    ~MTEFixture() override {
        drain();
        vz::MTE::setClockForTesting(nullptr);
        vz::VoIPService::instance()->setIOServiceForTesting(nullptr);
    }

    void setSbc(const std::string& address, uint32_t id, uint32_t key) {
        vz::SBCInfo& sbc = *session->sbcInfo();
        Utils::LockGuard guard(sbc.lock);
        sbc.sbcAddress = address;
        sbc.sessionId = id;
        sbc.rtpKey = key;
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
    void runFor(std::chrono::milliseconds span) {
        runUntil([] { return false; }, span);
    }
    // Runs what is ready now.
    void drain() {
        io.restart();
        io.poll();
    }
    // The transports' 250 ms tick.
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock.advance(250);
            drain();
        }
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    std::shared_ptr<vz::VoIPSession> session = std::make_shared<vz::VoIPSession>();
    RecordingAgent agent;
};

}  // namespace mtetest
