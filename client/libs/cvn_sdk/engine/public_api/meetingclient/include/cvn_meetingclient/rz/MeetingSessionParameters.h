#pragma once

#include "cvn_common/Exception.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace rz {

// Everything needed to start or join one meeting session. A plain value without a lock.
class MeetingSessionParameters : public Printable {
public:
    MeetingSessionParameters() = default;
    MeetingSessionParameters(const MeetingSessionParameters& other);
    MeetingSessionParameters& operator=(const MeetingSessionParameters& other);
    ~MeetingSessionParameters() override;

    // Copies all fields, empty ones included.
    void update(const MeetingSessionParameters& other);
    // A conference number and a gateway URL are set, and a host's PIN is empty, digits or the word "host".
    bool areValidForStart() const;
    // One "label=value" line per field; the host PIN and session key as "***", the token never.
    std::ostream& printOn(std::ostream& os) const override;

    std::string email;
    std::string phoneNumber;
    std::string hostPin;
    std::string remoteAddress;
    std::string wsURL;
    std::string callingName;
    std::string locale;
    std::string userToken;
    std::string userPhoneNumber;
    bool isModerator = false;
    bool enableWelcomePrompt = true;
    bool isPresenter = false;
    bool enableRingingTone = false;
    uint32_t ringingTimeoutSec = 0;
    bool enableBusyTone = false;
    uint32_t busyTimeoutSec = 0;
    bool enableSpeechLevelsAnnounce = false;
    bool enableChatMode3 = true;
    bool fromPreLobby = false;
    std::string meetingId;
    uint32_t sessionId = 0;
    uint32_t sessionKey = 0;
    // Media added once the call has started: 1 audio, 2 screen sharing, 4 video (the VoIP client's media types).
    uint32_t mediaMask = 0;
    std::string tag;
};

}  // namespace rz
