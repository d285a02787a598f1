/*
 * Places a test call and reports to an Agent what the network allowed. NetworkInspector creates a
 * test, registers it with its agent in the implementation's map and starts it; call state
 * callbacks then drive the test forward. The bandwidth test hangs up once the call is active and
 * lets a meter measure the link, while the services test reports the call, then the media, then
 * whether the screen-sharing endpoint accepts a connection. Both finish through stop(), which acts
 * once, sends the closing report while the agent can still be looked up, and then has the test
 * removed from the map.
 */
#include "cvn_voip/NetworkInspector.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libdp/DP/Packets.h"
#include "cvn_mte/BWMProtocol.h"
#include "cvn_mte/DPConnector.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_voip_core/VoIPException.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace vz {

namespace {

// Read when a screen-sharing probe connects, so a change affects later probes and not one already
// dialling.
std::atomic<uint32_t> s_probeTimeoutSec{NetworkInspector::kProbeTimeoutSec};

using Agent = NetworkInspector::Agent;

std::string addressText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

// "host:port" of a screen-sharing endpoint; throws with the reason when it is not one.
void parseEndpoint(const std::string& endpoint, std::string& host, uint32_t& port) {
    // The outputs are written only after the last check, so a throw leaves host and port as the
    // caller set them. The first colon splits the text: "host:5000" gives "host" and 5000, while
    // ":5000" is malformed and "a:b:5000" fails because "b:5000" is not all digits. Port 0 passes
    // here and is turned down by the caller.
    if (endpoint.empty()) throw std::runtime_error("empty string");
    const size_t colon = endpoint.find(':');
    if (colon == std::string::npos || colon == 0) throw std::runtime_error("malformed format");
    const std::string digits = endpoint.substr(colon + 1);
    // At most ten digits reach stoull, so it cannot overflow 64 bits. A ten-digit value such as
    // 4294967296 still gets through and is refused by the range check that follows.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("bad port [" + digits + "]");
    const unsigned long long value = std::stoull(digits);
    if (value > 0xFFFFFFFFull) throw std::runtime_error("bad port [" + digits + "]");
    host = endpoint.substr(0, colon);
    port = uint32_t(value);
}

}  // namespace

class NetworkInspectorTest;

// Registry of running tests. It owns them through the map, and it remembers agents of finished
// tests so that their back pointers can be cleared when the inspector goes away.
class NetworkInspectorImpl {
public:
    using TestPtr = std::shared_ptr<NetworkInspectorTest>;

    NetworkInspectorImpl();
    ~NetworkInspectorImpl();

    void onTestStarted(const TestPtr& test, Agent* agent);
    void onTestCompleted(const TestPtr& test);
    void resetAgentTests(Agent* agent);
    Agent* agentOf(const TestPtr& test) const;

    // Agents with a completed test, kept because such an agent may no longer appear in the map
    // while its m_inspector still points here.
    std::set<Agent*> agents;
    // The shared pointer in the key keeps a running test alive. A null agent marks a test whose
    // agent is gone: it may still run and stop, but nobody is called.
    std::map<TestPtr, Agent*, std::owner_less<TestPtr>> tests;
};

// Common base of the tests. The inspector pointer is not owning and is set to null before the
// implementation dies, which also silences the test.
class NetworkInspectorTest {
public:
    explicit NetworkInspectorTest(NetworkInspectorImpl* inspector) : inspector(inspector) {
        LOGF(Log::EVT, " NetworkInspectorTest::NetworkInspectorTest(%p)", static_cast<void*>(this));
    }
    virtual ~NetworkInspectorTest() {
        LOGF(Log::EVT, " NetworkInspectorTest::~NetworkInspectorTest(%p)", static_cast<void*>(this));
    }
    virtual void start() = 0;
    virtual void stop() = 0;
    // The first session of the test's client, marked as a test session.
    virtual void attachSession() = 0;

    // Looks the agent up afresh at each report instead of caching it, so an agent destroyed in
    // between is not called. The result is null when the inspector is gone, the test has left the
    // map or its agent was reset.
    Agent* agent(const std::shared_ptr<NetworkInspectorTest>& self) const {
        return inspector ? inspector->agentOf(self) : nullptr;
    }

    NetworkInspectorImpl* inspector;
};

