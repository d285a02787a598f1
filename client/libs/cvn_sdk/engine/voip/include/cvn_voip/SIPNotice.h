#pragma once

#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPNotice.h"

#include <cstdint>
#include <memory>
#include <set>

namespace vz {

class VoIPSession;

// A request to the signalling engine for one session.
class SIPNotice : public VoIPNotice {
public:
    enum Type : int32_t {
        StartCall = 1,
        HangUp = 2,
        SetMedia = 4,
        Hold = 5,
        DTMF = 6,
        Message = 7,
        ChatMessage = 8,
        VQR = 11,
    };
    using MediaSet = std::set<VoIPClient::MediaInfo>;

    SIPNotice(int32_t type, std::shared_ptr<VoIPSession> session);
    SIPNotice(const SIPNotice&);
    SIPNotice& operator=(const SIPNotice&);
    ~SIPNotice();

    int32_t type() const { return m_type; }
    std::shared_ptr<VoIPSession> session() const { return m_session; }
    const MediaSet& media() const { return m_media; }
    void setMedia(const MediaSet& media) { m_media = media; }

    // Reports the outcome to the session by kind: StartCall, HangUp, Hold, DTMF, Message and ChatMessage report;
    // every other kind reports nothing.
    void acknowledge(VoIPClient::ErrorCode code) const;

private:
    int32_t m_type;
    std::shared_ptr<VoIPSession> m_session;
    MediaSet m_media;
};

}  // namespace vz
