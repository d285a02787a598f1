/*
 * Holds the media engines of one call, keyed by a type number, and passes calls between the
 * session, the engines and the client's agents. The add, remove and setup calls only post work to
 * the service's io context, where the matching do methods run; the engine map and the call state
 * sit behind a lock. Notices from a video channel go the other way: they are posted and then
 * handed to the video agent. While a voice engine is present, a timer that arms itself again
 * reports levels to the session. After close there is no session, and setup work still in the
 * queue does nothing.
 */
#include "cvn_voip/MediaDispatcher.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/MediaEchoEngine.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_media/MediaEngine.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>

namespace vz {

namespace {

// One report each 250 ms makes about four a second; the timer is one-shot and is armed again after
// each report.
constexpr unsigned kLevelsPeriodMs = 250;

// 0-9, then * and #; -1 for anything else.
int dtmfEvent(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c == '*') return 10;
    if (c == '#') return 11;
    return -1;
}

}  // namespace

MediaDispatcher::MediaDispatcher(std::shared_ptr<VoIPSession> s) : session(std::move(s)) {
    LOGF(Log::MA1, "MediaDispatcher::MediaDispatcher(%p, session=%p)", static_cast<void*>(this),
         static_cast<void*>(session.get()));
}

MediaDispatcher::~MediaDispatcher() {
    // No shared reference can be taken any more, so what close would post is done here.
    if (!closed) {
        closed = true;
        // Called directly, so the engines still in the map are stopped on whichever thread drops
        // the last reference.
        doRemoveAllEngines();
        releaseTimer();
        session.reset();
    }
    LOGF(Log::MA1, "MediaDispatcher::~MediaDispatcher(%p)", static_cast<void*>(this));
}

// Queues work for the io context. The handler holds a shared reference, so the dispatcher lives
// until the work has run even if its owner lets go first. This needs an object already owned by a
// shared_ptr, so it cannot be used from the constructor or the destructor.
template <class F>
void MediaDispatcher::post(F&& work) {
    boost::asio::post(VoIPService::instance()->ioService(),
                      [self = shared_from_this(), work = std::forward<F>(work)]() mutable { work(*self); });
}

std::string MediaDispatcher::prefix() const {
    char text[96];
    // snprintf cuts the text to 95 characters and a terminator, so a long one cannot overrun the
    // array.
    std::snprintf(text, sizeof(text), "MediaDispatcher(%p,%p)", static_cast<const void*>(this),
                  static_cast<const void*>(session.get()));
    return text;
}

// The shared reference is taken under the lock, so the caller's engine stays alive even if it is
// removed from the map right after. Null when the type has no engine.
std::shared_ptr<MediaEngine> MediaDispatcher::engine(int type) const {
    Utils::LockGuard guard(lock);
    const auto it = engines.find(type);
    return it == engines.end() ? nullptr : it->second;
}

VoIPClient::State MediaDispatcher::currentCallState() const {
    Utils::LockGuard guard(lock);
    return callState;
}

// Type 1 can also hold a MediaEchoEngine. The cast then gives null, so mute, hold and DTMF pass it
// by.
std::shared_ptr<VoE::Channel> MediaDispatcher::voiceChannel() const {
    return std::dynamic_pointer_cast<VoE::Channel>(engine(1));
}

std::shared_ptr<ViE::Channel> MediaDispatcher::videoChannel() const {
    return std::dynamic_pointer_cast<ViE::Channel>(engine(8));
}

void MediaDispatcher::addEngine(int type, std::shared_ptr<MediaEngine> value) {
    post([type, value = std::move(value)](MediaDispatcher& self) { self.doAddEngine(type, value); });
}

// Swaps the engine under the lock but stops the old one after releasing it, so getters need not
// wait for the stop. Adding the engine that is already there leaves the map and the timer as they
// are.
void MediaDispatcher::doAddEngine(int type, const std::shared_ptr<MediaEngine>& value) {
    std::shared_ptr<MediaEngine> old;
    bool sameEngine = false;
    {
        Utils::LockGuard guard(lock);
        auto it = engines.find(type);
        if (it != engines.end() && it->second == value) {
            sameEngine = true;
        } else {
            if (it != engines.end()) {
                old = it->second;
                engines.erase(it);
            }
            engines.emplace(type, value);
        }
    }
    if (old) old->stop();
    if (type == 8 && !currentVideoSettings.videoActive) {
        // The flag must be set before the call: setVideoSettings keeps the stored videoActive and
        // ignores the one in its argument.
        currentVideoSettings.videoActive = true;
        // A copy goes in because the method assigns its argument to currentVideoSettings, which
        // would otherwise be the same object.
        setVideoSettings(VideoSettings(currentVideoSettings));
    }
    // An audio engine that replaces another finds the timer already running, and a second chain of
    // shots is not started.
    if (!sameEngine && type == 1 && !levelsTimer) engageTimer();
}