namespace {

std::shared_ptr<VoIPSession> firstSession(VoIPClient* client) {
    const OLCManager::SessionSet sessions = OLCManager::instance()->clientSessions(client);
    if (sessions.empty()) throw VoIPException("No VoIPSessions found for VoIPClient(" + addressText(client) + ")");
    std::shared_ptr<VoIPSession> session = *sessions.begin();
    session->markAsTestSession();
    return session;
}

// --- Bandwidth test ---------------------------------------------------------------------------------------------

class BandwidthTest : public VoIPClient,
                      public NetworkInspectorTest,
                      public std::enable_shared_from_this<BandwidthTest> {
public:
    // The meter, reporting each phase it leaves to its test.
    class DPTestProtocol : public BWMProtocol {
    public:
        DPTestProtocol(unsigned tests, BandwidthTest* test) : BWMProtocol(tests), test(test) {}
        // Test and meter hold raw pointers to each other, and whichever is destroyed first clears
        // the other's pointer.
        ~DPTestProtocol() override {
            if (test) test->m_meter = nullptr;
        }
        void onClose(ASIO::IOStream* stream) override {
            // Set before anything else so that neither stop() nor end() tries to close a stream
            // that is already closing.
            closed = true;
            BWMProtocol::onClose(stream);
            if (BandwidthTest* t = test) t->stop();
        }
        // Ends the measurement of a stopped test: it would go on uploading and downloading for nobody.
        void end() {
            if (!closed && m_stream) m_stream->close();
        }
        void setState(State next) override {
            // Runs before the base class switches state, so state() is still the phase being left
            // and its measured figures can be reported.
            if (BandwidthTest* t = test) t->onMeterPhaseDone(*this, state());
            BWMProtocol::setState(next);
        }

        BandwidthTest* test;
        bool closed = false;
    };

    BandwidthTest(NetworkInspectorImpl* inspector, const std::string& url, int tests)
        : NetworkInspectorTest(inspector), m_url(url) {
        setSBCURL(url);
        // Zero stands for the default mask 7. Each bit found switches on a meter phase and queues
        // the matching property as owed to the agent.
        const int requested = tests == 0 ? 7 : tests;
        if (requested & Agent::BP_RoundTrip) {
            m_meterTests |= BWMProtocol::TestRoundTrip;
            m_pending.push_back(Agent::BP_RoundTrip);
        }
        if (requested & Agent::BP_Download) {
            m_meterTests |= BWMProtocol::TestDownload;
            m_pending.push_back(Agent::BP_Download);
        }
        if (requested & Agent::BP_Upload) {
            m_meterTests |= BWMProtocol::TestUpload;
            m_pending.push_back(Agent::BP_Upload);
        }
    }
    ~BandwidthTest() override {
        if (m_meter) m_meter->test = nullptr;
    }

    void attachSession() override { m_session = firstSession(this); }

    void start() override {
        addMedia({MediaInfo(MT_Audio, -1)});
        startCall2(NetworkInspector::kTestNumber, 0, 0, true, "");
    }

    // Ends the test from whichever side it is reached: a failed call start, a closed meter, a
    // reset agent or the dying inspector. The flag is set first because closing the meter and
    // onTestCompleted() can both lead back here.
    void stop() override {
        if (m_stopped) return;
        m_stopped = true;
        DPTestProtocol* meter = m_meter;
        // Detached before closing, so the meter's onClose() finds no test and does not call stop()
        // again.
        if (meter) meter->test = nullptr;
        m_meter = nullptr;
        if (meter && !meter->closed) {
            // Without a stream of its own yet, the meter's connector is still dialling.
            if (meter->stream())
                meter->end();
            else if (m_connector)
                m_connector->close();
        }
        // Holds the test until the function returns, since onTestCompleted() drops the map's
        // reference, which may be the last one.
        auto self = shared_from_this();
        // Must precede onTestCompleted(), because agent() finds nothing once the map entry is
        // erased. Properties still pending mean the test ended early, and the first of them is
        // reported as failed with the final flag set. If none is pending, report() has already
        // sent the final result.
        if (Agent* a = agent(self); a && !m_pending.empty())
            a->onBandwidthTestCompleted(m_url, true, m_pending.front(), false, 0);
        // Read again after the callback, because an inspector destroyed during it sets this
        // pointer to null.
        if (inspector) inspector->onTestCompleted(self);
    }

    void onCallStarted(ErrorCode code) override {
        if (code != EC_Success) stop();
    }
    void onCallHungUp(ErrorCode) override {}
    void onMediaStateChanged(MediaType, State) override {}

    // The call serves only to get through to the gateway, so it is hung up as soon as it is
    // active. From then on m_connector tells the phases apart: with it set, the end of the call is
    // expected, and without it the call ended before measuring and the test stops.
    void onCallStateChanged(State state) override {
        if (m_stopped) return;
        if (state == ST_Active) {
            if (m_connector) return;
            hangUpCall(-1);
            startMeter();
        } else if (state == ST_Terminated) {
            if (!m_connector) stop();
        }
    }

private:
    void startMeter() {
        m_meter = new DPTestProtocol(m_meterTests, this);
        m_connector = boost::shared_ptr<DPConnector>(new DPConnector(VoIPService::instance()->ioService(), m_meter,
                                                                     nullptr, nullptr, DPConnector::TestConnection));
        std::string gatewayUrl;
        if (m_session && m_session->sbcInfo()) {
            const SBCInfo& sbc = *m_session->sbcInfo();
            // The lock covers only the copy of the URL and is released before connecting.
            Utils::LockGuard guard(sbc.lock);
            gatewayUrl = sbc.gatewayUrl;
        }
        m_connector->connect2bwm(gatewayUrl, NetworkInspector::kMeterTimeoutSec);
    }

    // Translates the phase the meter is leaving into a report; states that measure nothing fall
    // through to the default. Speeds are converted to kbit/s, while the round trip is passed on as
    // the meter gives it.
    void onMeterPhaseDone(const BWMProtocol& meter, BWMProtocol::State left) {
        switch (left) {
            case BWMProtocol::RoundTrip:
                report(Agent::BP_RoundTrip, meter.avgRoundTrip());
                return;
            case BWMProtocol::Upload:
                report(Agent::BP_Upload, kbits(meter.uploadSpeed()));
                return;
            case BWMProtocol::Download:
                report(Agent::BP_Download, kbits(meter.downloadSpeed()));
                return;
            default:
                return;
        }
    }
    // Bytes per second as kbit/s, from the low 32 bits of the speed.
    static unsigned kbits(uint64_t bytesPerSecond) { return unsigned(uint64_t(uint32_t(bytesPerSecond)) * 8 / 1000); }
    void report(Agent::BandwidthProperty property, unsigned value) {
        const auto it = std::find(m_pending.begin(), m_pending.end(), property);
        // Erased before the agent is called, so that an empty list marks the last result. With
        // round trip and download requested, the first report carries false and the second true.
        if (it != m_pending.end()) m_pending.erase(it);
        if (Agent* a = agent(shared_from_this()))
            a->onBandwidthTestCompleted(m_url, m_pending.empty(), property, true, value);
    }

    std::string m_url;
    std::shared_ptr<VoIPSession> m_session;
    boost::shared_ptr<DPConnector> m_connector;
    DPTestProtocol* m_meter = nullptr;
    unsigned m_meterTests = 0;
    // Requested properties not yet reported, in the order round trip, download, upload.
    std::vector<Agent::BandwidthProperty> m_pending;
    bool m_stopped = false;
};

// --- VoIP services test -----------------------------------------------------------------------------------------

class VoIPServicesTest : public VoIPClient,
                         public NetworkInspectorTest,
                         public std::enable_shared_from_this<VoIPServicesTest> {
public:
    // The data-protocol probe: connected means the screen-sharing server can be reached.
    class DPTestProtocol : public Protocols::IProtocol {
    public:
        explicit DPTestProtocol(VoIPServicesTest* test) : test(test) {}
        ~DPTestProtocol() override {
            if (test) test->m_probe = nullptr;
        }
        void onConnected(ASIO::IOStream* stream) override {
            IProtocol::onConnected(stream);
            // The result is recorded before stop(), which sends it. stop() also clears the probe's
            // test pointer, so the farewell below uses only the stream.
            if (VoIPServicesTest* t = test) {
                t->m_success = true;
                t->stop();
            }
            const std::string bye = DP::Packets::Bye().bytes();
            stream->sendRaw(bye.data(), unsigned(bye.size()), 0);
        }
        bool onDataReceived(ASIO::IOStream*, void*&, size_t&) override { return true; }
        void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
            IProtocol::onError(stream, op, error);
            if (VoIPServicesTest* t = test) {
                t->m_success = false;
                t->stop();
            }
        }

        VoIPServicesTest* test;
    };

