/*
 * Pins down how a meeting session's start parameters are validated, printed and copied. The tests
 * begin with default-constructed parameters and set only the fields they need, so the expected
 * text also fixes some defaults, such as enableWelcomePrompt on and fromPreLobby off. Nothing here
 * connects to a server.
 */
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rz {
namespace {

// Phone number and wsURL must both be non-empty. The PIN counts only for a moderator, so "x1!"
// passes without that role. A moderator's PIN may be empty, all digits, or exactly "host" in any
// letter case; "host1" and " host" fail because the whole string has to match.
TEST(MeetingSessionParametersTest, ValidForStart) {
    struct Case {
        const char* phone;
        const char* ws;
        bool moderator;
        const char* pin;
        bool valid;
    };
    const Case cases[] = {
        {"", "wss://g", false, "", false},
        {"123", "wss://g", false, "x1!", true},
        {"123", "", false, "", false},
        {"123", "wss://g", true, "", true},
        {"123", "wss://g", true, "0042", true},
        {"123", "wss://g", true, "HOST", true},
        {"123", "wss://g", true, "hOsT", true},
        {"123", "wss://g", true, "12a4", false},
        {"123", "wss://g", true, "host1", false},
        {"123", "wss://g", true, " host", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phone) + "|" + c.ws + "|" + c.pin);
        MeetingSessionParameters p;
        p.phoneNumber = c.phone;
        p.wsURL = c.ws;
        p.isModerator = c.moderator;
        p.hostPin = c.pin;
        EXPECT_EQ(p.areValidForStart(), c.valid);
    }
}

TEST(MeetingSessionParametersTest, PrintHidesSecrets) {
    MeetingSessionParameters p;
    p.hostPin = "9876";
    p.sessionKey = 5555;
    p.userToken = "tok-secret";
    std::ostringstream out;
    p.printOn(out);
    const std::string text = out.str();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("phoneNumber=\nmeetingId=\nhostPin=***\n", 0), 0u);
    EXPECT_NE(text.find("\nsessionKey=***\n"), std::string::npos);
    EXPECT_NE(text.find("\nenableWelcomePrompt=1\n"), std::string::npos);
    // The last field has no newline after it.
    EXPECT_TRUE(text.ends_with("\nfromPreLobby=0"));
    // Mixes secret values with names of fields that must not be printed at all.
    for (const char* hidden : {"9876", "5555", "tok-secret", "enableChatMode3", "mediaMask", "userToken"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

// hostPin and sessionKey stay unset here yet still print as ***, so the output doesn't reveal
// whether they were given.
TEST(MeetingSessionParametersTest, PrintWritesEveryPrintedFieldInOrder) {
    MeetingSessionParameters p;
    p.phoneNumber = "555";
    p.meetingId = "42";
    p.remoteAddress = "10.0.0.1";
    p.wsURL = "wss://gw/";
    p.isModerator = true;
    p.callingName = "Ann";
    p.email = "ann@example.org";
    p.sessionId = 7;
    p.isPresenter = true;
    // False differs from the default, which shows that the stored value is printed.
    p.enableWelcomePrompt = false;
    p.locale = "en";
    p.userPhoneNumber = "+1";
    p.enableRingingTone = true;
    p.ringingTimeoutSec = 30;
    p.enableBusyTone = true;
    p.busyTimeoutSec = 9;
    p.enableSpeechLevelsAnnounce = true;
    p.tag = "t";
    p.fromPreLobby = true;
    std::ostringstream out;
    p.printOn(out);
    EXPECT_EQ(out.str(),
              "phoneNumber=555\nmeetingId=42\nhostPin=***\nremoteAddress=10.0.0.1\nwsURL=wss://gw/\nisModerator=1"
              "\ncallingName=Ann\nemail=ann@example.org\nsessionId=7\nsessionKey=***\nisPresenter=1"
              "\nenableWelcomePrompt=0\nlocale=en\nuserPhoneNumber=+1\nenableRingingTone=1\nringingTimeoutSec=30"
              "\nenableBusyTone=1\nbusyTimeoutSec=9\nenableSpeechLevelsAnnounce=1\ntag=t\nfromPreLobby=1");
}

TEST(MeetingSessionParametersTest, CopyTakesEveryFieldEmptyOnesIncluded) {
    MeetingSessionParameters source;
    source.enableChatMode3 = false;
    source.mediaMask = 5;
    MeetingSessionParameters target;
    // A copy that skipped empty source fields would leave this address behind.
    target.email = "kept@example.org";
    target = source;
    EXPECT_TRUE(target.email.empty());
    EXPECT_FALSE(target.enableChatMode3);
    EXPECT_EQ(MeetingSessionParameters(source).mediaMask, 5u);
    target.tag = "self";
    // The reference makes the next line a self-assignment, which must not lose the tag.
    const MeetingSessionParameters& same = target;
    target = same;
    EXPECT_EQ(target.tag, "self");
}

}  // namespace
}  // namespace rz
