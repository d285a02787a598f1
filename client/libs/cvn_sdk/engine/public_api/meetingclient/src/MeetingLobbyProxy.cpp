#include "MeetingLobbyProxy.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/call/sync.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/Tracer.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace rz {

namespace {

// The one capture device the engine must never open.
const std::vector<std::string> kBlockedVideoCaptureDevices = {"WebcamMax Capture Fast"};

constexpr int kTraceEverything = 0;
constexpr int kTraceNothing = 4;

std::string versionText(const Utils::Version& version) {
    return std::to_string(version.majorNumber()) + "." + std::to_string(version.minorNumber()) + "." +
           std::to_string(version.buildNumber());
}

// The outcome of a job on the SDK thread: nothing for success, else the error it ended with.
using Outcome = std::optional<std::string>;

// Runs the job at once on the SDK thread, else queues it; the outcome arrives through the returned future. A job
// that throws completes with the error, so the waiting caller learns of it at once.
std::future<Outcome> dispatchJob(boost::asio::io_context& io, std::function<void()> job) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> outcome = promise->get_future();
    auto unit = [promise, job = std::move(job)] {
        try {
            job();
            promise->set_value(std::nullopt);
        } catch (const std::exception& e) {
            promise->set_value(std::string(e.what()));
        } catch (...) {
            promise->set_value(std::string("unknown error"));
        }
    };
    if (call::detail::runsInThisThread(io))
        unit();
    else
        call::detail::post(io, std::move(unit));
    return outcome;
}

int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

MeetingLobby::~MeetingLobby() = default;

MeetingLobby* createLobby() { return new MeetingLobbyProxy(); }

void destroyLobby(MeetingLobby* lobby) { delete lobby; }

MeetingLobbyProxy::MeetingLobbyProxy(uint64_t waitTimeoutSec, boost::chrono::seconds sessionWaitLimit,
                                     boost::chrono::seconds sessionCleanUpLimit)
    : waitTimeoutSec(waitTimeoutSec), sessionWaitLimit(sessionWaitLimit), sessionCleanUpLimit(sessionCleanUpLimit) {}

MeetingLobbyProxy::~MeetingLobbyProxy() {
    stop();
    // A lobby that never started successfully still owns the capture thread it created; it must not outlive us.
    tearDownCaptureThread();
    vz::VoIPService::cleanup();
}

boost::asio::io_context* MeetingLobbyProxy::getIOService() const {
    return Singleton<SdkApp>::instance()->getIOService();
}

bool MeetingLobbyProxy::start(IDelegatesGetter* delegates) {
    if (started.load()) return false;
    LOGS(Log::INF, "[SDK] MeetingLobby::start");

    captureThread = VZDesktopCaptureThread::s_globalCaptureThread.load();
    if (captureThread == nullptr) {
        captureThread = VZDesktopCaptureThread::createInstance(nullptr, kCapturePeriodMs);
        VZDesktopCaptureThread::setGlobalCaptureThread(captureThread);
        captureThread->startDCT();
        ownsCaptureThread = true;
        LOGS(Log::INF, "[SDK] Global capture thread started");
    }

    const boost::shared_ptr<SdkApp> app = Singleton<SdkApp>::instance();
    const ModuleVersion sdkVersion = app->version();
    auto nameTheService = [name = sdkVersion.name(), version = versionText(sdkVersion)] {
        vz::VoIPService::instance()->setAppName(name);
        vz::VoIPService::instance()->setAppVersion(version);
    };
    boost::asio::io_context* const io = getIOService();
    bool result = false;
    if (!app->isStarted() || io == nullptr) {
        // Nothing runs the service's thread: naming it here races with nobody.
        nameTheService();
    } else {
        LOGS(Log::INF, "[SDK] VoIPService::start waiting...");
        const auto startTime = std::chrono::steady_clock::now();
        // The job copies what it needs: it may run after this call gave up waiting.
        std::future<Outcome> outcome = dispatchJob(
            *io, [io, nameTheService, resources = resourcesPath, krisp = krispPath, ringtones = ringtonePath] {
                // Named on the service's own thread, so settings posted around the start never race with it.
                nameTheService();
                vz::VoIPService* const service = vz::VoIPService::instance();
                service->blockVideoCaptureDevices(kBlockedVideoCaptureDevices);
                service->resourcesManager().init(resources);
                service->resourcesManager().setKrispDir(krisp);
                service->resourcesManager().setRingtoneDir(ringtones);
                service->start(io, std::nullopt);
                LOGS(Log::INF, "[SDK] VoIPService started");
            });
        LOGS(Log::INF, "[SDK] VoIPService::start waiting...");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitTimeoutSec);
        if (outcome.wait_until(deadline) != std::future_status::ready) {
            LOGS(Log::FLT, "[SDK] MeetingLobby::start failed (VoIPService::start timeout)");
        } else if (const Outcome failure = outcome.get()) {
            LOGS(Log::FLT, "[SDK] MeetingLobby::start failed (VoIPService::start: " + *failure + ")");
        } else {
            LOGF(Log::INF, "[SDK] MeetingLobby::start succeeded (%lld ms)",
                 static_cast<long long>(millisecondsSince(startTime)));
            result = createSession(delegates);
        }
    }
    started.exchange(result);
    return result;
}