    VoIPServicesTest(NetworkInspectorImpl* inspector, const std::string& url)
        : NetworkInspectorTest(inspector),
          m_url(url),
          m_sessionTimer(new ASIO::Timer(VoIPService::instance()->ioService())) {
        setSBCURL(url);
    }
    ~VoIPServicesTest() override {
        m_sessionTimer->stop();
        if (m_probe) m_probe->test = nullptr;
    }

    void attachSession() override { m_session = firstSession(this); }

    void start() override {
        addMedia({MediaInfo(MT_Audio, -1), MediaInfo(MT_ScreenSharing, -1)});
        startCall2(NetworkInspector::kTestNumber, 0, 0, true, "");
    }

    // Sends the closing report for the stage in m_service with whatever m_success and m_details
    // hold at that moment. Callers therefore set these fields first; a test stopped during the
    // call stage reports ST_Call as failed.
    void stop() override {
        if (m_stopped) return;
        m_stopped = true;
        m_sessionTimer->stop();
        if (m_probe) m_probe->test = nullptr;
        m_probe = nullptr;
        // Keeps the test alive past its removal from the map. The agent is called before that
        // removal because the lookup depends on it.
        auto self = shared_from_this();
        if (Agent* a = agent(self))
            a->onVoIPServicesTestCompleted(m_url, true, m_service, m_success, m_details, m_mediaViaGateway);
        if (inspector) inspector->onTestCompleted(self);
    }

