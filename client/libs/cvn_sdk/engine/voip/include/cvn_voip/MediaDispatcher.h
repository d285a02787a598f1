#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VoIPClient.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ASIO {
class Timer;
}

namespace vz {

class MediaEngine;
class VoIPSession;

namespace VoE {
class Channel;
}
namespace ViE {
class Channel;
}

// The media engines of one session, one per media type, and the one way the signalling side reaches them.
// Everything runs on the VoIP io context except engine(), which any thread may call. Posted operations hold a
// shared reference to the dispatcher.
class MediaDispatcher : public std::enable_shared_from_this<MediaDispatcher> {
public:
    using Endpoint = boost::asio::ip::udp::endpoint;

    using VideoSettings = ViE::VideoSettings;

    explicit MediaDispatcher(std::shared_ptr<VoIPSession> session);
    MediaDispatcher(const MediaDispatcher&) = delete;
    MediaDispatcher& operator=(const MediaDispatcher&) = delete;
    // Stops the remaining engines directly when the dispatcher was never closed.
    virtual ~MediaDispatcher();

    void addEngine(int type, std::shared_ptr<MediaEngine> engine);
    void removeEngine(int type);
    void removeAllEngines();
    // Any thread.
    std::shared_ptr<MediaEngine> engine(int type) const;

    // The flag is accepted and has no effect.
    void setupAudioEngine(const Endpoint& remote, int codec, bool flag);
    void setupVideoEngine(const Endpoint& remote);
    void setupControlEngine(const Endpoint& remote);
    void muteAudioEngine(bool mute);
    void serverMuteChanged(bool mute);
    void holdAudioEngine(bool hold);
    void sendDTMF(const std::string& digits);

    void audioRingingTerminated(bool busy);
    void videoRenderFramesAvailable();
    void videoStreamingStatusChanged(bool streaming);
    void videoOveruseUpdated(int level);
    void videoPresentersChainUpdated(ViE::ViewLayout layout, const std::vector<uint32_t>& chain, unsigned long flags);
    void videoPresentersStackUpdated(ViE::ViewLayout layout, uint32_t presenter);
    void videoRewindingEnded();
    void videoStartCaptureDeviceFailure(const ViE::Device& device, const ViE::DevCapability& capability, bool external);
    // The channel's notices (camera failures, new pictures, sending on or off) reach the video agent from here.
    void watchVideo(ViE::Channel& channel);

    const VideoSettings& videoSettings() const { return currentVideoSettings; }
    void setVideoSettings(const VideoSettings& settings);
    void onCallStateChanged(VoIPClient::State state);
    void onParticipantJoined(const SessionController::Participant& participant, bool roleChange);
    void onParticipantLeft(const SessionController::Participant& participant, bool roleChange);
    // Stops and drops the engines (posted), the levels timer and the session; once.
    void close();

    bool hasLevelsTimerForTesting() const { return levelsTimer != nullptr; }

private:
    template <class F>
    void post(F&& work);
    std::shared_ptr<VoE::Channel> voiceChannel() const;
    std::shared_ptr<ViE::Channel> videoChannel() const;
    std::string prefix() const;
    void doAddEngine(int type, const std::shared_ptr<MediaEngine>& engine);
    void doRemoveEngine(int type);
    void doRemoveAllEngines();
    void doSetupAudio(const Endpoint& remote, int codec);
    void doSetupVideo(const Endpoint& remote);
    void doSendDTMF(const std::string& digits);
    void engageTimer();
    void onLevelsTimer();
    void releaseTimer();
    VoIPClient::State currentCallState() const;
    void participantFanOut(const SessionController::Participant& participant, bool roleChange, bool joined);

    // engine() reads the engines and the call's state on any thread.
    mutable Utils::Mutex lock;
    std::map<int, std::shared_ptr<MediaEngine>> engines GUARDED_BY(lock);
    VoIPClient::State callState GUARDED_BY(lock) = VoIPClient::ST_Terminated;
    // The io context's alone, like every call but engine(): no lock.
    std::shared_ptr<VoIPSession> session;
    RefObj::Ptr<ASIO::Timer> levelsTimer;
    bool muted = false;
    bool held = false;
    bool serverMuted = false;
    VideoSettings currentVideoSettings;
    bool videoSettingsPending = false;
    bool closed = false;
};

}  // namespace vz