bool MeetingLobbyProxy::createSession(IDelegatesGetter* delegates) {
    auto created = boost::make_shared<MeetingClientSession>(sessionWaitLimit, sessionCleanUpLimit);
    created->setIOService(getIOService());
    created->setDelegatesProvider(delegates);
    created->init();
    boost::shared_ptr<MeetingClientSession> previous;
    {
        Utils::LockGuard guard(sessionLock);
        previous = std::exchange(session, created);
    }
    // A replaced session cleans up here, outside the lock.
    previous.reset();
    return created != nullptr;
}

bool MeetingLobbyProxy::stop() {
    LOGS(Log::INF, "[SDK] MeetingLobby::stop");
    if (!started.load()) return false;

    boost::shared_ptr<MeetingClientSession> released;
    {
        Utils::LockGuard guard(sessionLock);
        released.swap(session);
    }
    // The session cleans up on the SDK thread as it goes, unless a caller still holds it.
    released.reset();

    LOGS(Log::INF, "[SDK] VoIPService::stop waiting...");
    const auto startTime = std::chrono::steady_clock::now();
    bool result = false;
    if (boost::asio::io_context* const io = getIOService()) {
        std::future<Outcome> outcome = dispatchJob(*io, [] {
            vz::VoIPService::instance()->stop();
            LOGS(Log::INF, "[SDK] VoIPService stopped");
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitTimeoutSec);
        if (outcome.wait_until(deadline) == std::future_status::ready) {
            const Outcome failure = outcome.get();
            if (failure) LOGS(Log::FLT, "[SDK] MeetingLobby::stop failed (VoIPService::stop: " + *failure + ")");
            result = !failure;
        }
    }
    LOGF(Log::INF, "[SDK] MeetingLobby::stop completed %s(%lld ms)", result ? "successfully" : "with a fail",
         static_cast<long long>(millisecondsSince(startTime)));
    started.store(!result);
    tearDownCaptureThread();
    return result;
}

void MeetingLobbyProxy::tearDownCaptureThread() {
    if (captureThread == nullptr || !ownsCaptureThread) return;
    captureThread->stopDCT();
    VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
    VZDesktopCaptureThread::destroyInstance(captureThread);
    captureThread = nullptr;
    ownsCaptureThread = false;
    LOGS(Log::INF, "[SDK] global capture thread stopped...");
}

void MeetingLobbyProxy::post(std::function<void()> job) {
    boost::asio::io_context* const io = getIOService();
    if (io == nullptr) return;
    call::detail::post(*io, std::move(job));
}

std::string MeetingLobbyProxy::proxyAddress() {
    return call::sync<std::string>(
               getIOService(), [] { return vz::VoIPService::instance()->proxyAddress(); },
               boost::chrono::seconds(int64_t(waitTimeoutSec)))
        .result;
}

void MeetingLobbyProxy::setAppVersion(const Utils::AppVersion& version) {
    post([name = version.name(), text = versionText(version)] {
        vz::VoIPService::instance()->setAppName(name);
        vz::VoIPService::instance()->setAppVersion(text);
    });
}

void MeetingLobbyProxy::setAppName(const std::string& name) {
    post([name] { vz::VoIPService::instance()->setAppName(name); });
}

void MeetingLobbyProxy::setAppVersion(const std::string& version) {
    post([version] { vz::VoIPService::instance()->setAppVersion(version); });
}

void MeetingLobbyProxy::setOSName(const std::string& name) {
    post([name] { vz::VoIPService::instance()->setOSName(name); });
}

void MeetingLobbyProxy::setAdvancedLogging(bool enable) {
    post([enable] {
        vz::VoE::Engine::enableWebRTCTrace(vz::VoE::Tracer::Level(enable ? kTraceEverything : kTraceNothing));
    });
}

void MeetingLobbyProxy::setProxyAddress(const std::string& address) {
    post([address] {
        vz::VoIPService::instance()->enableProxyUsage(!address.empty());
        vz::VoIPService::instance()->setProxyAddress(address);
    });
}

void MeetingLobbyProxy::setPreferredAudioCodec(vz::VoE::CodecType codec) {
    vz::VoIPService::instance()->setAudioPreferredCodec(int32_t(codec));
}

vz::VoE::CodecType MeetingLobbyProxy::getPreferredAudioCodec() const {
    return vz::VoE::CodecType(vz::VoIPService::instance()->audioPrefferedCodec());
}

boost::shared_ptr<MeetingClientSession> MeetingLobbyProxy::getSession() {
    Utils::LockGuard guard(sessionLock);
    return session;
}

}  // namespace rz