    void onCallStarted(ErrorCode code) override {
        if (code != EC_Success) stop();
    }
    void onCallHungUp(ErrorCode) override {}

    // Endpoints are noted while the media is active, since they are needed after the call has
    // ended: the audio one as details of the media report, the screen-sharing one as the probe's
    // target.
    void onMediaStateChanged(MediaType type, State state) override {
        if (state != ST_Active || !m_session) return;
        if (type == MT_Audio) m_details = m_session->testMediaEndpoint(MT_Audio);
        if (type == MT_ScreenSharing) m_screenEndpoint = m_session->testMediaEndpoint(MT_ScreenSharing);
    }

    void onCallStateChanged(State state) override {
        if (m_stopped) return;
        if (state == ST_Active && !m_connected) {
            m_connected = true;
            // Limits how long the media runs before the call is hung up. The captured shared
            // pointer keeps the test valid for the callback.
            m_sessionTimer->oneShot(NetworkInspector::kSessionTimeMs,
                                    [self = shared_from_this()] { self->onSessionTime(); });
            m_mediaViaGateway = callConnectedMethod() == 2;
            if (Agent* a = agent(shared_from_this()))
                a->onVoIPServicesTestCompleted(m_url, false, Agent::ST_Call, true, m_details, m_mediaViaGateway);
            // The stage advances right after the call's success is reported, so a stop from here
            // on counts against the media. The details are emptied so that the call's text does
            // not carry over.
            m_service = Agent::ST_Media;
            m_details.clear();
        } else if (state == ST_Terminated && !m_ended) {
            // Guards against a repeated terminated state, which would otherwise report the media
            // twice and open a second probe.
            m_ended = true;
            onCallEnded();
        }
    }

private:
    void onSessionTime() {
        if (m_stopped) return;
        if (m_connected)
            hangUpCall(-1);
        else
            stop();
    }

    // Turns the end of the call into the media result and then starts the last stage. If the call
    // never became active, m_service is still ST_Call and stop() reports that stage as failed.
    void onCallEnded() {
        m_sessionTimer->stop();
        if (!m_connected || !m_session) {
            stop();
            return;
        }
        const double ratio = m_session->testQualityRatio();
        LOGS(Log::EVT, "VoIPServicesTest: quality ratio is " + std::to_string(ratio));
        // Any quality ratio above zero counts as working media; zero or less is a failure, yet the
        // screen-sharing stage is still tried.
        m_success = ratio > 0;
        if (Agent* a = agent(shared_from_this()))
            a->onVoIPServicesTestCompleted(m_url, false, Agent::ST_Media, m_success, m_details, m_mediaViaGateway);
        // Stage, details and a failed result are set before anything can go wrong below. A bad
        // endpoint thus needs only stop() to be reported as a screen-sharing failure with the
        // offending text as details.
        m_service = Agent::ST_ScreenSharing;
        m_details = m_screenEndpoint;
        m_success = false;
        std::string host;
        uint32_t port = 0;
        try {
            parseEndpoint(m_screenEndpoint, host, port);
        } catch (const std::exception& e) {
            LOGS(Log::FLT, "Wrong screensharing endpoint [" + m_screenEndpoint + "]: " + e.what());
            stop();
            return;
        }
        // Reached with port 0 for an endpoint such as "host:0", which parses but cannot be
        // dialled.
        if (host.empty() || port == 0) {
            stop();
            return;
        }
        m_probe = new DPTestProtocol(this);
        m_connector = boost::shared_ptr<DPConnector>(new DPConnector(VoIPService::instance()->ioService(), m_probe,
                                                                     nullptr, nullptr, DPConnector::TestConnection));
        std::string gatewayUrl;
        std::string ipv6Prefix;
        if (m_session->sbcInfo()) {
            const SBCInfo& sbc = *m_session->sbcInfo();
            // Gateway URL and prefix are copied under one lock, so they belong together, and the
            // lock is gone before connect() is called.
            Utils::LockGuard guard(sbc.lock);
            gatewayUrl = sbc.gatewayUrl;
            ipv6Prefix = sbc.nat64Prefix;
        }
        m_connector->connect(host, port, s_probeTimeoutSec.load(), "", 0, "", "", gatewayUrl, ipv6Prefix);
    }