void MediaDispatcher::removeEngine(int type) {
    post([type](MediaDispatcher& self) { self.doRemoveEngine(type); });
}

void MediaDispatcher::doRemoveEngine(int type) {
    bool audioLeft = false;
    {
        Utils::LockGuard guard(lock);
        auto it = engines.find(type);
        // An established call keeps its video engine.
        if (it != engines.end() && !(type == 8 && callState == VoIPClient::ST_Active)) {
            it->second->stop();
            engines.erase(it);
        }
        audioLeft = engines.count(1) != 0;
    }
    // With no type 1 engine left there are no levels to report, so the timer goes.
    if (!audioLeft && levelsTimer) {
        releaseTimer();
        return;
    }
    // In an active call the video engine is still in the map here. Switching the flag off and
    // applying the settings again tells the kept channel that video is no longer active.
    if (type == 8 && currentVideoSettings.videoActive) {
        currentVideoSettings.videoActive = false;
        setVideoSettings(VideoSettings(currentVideoSettings));
    }
}

void MediaDispatcher::removeAllEngines() {
    post([](MediaDispatcher& self) { self.doRemoveAllEngines(); });
}

// Takes no account of the call state: a video engine goes even in an active call, where
// doRemoveEngine would keep it.
void MediaDispatcher::doRemoveAllEngines() {
    Utils::LockGuard guard(lock);
    for (auto& [type, value] : engines) value->stop();
    engines.clear();
}

void MediaDispatcher::setupAudioEngine(const Endpoint& remote, int codec, bool) {
    post([remote, codec](MediaDispatcher& self) { self.doSetupAudio(remote, codec); });
}

