#pragma once

#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/MeetingLobby.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/chrono/duration.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class VZDesktopCaptureThread;

namespace rz {

// The lobby of the meeting SDK. The limits are the lobby's wait for the VoIP service to start or stop, and the
// waits of the sessions it creates.
class MeetingLobbyProxy final : public MeetingLobby {
public:
    static constexpr uint64_t kWaitTimeoutSec = 180;
    static constexpr int kCapturePeriodMs = 40;

    explicit MeetingLobbyProxy(uint64_t waitTimeoutSec = kWaitTimeoutSec,
                               boost::chrono::seconds sessionWaitLimit = MeetingClientSession::kWaitLimit,
                               boost::chrono::seconds sessionCleanUpLimit = MeetingClientSession::kCleanUpLimit);
    // Stops, tears down a capture thread it still owns, and destroys the process-wide VoIP service.
    ~MeetingLobbyProxy() override;

    boost::asio::io_context* getIOService() const override;
    bool start(IDelegatesGetter* delegates) override;
    bool stop() override;
    bool is_started() const override { return started.load(); }
    bool is_stopped() const override { return !started.load(); }
    std::string proxyAddress() override;
    void setAppVersion(const Utils::AppVersion& version) override;
    void setAppName(const std::string& name) override;
    void setAppVersion(const std::string& version) override;
    void setOSName(const std::string& name) override;
    void setAdvancedLogging(bool enable) override;
    void setResourcesPath(const std::string& path) override { resourcesPath = path; }
    void setKrispPath(const std::string& path) override { krispPath = path; }
    void setRingtonePath(const std::string& path) override { ringtonePath = path; }
    void setPromptsPath(const std::string&) override {}
    void setCustomPath(const std::string&) override {}
    void setProxyAddress(const std::string& address) override;
    void setPreferredAudioCodec(vz::VoE::CodecType codec) override;
    vz::VoE::CodecType getPreferredAudioCodec() const override;
    boost::shared_ptr<MeetingClientSession> getSession() override;

    // A new session on the lobby's io context with the delegates, initialised, becomes the held one.
    bool createSession(IDelegatesGetter* delegates);

private:
    // Queues the job on the SDK thread, never inline; dropped without an io context.
    void post(std::function<void()> job);
    void tearDownCaptureThread();

    const uint64_t waitTimeoutSec;
    std::atomic<bool> started{false};
    // The session pointer is read by getSession from any thread.
    mutable Utils::Mutex sessionLock;
    boost::shared_ptr<MeetingClientSession> session GUARDED_BY(sessionLock);
    // The controlling thread only.
    std::string resourcesPath;
    std::string krispPath;
    std::string ringtonePath;
    VZDesktopCaptureThread* captureThread = nullptr;
    bool ownsCaptureThread = false;
    const boost::chrono::seconds sessionWaitLimit;
    const boost::chrono::seconds sessionCleanUpLimit;
};

}  // namespace rz
