#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_voip_core/SessionRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vz {

class RTFilter;
class SBCInfo;

// A session as the media transports and engines beneath the VoIP core reach it; VoIPSession implements it. Always
// owned by a shared pointer. Each operation may be called from any thread the session's own says.
class MediaSession {
public:
    virtual ~MediaSession() = default;

    // The shared pointer that owns this session.
    virtual std::shared_ptr<MediaSession> sharedMediaSession() = 0;
    virtual const RefObj::Ptr<SBCInfo>& sbcInfo() const = 0;
    // The filter that takes the media layer's lines out of the session's incoming in-call text.
    virtual RTFilter& rtFilter() const = 0;
    // The conference's participants; empty until the conference has ended its joining announcements.
    virtual SessionRecords::Participants participants() const = 0;
    // The voice's ringing (or, with busy, busy) tone ended; the session's media dispatcher hears of it, if any.
    virtual void audioRingingTerminated(bool busy) = 0;
    // Hands the voice quality report (JSON) to the signalling engine.
    virtual void reportVoiceQuality(const std::string& report) = 0;
    // Dropped at once unless enabled.
    virtual void announceActiveSpeaker(const std::map<uint32_t, int32_t>& levels) = 0;
    // Asks the signalling engine to hang up the session's call.
    virtual void close() = 0;
    // A network test call's share of echoed probes.
    virtual void setTestQualityRatio(double ratio) = 0;
    // Sends the in-call text that compose makes of the client's next RT command id; false, and nothing composed or
    // sent, while no client holds the session.
    virtual bool sendRTCommand(const std::function<std::string(uint32_t id)>& compose) = 0;
};

}  // namespace vz