// Configures the type 1 engine for the remote endpoint. A voice channel gets a full Config,
// gathered from the session, the client's audio facade and the flags stored here; an echo engine
// needs just the address.
void MediaDispatcher::doSetupAudio(const Endpoint& remote, int codec) {
    // Work queued before close may run after it, when session is already null, so this test has to
    // come before session is used.
    if (closed) return;
    const std::shared_ptr<MediaEngine> audio = engine(1);
    // An exception that left a posted handler would come out of the io context's run call, so it
    // ends in the log here.
    try {
        if (auto voice = std::dynamic_pointer_cast<VoE::Channel>(audio)) {
            VoE::Channel::Config config;
            config.destination = remote;
            config.sessionId = session->attrUnsigned("SESSION_ID");
            config.codecId = codec;
            VoIPClient* client = session->client();
            // Without a client or a facade the Config keeps its own defaults for tones and
            // devices.
            if (AudioEngine* facade = client ? client->audioEngine() : nullptr) {
                config.ringingToneEnabled = facade->ringingToneEnabled();
                config.ringingToneTimeout = facade->ringingToneTimeout();
                config.busyToneEnabled = facade->busyToneEnabled();
                config.busyToneTimeout = facade->busyToneTimeout();
                config.playoutEnabled = facade->playoutEnabled();
                config.recordingEnabled = facade->recordingEnabled();
                config.playoutDevice = facade->playoutDevice();
                config.recordDevice = facade->recordDevice();
            }
            // Mute and hold may be requested before there is a voice channel; the stored flags
            // bring them to it here.
            config.mute = muted;
            config.hold = held;
            config.serverMute = serverMuted;
            voice->setup(config);
        } else if (auto echo = std::dynamic_pointer_cast<MediaEchoEngine>(audio)) {
            // The handler holds the echo engine itself, so the engine lives until start has run
            // even if it is removed in between.
            boost::asio::post(VoIPService::instance()->ioService(), [echo, remote] { echo->start(remote); });
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
}

void MediaDispatcher::setupVideoEngine(const Endpoint& remote) {
    post([remote](MediaDispatcher& self) { self.doSetupVideo(remote); });
}

void MediaDispatcher::doSetupVideo(const Endpoint& remote) {
    if (closed) return;
    const std::shared_ptr<ViE::Channel> video = videoChannel();
    if (!video) return;
    try {
        ViE::Channel::Config config;
        // The cast assigns just the VideoSettings part of the Config; the destination and the
        // session id belong to the call and are filled in after it.
        static_cast<VideoSettings&>(config) = currentVideoSettings;
        config.destination = remote;
        config.sessionId = session->attrUnsigned("SESSION_ID");
        video->setup(config);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
}

void MediaDispatcher::setupControlEngine(const Endpoint& remote) {
    post([remote](MediaDispatcher& self) {
        if (self.closed) return;
        if (auto control = self.engine(2))
            boost::asio::post(VoIPService::instance()->ioService(), [control, remote] { control->start(remote); });
    });
}

// Acts on the caller's thread, while holdAudioEngine is posted. The flag is stored first, so a
// channel that is set up later still gets the state through doSetupAudio.
void MediaDispatcher::muteAudioEngine(bool mute) {
    muted = mute;
    try {
        if (auto voice = voiceChannel()) voice->mute(mute);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
}

// Kept in a flag of its own, so that a mute by the server and a local one do not overwrite each
// other.
void MediaDispatcher::serverMuteChanged(bool mute) {
    serverMuted = mute;
    LOGF(Log::EVT, "Server mute state is %s", mute ? "on" : "off");
    try {
        if (auto voice = voiceChannel()) voice->serverMuteChanged(mute);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
}

void MediaDispatcher::holdAudioEngine(bool hold) {
    post([hold](MediaDispatcher& self) {
        self.held = hold;
        try {
            if (auto voice = self.voiceChannel()) voice->hold(hold);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "%s", e.what());
        }
    });
}

void MediaDispatcher::sendDTMF(const std::string& digits) {
    post([digits](MediaDispatcher& self) { self.doSendDTMF(digits); });
}

void MediaDispatcher::doSendDTMF(const std::string& digits) {
    const std::shared_ptr<VoE::Channel> voice = voiceChannel();
    if (!voice) return;
    try {
        for (size_t i = 0; i < digits.size(); ++i) {
            const int event = dtmfEvent(digits[i]);
            if (event < 0) {
                LOGF(Log::WRN, "Skipping wrong DTMF symbol: [%c]", digits[i]);
                continue;
            }
            // The second argument is true at the last position of the string: 12# gives the calls
            // (1, false), (2, false) and (11, true).
            voice->sendDTMF(event, i + 1 == digits.size());
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
}

namespace {

// Walks from the session to its client, the video facade and the agent, and gives null at the
// first one missing, for example once close has dropped the session.
VideoEngine::Agent* videoAgent(const std::shared_ptr<VoIPSession>& session) {
    VoIPClient* client = session ? session->client() : nullptr;
    VideoEngine* facade = client ? client->videoEngine() : nullptr;
    return facade ? facade->agent() : nullptr;
}

}  // namespace

void MediaDispatcher::audioRingingTerminated(bool busy) {
    post([busy](MediaDispatcher& self) {
        // The channel or the session may have gone while this work was queued; the notice is then
        // dropped.
        if (!self.voiceChannel() || !self.session) return;
        VoIPClient* client = self.session->client();
        AudioEngine* facade = client ? client->audioEngine() : nullptr;
        if (AudioEngine::Agent* agent = facade ? facade->agent() : nullptr) agent->onAudioRingingTerminated(busy);
    });
}

void MediaDispatcher::videoRenderFramesAvailable() {
    post([](MediaDispatcher& self) {
        const std::shared_ptr<ViE::Channel> video = self.videoChannel();
        if (!video) return;
        std::map<uint32_t, std::shared_ptr<ViE::Frame>> frames;
        unsigned count = 0;
        video->renderFrames(frames, count);
        if (!frames.empty())
            if (VideoEngine::Agent* agent = videoAgent(self.session)) agent->onVideoFramesAvailable(frames, count);
        // Called even when there were no frames or no agent to take them, so the channel learns
        // that its notice has been dealt with.
        video->onVideoFramesAnnounced();
    });
}

void MediaDispatcher::videoStreamingStatusChanged(bool streaming) {
    post([streaming](MediaDispatcher& self) {
        if (!self.videoChannel()) return;
        if (VideoEngine::Agent* agent = videoAgent(self.session)) agent->onVideoStreamingStatusChanged(streaming);
    });
}

void MediaDispatcher::videoOveruseUpdated(int level) {
    post([level](MediaDispatcher& self) {
        if (!self.videoChannel()) return;
        if (VideoEngine::Agent* agent = videoAgent(self.session)) agent->onVideoOveruseDetected(level);
    });
}

void MediaDispatcher::videoPresentersChainUpdated(ViE::ViewLayout layout, const std::vector<uint32_t>& chain,
                                                  unsigned long flags) {
    post([layout, chain, flags](MediaDispatcher& self) {
        if (!self.videoChannel()) return;
        if (VideoEngine::Agent* agent = videoAgent(self.session))
            agent->onVideoPresentersChainUpdated(layout, chain, flags);
    });
}

void MediaDispatcher::videoPresentersStackUpdated(ViE::ViewLayout layout, uint32_t presenter) {
    post([layout, presenter](MediaDispatcher& self) {
        if (!self.videoChannel()) return;
        if (VideoEngine::Agent* agent = videoAgent(self.session))
            agent->onVideoPresentersStackUpdated(layout, presenter);
    });
}

void MediaDispatcher::videoRewindingEnded() {
    post([](MediaDispatcher& self) {
        if (!self.videoChannel()) return;
        if (VideoEngine::Agent* agent = videoAgent(self.session)) agent->onVideoRewindingEnded();
    });
}

// Connects the channel's callbacks to the methods that post notices. They hold weak references:
// the engine map owns the channel, so shared ones stored in the channel would form a cycle that
// keeps both alive. A notice that comes after the dispatcher is gone does nothing.
void MediaDispatcher::watchVideo(ViE::Channel& channel) {
    const std::weak_ptr<MediaDispatcher> weak = weak_from_this();
    ViE::Channel::Notices notices;
    notices.startFailure = [weak](const ViE::Device& device, const ViE::DevCapability& capability, bool external) {
        if (auto self = weak.lock()) self->videoStartCaptureDeviceFailure(device, capability, external);
    };
    notices.framesAvailable = [weak] {
        if (auto self = weak.lock()) self->videoRenderFramesAvailable();
    };
    notices.streamingChanged = [weak](bool streaming) {
        if (auto self = weak.lock()) self->videoStreamingStatusChanged(streaming);
    };
    notices.overuse = [weak](uint32_t sources) {
        if (auto self = weak.lock()) self->videoOveruseUpdated(int(sources));
    };
    notices.presentersChain = [weak](ViE::ViewLayout layout, const std::vector<uint32_t>& chain, size_t stack) {
        if (auto self = weak.lock()) self->videoPresentersChainUpdated(layout, chain, stack);
    };
    notices.presentersStack = [weak](ViE::ViewLayout layout, size_t size) {
        if (auto self = weak.lock()) self->videoPresentersStackUpdated(layout, uint32_t(size));
    };
    notices.rewindingEnded = [weak] {
        if (auto self = weak.lock()) self->videoRewindingEnded();
    };
    channel.setNotices(std::move(notices));
}

// The other video notices are dropped when there is no video channel. This one is passed on
// regardless, so a failed camera is reported even if the channel has been removed since.
void MediaDispatcher::videoStartCaptureDeviceFailure(const ViE::Device& device, const ViE::DevCapability& capability,
                                                     bool external) {
    post([device, capability, external](MediaDispatcher& self) {
        if (VideoEngine::Agent* agent = videoAgent(self.session))
            agent->onStartCaptureDeviceFailure(device, capability, external);
    });
}

// Stores the settings and brings the video channel into line with them. Without a capture device
// an idle channel is dropped, unless the call is active; with a device and no channel, one is
// created. If there is a channel at the end the settings are applied at once, otherwise they stay
// pending until the call is active.
void MediaDispatcher::setVideoSettings(const VideoSettings& settings) {
    if (closed) return;
    // videoActive is controlled by adding and removing the video engine, so the stored value is
    // put back over the caller's.
    const bool active = currentVideoSettings.videoActive;
    currentVideoSettings = settings;
    currentVideoSettings.videoActive = active;

    const bool noCamera = currentVideoSettings.captureDevice.empty();
    bool removed = false;
    if (videoChannel() && noCamera && !active && currentCallState() != VoIPClient::ST_Active) {
        // The stored videoActive is false here, so doRemoveEngine does not call back into this
        // method.
        doRemoveEngine(8);
        removed = true;
    }
    if (!videoChannel() && !noCamera) {
        const auto video = ViE::Engine::instance();
        if (std::shared_ptr<ViE::Channel> channel = video ? video->createChannel() : nullptr) {
            watchVideo(*channel);
            {
                Utils::LockGuard guard(lock);
                engines.emplace(8, channel);
            }
            channel->setSession(session);
        }
    }
    if (videoChannel() && !removed) {
        videoSettingsPending = false;
        doSetupVideo(Endpoint(boost::asio::ip::address_v4::any(), 0));
    } else {
        videoSettingsPending = true;
    }
    // forceRefresh counts for one call. doSetupVideo copies the stored settings, so a flag left on
    // would repeat the refresh at each later setup.
    currentVideoSettings.forceRefresh = false;
}

// Removes the video engine when the call ends and gives an active call one if it has none. A
// repeated state changes nothing in the map, but settings that are still pending are tried again.
void MediaDispatcher::onCallStateChanged(VoIPClient::State state) {
    {
        Utils::LockGuard guard(lock);
        if (state != callState) {
            const std::string who = prefix();
            LOGF(Log::EVT, "%s: call state is %i", who.c_str(), static_cast<int>(state));
            callState = state;
            if (state == VoIPClient::ST_Terminated) {
                auto it = engines.find(8);
                if (it != engines.end()) {
                    LOGF(Log::EVT, "%s: removing video engine", who.c_str());
                    it->second->stop();
                    engines.erase(it);
                }
            } else if (state == VoIPClient::ST_Active && engines.count(8) == 0) {
                LOGF(Log::EVT, "%s: adding video engine", who.c_str());
                const auto video = ViE::Engine::instance();
                if (std::shared_ptr<ViE::Channel> channel = video ? video->createChannel() : nullptr) {
                    watchVideo(*channel);
                    channel->setSession(session);
                    engines.emplace(8, channel);
                }
            }
        }
    }
    // Done after the block above has released the lock, because setVideoSettings and the methods
    // it calls take the lock themselves.
    if (currentCallState() == VoIPClient::ST_Active && videoSettingsPending) {
        // Cleared before the call, since setVideoSettings sets it again if there is still no
        // channel to take the settings.
        videoSettingsPending = false;
        setVideoSettings(VideoSettings(currentVideoSettings));
    }
}

void MediaDispatcher::onParticipantJoined(const SessionController::Participant& participant, bool roleChange) {
    participantFanOut(participant, roleChange, true);
}

void MediaDispatcher::onParticipantLeft(const SessionController::Participant& participant, bool roleChange) {
    participantFanOut(participant, roleChange, false);
}

void MediaDispatcher::participantFanOut(const SessionController::Participant& participant, bool roleChange,
                                        bool joined) {
    std::map<int, std::shared_ptr<MediaEngine>> current;
    {
        Utils::LockGuard guard(lock);
        // The copy lets the engines be called without the lock, and its shared references keep an
        // engine alive if it is removed meanwhile.
        current = engines;
    }
    for (const auto& [type, value] : current) {
        if (type == 1) {
            auto voice = std::dynamic_pointer_cast<VoE::Channel>(value);
            // A role change arrives as a leave and a join; the voice channel keeps the participant through it.
            if (!voice || roleChange) continue;
            if (joined)
                voice->participantJoined(participant);
            else
                voice->participantLeft(participant);
        } else if (type == 8) {
            // Video hears of role changes too. It gets just the id, so a join and a leave look the
            // same to it.
            if (auto video = std::dynamic_pointer_cast<ViE::Channel>(value)) video->participantUpdated(participant.id);
        }
    }
}

// Creates the timer on first use and arms it for one shot. The callback holds a shared reference,
// so the dispatcher cannot go away under it; the chain of shots ends when closed is set or
// releaseTimer drops the timer.
void MediaDispatcher::engageTimer() {
    if (closed) return;
    if (!levelsTimer) levelsTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(VoIPService::instance()->ioService()));
    levelsTimer->oneShot(kLevelsPeriodMs, [self = shared_from_this()] { self->onLevelsTimer(); });
}

void MediaDispatcher::onLevelsTimer() {
    // A shot that was already queued when the timer was released may still arrive; it ends here
    // and arms no other.
    if (closed || !levelsTimer) return;
    VoIPClient* client = session ? session->client() : nullptr;
    AudioEngine* facade = client ? client->audioEngine() : nullptr;
    const std::shared_ptr<VoE::Channel> voice = voiceChannel();
    if (facade && voice) {
        if (facade->announceSpeechLevels())
            session->announceSpeechLevels(voice->speechInputLevel(), voice->speechOutputLevel());
        if (facade->announceVolumeLevels())
            if (auto engine = VoE::Engine::instance())
                session->announceVolumeLevels(engine->micVolume(), engine->speakerVolume());
        if (facade->announceNoiseSuppressionFeedback()) session->announceKrispState(voice->krispState());
    }
    // Armed even when nothing was reported, so reports begin by themselves once a facade and a
    // voice channel are there.
    engageTimer();
}

void MediaDispatcher::releaseTimer() {
    if (!levelsTimer) return;
    levelsTimer->stop();
    levelsTimer.reset();
}

// Takes effect once. The flag goes first, so that queued work sees it. The engines are stopped
// later on the io context, by work that holds its own reference to the dispatcher and needs no
// session, so the session can be dropped at once.
void MediaDispatcher::close() {
    if (closed) return;
    closed = true;
    removeAllEngines();
    releaseTimer();
    session.reset();
}

}  // namespace vz