    std::string m_url;
    RefObj::Ptr<ASIO::Timer> m_sessionTimer;
    std::shared_ptr<VoIPSession> m_session;
    // The stage in progress, moving from call to media to screen sharing. It names the service in
    // the closing report.
    Agent::ServiceType m_service = Agent::ST_Call;
    std::string m_details;
    bool m_success = false;
    std::string m_screenEndpoint;
    boost::shared_ptr<DPConnector> m_connector;
    // Not owning. The probe clears it when destroyed, and this test clears the probe's pointer in
    // turn.
    DPTestProtocol* m_probe = nullptr;
    bool m_connected = false;
    bool m_mediaViaGateway = false;
    bool m_stopped = false;
    bool m_ended = false;
};

// A test whose start failed ends silently: its agent hears of the failure from the caller.
void forget(NetworkInspectorImpl& impl, const std::shared_ptr<NetworkInspectorTest>& test) {
    // Null when creating the test or attaching its session threw: it was never registered, so
    // there is nothing to undo.
    if (!test) return;
    impl.tests.erase(test);
    // With no inspector, stop() finds no agent and skips onTestCompleted(), so it only releases
    // what the test holds.
    test->inspector = nullptr;
    test->stop();
}

void checkCanStart(Agent* agent) {
    if (!agent) throw VoIPException("NetworkInspector's agent is NULL");
    if (!VoIPService::isRunning()) throw VoIPException("VoIPService isn't running");
}

}  // namespace

// --- Agent --------------------------------------------------------------------------------------------------------

NetworkInspector::Agent::Agent() { LOGF(Log::EVT, " NetworkInspector::Agent::Agent(%p)", static_cast<void*>(this)); }

NetworkInspector::Agent::~Agent() {
    // Tests still running for this agent are muted and stopped before the object is gone.
    // Exchanging the pointer first means it is already null while they stop.
    if (NetworkInspectorImpl* inspector = std::exchange(m_inspector, nullptr)) inspector->resetAgentTests(this);
    LOGF(Log::EVT, " NetworkInspector::Agent::~Agent(%p)", static_cast<void*>(this));
}

void NetworkInspector::Agent::onTcpConnectionTestCompleted(const std::string&, bool) {}
void NetworkInspector::Agent::onBandwidthTestCompleted(const std::string&, bool, BandwidthProperty, bool, unsigned) {}
void NetworkInspector::Agent::onVoIPServicesTestCompleted(const std::string&, bool, ServiceType, bool,
                                                          const std::string&, bool) {}

// --- Implementation -----------------------------------------------------------------------------------------------

NetworkInspectorImpl::NetworkInspectorImpl() {
    LOGF(Log::EVT, " NetworkInspectorImpl::NetworkInspectorImpl(%p)", static_cast<void*>(this));
}

NetworkInspectorImpl::~NetworkInspectorImpl() {
    // Tests that still run know no implementation by now: they stop without a word.
    while (!tests.empty()) {
        TestPtr test = tests.begin()->first;
        tests.erase(tests.begin());
        test->inspector = nullptr;
        test->stop();
    }
    LOGF(Log::EVT, " NetworkInspectorImpl::~NetworkInspectorImpl(%p)", static_cast<void*>(this));
}

void NetworkInspectorImpl::onTestStarted(const TestPtr& test, Agent* agent) { tests.emplace(test, agent); }

