/*
 * Copies, checks and prints the settings a meeting session starts with. Copy construction and
 * assignment both go through update, so one list of fields serves the two. The start check needs a
 * phone number and a wsURL, and looks at the host PIN only for a moderator, with the help of the
 * two local functions. Printing writes name=value lines with the PIN and the session key masked.
 */
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"

#include <algorithm>
#include <cctype>
#include <locale>
#include <ostream>

namespace rz {
namespace {

// Ignores case by upper-casing under the current global locale: "Host" becomes "HOST" and passes,
// while "HOSTS" fails on its length before a character is read.
bool isHostWord(const std::string& pin) {
    static const std::string kHost = "HOST";
    if (pin.size() != kHost.size()) return false;
    const std::locale global;
    for (size_t i = 0; i < pin.size(); ++i)
        if (std::toupper(pin[i], global) != kHost[i]) return false;
    return true;
}

// An empty PIN is accepted. "1234" passes as digits; "12a4" falls through to the word test and
// fails on its first character.
bool isAcceptableHostPin(const std::string& pin) {
    if (pin.empty()) return true;
    if (std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    return isHostWord(pin);
}

}  // namespace

MeetingSessionParameters::MeetingSessionParameters(const MeetingSessionParameters& other) : Printable() {
    update(other);
}

MeetingSessionParameters& MeetingSessionParameters::operator=(const MeetingSessionParameters& other) {
    if (this != &other) update(other);
    return *this;
}

MeetingSessionParameters::~MeetingSessionParameters() = default;

// A field left out here would compile, yet keep its default in a copied object and its old value
// in an assigned one.
void MeetingSessionParameters::update(const MeetingSessionParameters& o) {
    email = o.email;
    phoneNumber = o.phoneNumber;
    hostPin = o.hostPin;
    remoteAddress = o.remoteAddress;
    wsURL = o.wsURL;
    callingName = o.callingName;
    locale = o.locale;
    userToken = o.userToken;
    userPhoneNumber = o.userPhoneNumber;
    isModerator = o.isModerator;
    enableWelcomePrompt = o.enableWelcomePrompt;
    isPresenter = o.isPresenter;
    enableRingingTone = o.enableRingingTone;
    ringingTimeoutSec = o.ringingTimeoutSec;
    enableBusyTone = o.enableBusyTone;
    busyTimeoutSec = o.busyTimeoutSec;
    enableSpeechLevelsAnnounce = o.enableSpeechLevelsAnnounce;
    enableChatMode3 = o.enableChatMode3;
    fromPreLobby = o.fromPreLobby;
    meetingId = o.meetingId;
    sessionId = o.sessionId;
    sessionKey = o.sessionKey;
    mediaMask = o.mediaMask;
    tag = o.tag;
}

// With hostPin "12a4" a moderator is refused, but the same PIN passes when isModerator is false.
bool MeetingSessionParameters::areValidForStart() const {
    if (phoneNumber.empty()) return false;
    if (isModerator && !isAcceptableHostPin(hostPin)) return false;
    return !wsURL.empty();
}

// The user token does not appear here even in masked form.
std::ostream& MeetingSessionParameters::printOn(std::ostream& os) const {
    os << "phoneNumber=" << phoneNumber << "\nmeetingId=" << meetingId << "\nhostPin=***"
       << "\nremoteAddress=" << remoteAddress << "\nwsURL=" << wsURL << "\nisModerator=" << isModerator
       << "\ncallingName=" << callingName << "\nemail=" << email << "\nsessionId=" << sessionId << "\nsessionKey=***"
       << "\nisPresenter=" << isPresenter << "\nenableWelcomePrompt=" << enableWelcomePrompt << "\nlocale=" << locale
       << "\nuserPhoneNumber=" << userPhoneNumber << "\nenableRingingTone=" << enableRingingTone
       << "\nringingTimeoutSec=" << ringingTimeoutSec << "\nenableBusyTone=" << enableBusyTone
       << "\nbusyTimeoutSec=" << busyTimeoutSec << "\nenableSpeechLevelsAnnounce=" << enableSpeechLevelsAnnounce
       << "\ntag=" << tag << "\nfromPreLobby=" << fromPreLobby;
    return os;
}

}  // namespace rz
