#pragma once

#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_meetingclient/vz/VoE/CodecType.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Utils {
class AppVersion;
}

namespace rz {

class IDelegatesGetter;
class MeetingClientSession;

// Brings the media engine up and down for the meeting SDK: starts the process-wide VoIP service on the SDK's io
// thread, keeps the process-wide desktop-capture thread, creates the session facade and forwards the engine-wide
// settings. start, stop and the path setters come from one controlling thread; the other operations from any.
class MeetingLobby : public IOServiceProvider {
public:
    ~MeetingLobby() override;

    // Blocks at most the lobby's limit. False when started already, without the SDK's io thread, or when the VoIP
    // service did not start in time or failed to; the delegates getter (may be null) goes to the new session.
    virtual bool start(IDelegatesGetter* delegates) = 0;
    // Blocks at most the lobby's limit. False when not started, or when the VoIP service did not stop in time; the
    // lobby then still counts as started, so a later stop tries again.
    virtual bool stop() = 0;
    virtual bool is_started() const = 0;
    virtual bool is_stopped() const = 0;
    // The VoIP service's proxy address: at once on the SDK thread, else waited for at most the lobby's limit, and
    // empty after it or without an io context.
    virtual std::string proxyAddress() = 0;

    // Queued to the SDK thread in the order given, never run inline; dropped without an io context.
    virtual void setAppVersion(const Utils::AppVersion& version) = 0;
    virtual void setAppName(const std::string& name) = 0;
    virtual void setAppVersion(const std::string& version) = 0;
    virtual void setOSName(const std::string& name) = 0;
    virtual void setAdvancedLogging(bool enable) = 0;
    // Kept for the next start.
    virtual void setResourcesPath(const std::string& path) = 0;
    virtual void setKrispPath(const std::string& path) = 0;
    virtual void setRingtonePath(const std::string& path) = 0;
    // Without effect.
    virtual void setPromptsPath(const std::string& path) = 0;
    virtual void setCustomPath(const std::string& path) = 0;
    // Queued: an empty address also switches proxy use off.
    virtual void setProxyAddress(const std::string& address) = 0;
    // On the caller's thread.
    virtual void setPreferredAudioCodec(vz::VoE::CodecType codec) = 0;
    virtual vz::VoE::CodecType getPreferredAudioCodec() const = 0;
    // The session created by the last successful start; empty before it and after stop.
    virtual boost::shared_ptr<MeetingClientSession> getSession() = 0;
};

// A new lobby, not started; the caller owns it and gives it back to destroyLobby.
MeetingLobby* createLobby();
// Stops the lobby and destroys it with the process-wide VoIP service; null is ignored.
void destroyLobby(MeetingLobby* lobby);

}  // namespace rz