// Normally called from the test's own stop(), in which case the nested stop() returns at once. For
// a test still running, the nested stop() comes back here and removes the entry itself, which is
// why the map is searched a second time.
void NetworkInspectorImpl::onTestCompleted(const TestPtr& test) {
    const auto it = tests.find(test);
    if (it == tests.end()) return;
    TestPtr keep = it->first;
    keep->stop();
    const auto again = tests.find(test);  // stop may have completed it already
    if (again == tests.end()) return;
    // Remembered so that the inspector's destructor can still reach an agent whose last test has
    // finished.
    if (again->second) agents.insert(again->second);
    tests.erase(again);
}

void NetworkInspectorImpl::resetAgentTests(Agent* agent) {
    LOGF(Log::EVT, "NetworkInspectorImpl::resetAgentTests(): this=%p, agent=%p", static_cast<void*>(this),
         static_cast<void*>(agent));
    // Collected first because stop() erases entries from the map, which would break the loop over
    // it. The agent is nulled in the same pass, so no stopping test can call it.
    std::vector<TestPtr> stopping;
    for (auto& entry : tests) {
        if (entry.second != agent) continue;
        entry.second = nullptr;
        stopping.push_back(entry.first);
    }
    for (const TestPtr& test : stopping) test->stop();
    // Comes last, and stays effective because onTestCompleted() does not add the null agent of a
    // muted test.
    agents.erase(agent);
}

Agent* NetworkInspectorImpl::agentOf(const TestPtr& test) const {
    const auto it = tests.find(test);
    return it == tests.end() ? nullptr : it->second;
}

// --- Inspector ----------------------------------------------------------------------------------------------------

NetworkInspector::NetworkInspector() : m_impl(std::make_unique<NetworkInspectorImpl>()) {
    LOGF(Log::EVT, " NetworkInspector::NetworkInspector(%p)", static_cast<void*>(this));
}

NetworkInspector::~NetworkInspector() {
    // Cuts the links in both directions before the implementation is destroyed. An agent that
    // outlives the inspector would otherwise call resetAgentTests() on freed memory, and the tests
    // stopped by the reset below would report to their agents.
    for (auto& entry : m_impl->tests) {
        entry.first->inspector = nullptr;
        if (entry.second) entry.second->m_inspector = nullptr;
        entry.second = nullptr;
    }
    for (Agent* agent : m_impl->agents) agent->m_inspector = nullptr;
    m_impl->agents.clear();
    m_impl.reset();
    LOGF(Log::EVT, " NetworkInspector::~NetworkInspector(%p)", static_cast<void*>(this));
}

void NetworkInspector::setProbeTimeoutForTesting(uint32_t seconds) {
    // Zero restores the default timeout.
    s_probeTimeoutSec = seconds ? seconds : kProbeTimeoutSec;
}

void NetworkInspector::testBandwidth(Agent* agent, const std::string& url, int tests) {
    // Outside the try block on purpose of the contract: a null agent or a stopped service is
    // thrown to the caller, while later failures reach the agent as a callback.
    checkCanStart(agent);
    NetworkInspectorImpl* impl = m_impl.get();
    std::shared_ptr<NetworkInspectorTest> started;
    try {
        auto test = std::make_shared<BandwidthTest>(impl, url, tests);
        test->attachSession();
        agent->m_inspector = impl;
        // Registered before start(), because a call that fails immediately runs stop() from within
        // it, and its report needs the map entry.
        impl->onTestStarted(test, agent);
        started = test;
        test->start();
    } catch (const std::exception& e) {
        forget(*impl, started);
        LOGS(Log::FLT, std::string("NetworkInspector::testBandwidth(): ") + e.what());
        // Sent after forget() has silenced the test, with BP_None because no particular property
        // failed.
        agent->onBandwidthTestCompleted(url, true, Agent::BP_None, false, 0);
    }
}

void NetworkInspector::testVoIPServices(Agent* agent, const std::string& url) {
    checkCanStart(agent);
    NetworkInspectorImpl* impl = m_impl.get();
    std::shared_ptr<NetworkInspectorTest> started;
    try {
        auto test = std::make_shared<VoIPServicesTest>(impl, url);
        test->attachSession();
        agent->m_inspector = impl;
        impl->onTestStarted(test, agent);
        // Set only once the test is registered, so forget() acts on exactly the tests that have a
        // map entry to remove.
        started = test;
        test->start();
    } catch (const std::exception& e) {
        forget(*impl, started);
        LOGS(Log::FLT, std::string("NetworkInspector::testVoIPServices(): ") + e.what());
        // Closes the request with ST_None, since the failure came before any stage could be
        // judged.
        agent->onVoIPServicesTestCompleted(url, true, Agent::ST_None, false, std::string(), false);
    }
}

}  // namespace vz
