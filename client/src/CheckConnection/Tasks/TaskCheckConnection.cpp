/*
 * Runs the check as a stage machine on the main thread: run calls step, which moves from stage to
 * stage until one has to wait for a result, and then returns that stage's number, or -1 once the
 * check has ended. Network tests are posted to the SDK's io thread, whose callbacks post their
 * outcome back to the main thread, where it lands in m_records. Nothing wakes step when a record
 * changes; it looks at the records the next time it runs. The destructor waits until the io thread
 * has let go of the network client.
 */
#include "CheckConnection/Tasks/TaskCheckConnection.h"

#include "I18n/Text/SafeFormat.h"
#include "async/SDK/RURevodore.h"

#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/NetworkInspectorClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <exception>
#include <utility>

namespace CheckConnection {

namespace {

using Agent = vz::NetworkInspector::Agent;

// The number of %s in a text must match the translated overload it is used with: one for kOffline,
// kNoServer and kNoSignaling, two for kNotTested and kTooLow.
const char* const kOffline =
    "The Internet connection appears to be offline - make sure your firewall doesn't block %s/config";
const char* const kNoServer = "Could not connect to the server - make sure your firewall doesn't block %s/config";
const char* const kNoSignaling = "Unable to start signaling channel - make sure your firewall doesn't block %s";
const char* const kNotTested = "Unable to test \"%s\" with %s";
const char* const kTooLow = "%s %s is too low to participate in the meeting";

// Speeds of this many kbit/s or less are too low for a meeting.
constexpr unsigned kLowestSpeed = 1023;

std::string translated(const char* text, const std::string& first) {
    return (boost::locale::safe_gettext_format(text) % first).str();
}

std::string translated(const char* text, const std::string& first, const std::string& second) {
    return (boost::locale::safe_gettext_format(text) % first % second).str();
}

// The meeting SDK's io context, where the network tests run; null without one. Main thread.
boost::asio::io_context* sdkIOContext() {
    // Looked up anew for each post, so a client that has gone since the last one gives null here
    // instead of a stale context.
    const auto& client = RURevodore::instance().meetingClient();
    if (!client) return nullptr;
    rz::IOServiceProvider* provider = client->getIOServiceProvider();
    return provider ? provider->getIOService() : nullptr;
}

// Maps a service kind to its slot in m_records. The three slots are consecutive (7 to 9), which
// the loops from VoIPService1 to VoIPService3 rely on; ST_None ends up as Unknown, which has no
// slot.
ETestConnectionType serviceRecord(Agent::ServiceType service) {
    switch (service) {
        case Agent::ST_Call:
            return VoIPService1;
        case Agent::ST_Media:
            return VoIPService2;
        case Agent::ST_ScreenSharing:
            return VoIPService3;
        default:
            return Unknown;
    }
}

}  // namespace

TaskCheckConnection::TaskCheckConnection(std::weak_ptr<ICheckConnection> controller, const Services& services)
    : m_controller(std::move(controller)), m_services(services) {
    LOGS(Log::INF, "[CheckConnection] TaskCheckConnection started");
}

// By now weak_from_this yields an expired pointer, so a result that arrives during the wait in
// clean still runs on a live object but finds no task once it reaches the main thread.
TaskCheckConnection::~TaskCheckConnection() {
    LOGS(Log::INF, "[CheckConnection] TaskCheckConnection stopped");
    clean();
}

int TaskCheckConnection::run() {
    CVN_DCHECK_MAIN_THREAD();
    return step();
}

// The controller is locked for the whole call, so it cannot go away between two reports of one
// pass.
int32_t TaskCheckConnection::step() {
    // The check ends with its controller.
    const std::shared_ptr<ICheckConnection> controller = m_controller.lock();
    if (!controller) return -1;
    // A break below leaves just the switch: the loop then enters the new stage in the same call.
    // Waiting stages return instead, which gives the main thread back.
    for (;;) {
        switch (state) {
            case kLoadConfig:
                controller->stepStart(State::online_configuration);
                if (m_services.loadWebConfig) {
                    // The loader may keep the callback longer than the task lives, hence the weak
                    // pointer; an answer that comes too late is dropped.
                    std::weak_ptr<TaskCheckConnection> weak = weak_from_this();
                    m_configLoaded = m_services.loadWebConfig("check_connection", [weak](bool ok, std::string voip) {
                        if (auto self = weak.lock()) self->onConfigLoaded(ok, voip);
                    });
                } else {
                    LOGS(Log::WRN, "[CheckConnection] no web configuration loader");
                    // Recorded like a real failed load, so kWaitConfig reports it and there is one
                    // place for the offline message.
                    onConfigLoaded(false, std::string());
                }
                if (m_bStop) return -1;
                state = kWaitConfig;
                break;

            case kWaitConfig:
                // done says that an answer came, ok what it was; onConfigLoaded sets both together
                // with the VoIP address.
                if (!m_records[WebConfig].done) return kWaitConfig;
                m_configLoaded.disconnect();
                // Reported even when the check was stopped meanwhile.
                if (!m_records[WebConfig].ok) {
                    fail(State::online_configuration, translated(kOffline, m_services.configServer));
                    return -1;
                }
                if (!m_bStop) {
                    controller->stepComplete(State::online_configuration, true);
                    controller->stepStart(State::web_services);
                }
                m_authorize.params = {};
                m_authorize.params.username = m_services.probeUser;
                m_authorize.params.password = m_services.probePassword;
                // Called once here and then again on each pass through kWaitAuthorization until
                // is_done, so the probe advances with the scheduler and does not block the main
                // thread.
                m_authorize();
                if (m_bStop) return -1;
                state = kWaitAuthorization;
                break;

            case kWaitAuthorization:
                m_authorize();
                if (!m_authorize.is_done()) return kWaitAuthorization;
                // A refusal of the probe credentials still means that the service answered.
                if (m_authorize.call.result.status == WebAPI::NoConnection) {
                    fail(State::web_services, translated(kNoServer, m_services.configServer));
                    return -1;
                }
                if (!m_bStop) {
                    controller->stepComplete(State::web_services, true);
                    controller->stepStart(State::media_server);
                }
                // Found out only after web_services was reported as passed and media_server as
                // started. Failing web_services here takes that back: State::stepComplete sets it
                // and all later tests to fail.
                if (m_voipAddress.empty()) {
                    fail(State::web_services, translated(kNoServer, m_services.configServer));
                    return -1;
                }
                RURevodore::instance().session();
                if (!postToSdk(&TaskCheckConnection::onTestVoIPServices, m_voipAddress)) {
                    fail(State::media_server, translated(kNoSignaling, m_voipAddress));
                    return -1;
                }
                if (m_bStop) return -1;
                state = kWaitVoIPServices;
                break;

            case kWaitVoIPServices:
                // One failed service is enough to go on. With Call passed, Media failed and
                // ScreenSharing still open, record 10 is {done false, ok false}, waiting returns
                // false because of record 8, and the test of ok below ends the check.
                if (waiting(AllVoIPServices, VoIPService1, VoIPService3)) return kWaitVoIPServices;
                if (!m_records[AllVoIPServices].ok) {
                    // Its report came with the failure.
                    controller->stepComplete(State::media_server, false);
                    m_bStop = true;
                    return -1;
                }
                if (m_bStop) return -1;
                controller->stepComplete(State::media_server, true);
                controller->stepStart(State::available_bandwidth);
                if (!postToSdk(&TaskCheckConnection::onTestBandwidth, m_voipAddress)) {
                    // No measurement has begun, so the message names the first one.
                    fail(State::available_bandwidth, translated(kNotTested, "Latency", m_voipAddress));
                    return -1;
                }
                if (m_bStop) return -1;
                state = kWaitBandwidth;
                break;

            case kWaitBandwidth: {
                if (waiting(AllBandwidth, Latency, UploadSpeed)) return kWaitBandwidth;
                // A stopped check leaves without a report, even when all measurements are in.
                if (m_bStop) return -1;
                const bool ok = m_records[AllBandwidth].ok;
                controller->stepComplete(State::available_bandwidth, ok);
                // Keeps measurements that arrive after the failure off the page: onBandwidthResult
                // sends no text once m_bStop is set.
                if (!ok) m_bStop = true;
                return -1;
            }

            default:
                return -1;
        }
    }
}

// The report goes first, because the page is told by stepComplete and must find the message
// already there.
void TaskCheckConnection::fail(State::TestName name, const std::string& message) {
    m_bStop = true;
    if (const auto controller = m_controller.lock()) {
        controller->setReport(name, message);
        controller->stepComplete(name, false);
    }
}

// Just stores the outcome; the stage moves on in step, so this may run inside loadWebConfig itself
// or much later.
void TaskCheckConnection::onConfigLoaded(bool ok, const std::string& voipAddress) {
    m_records[WebConfig] = {true, ok};
    m_voipAddress = voipAddress;
}

// type must be below 12, the size of m_records. Unknown is 12, so both result handlers turn it
// away before they get here.
void TaskCheckConnection::record(ETestConnectionType type, bool ok) { m_records[type] = {true, ok}; }

// The group is done when all its members are, and ok when all of them are done and passed. A
// failure with others still open therefore gives {false, false}, which waiting detects from the
// members.
void TaskCheckConnection::aggregate(ETestConnectionType all, ETestConnectionType first, ETestConnectionType last) {
    bool allDone = true;
    bool allOk = true;
    for (int32_t t = first; t <= last; ++t) {
        allDone = allDone && m_records[t].done;
        allOk = allOk && m_records[t].done && m_records[t].ok;
    }
    m_records[all] = {allDone, allOk};
}

bool TaskCheckConnection::waiting(ETestConnectionType all, ETestConnectionType first, ETestConnectionType last) const {
    if (m_records[all].done) return false;
    for (int32_t t = first; t <= last; ++t)
        if (m_records[t].done && !m_records[t].ok) return false;
    return true;
}

// --- Results, handed from the SDK's io thread to the main thread -------------------------------------------------

void TaskCheckConnection::tcpConnectionTestCompleted(const std::string&, bool) {}

// Called on the io thread, so it touches no records: it copies the const m_controller and leaves
// the rest to the posted function. The url is copied too, as the caller's string may be gone by
// then.
void TaskCheckConnection::voIPServicesTestCompleted(const std::string& url, bool completed,
                                                    vz::NetworkInspector::Agent::ServiceType service, bool ok,
                                                    const std::string&, bool) {
    ETestConnectionType type = serviceRecord(service);
    // A test that could not start names no service kind; without a record of it the check would wait forever.
    if (type == Unknown && !ok && completed) type = AllVoIPServices;
    // Only a weak reference here: the task must not end on this thread, whose clean-up its destructor waits for.
    std::weak_ptr<TaskCheckConnection> weak = weak_from_this();
    post_to_main_thread([weak, check = m_controller, url, type, ok] {
        // The report is set before the record, so the message is in place when step sees the
        // failure.
        if (auto controller = check.lock(); controller && !ok)
            controller->setReport(State::media_server, translated(kNoSignaling, url));
        auto self = weak.lock();
        if (!self || type == Unknown) return;
        self->onVoIPServicesResult(type, ok);
    });
}

void TaskCheckConnection::onVoIPServicesResult(ETestConnectionType type, bool ok) {
    // Fails the services that have no result yet and keeps those that do. After a passed Call,
    // records 8 and 9 become failures and the group is {done true, ok false}.
    if (type == AllVoIPServices) {
        for (int32_t t = VoIPService1; t <= VoIPService3; ++t)
            if (!m_records[t].done) record(ETestConnectionType(t), false);
    } else {
        record(type, ok);
    }
    aggregate(AllVoIPServices, VoIPService1, VoIPService3);
}

// Same hand-over as for the VoIP services; the measurement's English name travels along, since the
// messages are built on the main thread.
void TaskCheckConnection::bandwidthTestCompleted(const std::string& url, bool completed,
                                                 vz::NetworkInspector::Agent::BandwidthProperty property, bool ok,
                                                 unsigned value) {
    ETestConnectionType type = Unknown;
    std::string name;
    switch (property) {
        case Agent::BP_RoundTrip:
            type = Latency;
            name = "Latency";
            break;
        case Agent::BP_Download:
            type = DownloadSpeed;
            name = "Download speed";
            break;
        case Agent::BP_Upload:
            type = UploadSpeed;
            name = "Upload speed";
            break;
        default:
            // A test that could not start names no measurement; it fails them all rather than leave the check
            // waiting forever.
            if (!ok && completed) {
                type = AllBandwidth;
                name = "Latency";
            }
            break;
    }
    std::weak_ptr<TaskCheckConnection> weak = weak_from_this();
    post_to_main_thread([weak, check = m_controller, url, type, name, ok, value] {
        if (auto controller = check.lock(); controller && !ok)
            controller->setReport(State::available_bandwidth, translated(kNotTested, name, url));
        auto self = weak.lock();
        if (!self) return;
        self->onBandwidthResult(type, name, ok, value);
    });
}

void TaskCheckConnection::onBandwidthResult(ETestConnectionType type, const std::string& name, bool ok,
                                            unsigned value) {
    // Unknown has no slot in m_records.
    if (type == Unknown) return;
    if (type == AllBandwidth) {
        for (int32_t t = Latency; t <= UploadSpeed; ++t)
            if (!m_records[t].done) record(ETestConnectionType(t), false);
        aggregate(AllBandwidth, Latency, UploadSpeed);
        return;
    }
    if (type == Latency) m_latency = value;
    // A measurement can succeed and still fail the check: a speed that is too low turns this to
    // false. The page then gets the reason as that speed's text, and no report is set.
    bool result = ok;
    const std::shared_ptr<ICheckConnection> controller = m_controller.lock();
    if (ok && !m_bStop && controller) {
        const std::string formatted = getBandwidthFormat(int32_t(value), type);
        // 1023 is too low and 1024 passes. Latency has no limit.
        if (type != Latency && value <= kLowestSpeed) {
            controller->updateAvailableBandwidthTestResult(type, translated(kTooLow, name, formatted));
            result = false;
        } else {
            controller->updateAvailableBandwidthTestResult(type, name + ": " + formatted);
        }
    }
    record(type, result);
    aggregate(AllBandwidth, Latency, UploadSpeed);
}

std::string TaskCheckConnection::getBandwidthFormat(int32_t value, ETestConnectionType type) {
    char text[32];
    switch (type) {
        case Latency:
            std::snprintf(text, sizeof(text), "%dms", value);
            return text;
        case DownloadSpeed:
        case UploadSpeed:
            // Up to 1024 the value stays in Kb/s, from 1025 it is divided by 1024, and from 10241
            // it is just "OK". So 5000 gives 4.88, shown as "4.9Mb/s", and 10240 gives "10.0Mb/s".
            if (value >= 10241) return "OK";
            if (value >= 1025) {
                std::snprintf(text, sizeof(text), "%.1fMb/s", double(float(value) * 0.0009765625f));
                return text;
            }
            std::snprintf(text, sizeof(text), "%dKb/s", value);
            return text;
        default:
            return std::string();
    }
}

// --- The SDK's io thread --------------------------------------------------------------------------------------------

bool TaskCheckConnection::postToSdk(void (TaskCheckConnection::*sdkStep)(const std::string&),
                                    const std::string& address) {
    // False means that nothing was queued and no result will come, so the caller has to fail the
    // test itself.
    boost::asio::io_context* io = sdkIOContext();
    if (io == nullptr) {
        LOGS(Log::WRN, "[CheckConnection] the meeting SDK has no io context: no network test");
        return false;
    }
    // A plain pointer: the destructor waits for its clean-up step, queued behind this one.
    boost::asio::post(*io, [this, sdkStep, address] { (this->*sdkStep)(address); });
    return true;
}

void TaskCheckConnection::onTestVoIPServices(const std::string& address) {
    if (!m_client) m_client = boost::make_shared<rz::NetworkInspectorClient>();
    // Set before the test starts, so that its first result already has a receiver.
    m_client->setNetworkInspectorNotificationsDelegate(this);
    try {
        m_client->testVoIPServices(address);
    } catch (const std::exception& e) {
        // A refused test would leave the check waiting: it counts as a failure of the services.
        LOGF(Log::WRN, "[CheckConnection] VoIP services test refused: %s", e.what());
        // ST_None with completed and not ok becomes AllVoIPServices, which fails the three
        // services at once. The exception's text goes to the log alone.
        voIPServicesTestCompleted(address, true, Agent::ST_None, false, e.what(), false);
    }
}

// Uses the client that onTestVoIPServices created and gave its delegate; step posts this test only
// after the services have passed.
void TaskCheckConnection::onTestBandwidth(const std::string& address) {
    if (!m_client) m_client = boost::make_shared<rz::NetworkInspectorClient>();
    try {
        m_client->testBandwidth(address, 0);
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "[CheckConnection] bandwidth test refused: %s", e.what());
        bandwidthTestCompleted(address, true, Agent::BP_None, false, 0);
    }
}

void TaskCheckConnection::clean() {
    boost::asio::io_context* io = sdkIOContext();
    if (io == nullptr) {
        LOGS(Log::WRN, "[CheckConnection] clean was ignored");
        return;
    }
    // Shared with the posted function, so the promise outlives set_value even when the waiting
    // thread returns first.
    auto cleaned = std::make_shared<std::promise<void>>();
    std::future<void> done = cleaned->get_future();
    // The client is used on the io thread alone, so it is cleaned up and released there too.
    boost::asio::post(*io, [this, cleaned] {
        if (m_client) {
            m_client->cleanUp();
            m_client.reset();
        }
        cleaned->set_value();
    });
    // On the io thread this would wait for a function that is queued behind the caller and could
    // not run.
    done.wait();
}

}  // namespace CheckConnection
