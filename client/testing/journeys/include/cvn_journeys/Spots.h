#pragma once

#include "cvn_journeys/Desktop.h"

namespace cvn::journeys {

// A start, a sign-in or a meeting's start in a sanitized program beside other tests.
inline constexpr Millis kStep{45000};

// A point of a window and a part of it, from the window's top-left corner. In the program's main window the spots
// hold for its 1024x768: the window opens at that size, and the pages lay out with the fonts tools/deps.txt installs.
struct Spot {
    int x;
    int y;
};
struct Box {
    int x;
    int y;
    int width;
    int height;
};

// The signed-out home screen's Log in and Join, the sign-in form, the signed-in home's Host and the join form.
inline constexpr Spot kLogInLink{980, 93};
inline constexpr Spot kHomeJoin{326, 382};
inline constexpr Spot kSignInEmail{542, 355};
inline constexpr Spot kSignInPassword{542, 413};
inline constexpr Spot kSignInButton{542, 502};
inline constexpr Spot kHost{731, 419};
inline constexpr Spot kJoinName{542, 335};
inline constexpr Spot kJoinEmail{542, 393};
inline constexpr Spot kJoinMeeting{542, 452};
inline constexpr Spot kJoinButton{542, 541};
// In a meeting: the attendee list's admit-all for the lobby, the host's toolbar's Share, and Leave.
inline constexpr Spot kAdmitAll{896, 237};
inline constexpr Spot kShare{373, 729};
inline constexpr Spot kLeave{974, 738};
// The stage's rows.
inline constexpr int kStageTop = 70;
inline constexpr int kStageHeight = 620;
// The meeting chat's editor, and its messages, when it is alone in the side panel.
inline constexpr Spot kMeetingChatEditor{797, 666};
// The host's toolbar's Chat once her meeting's chat is there; a guest's toolbar (no Share, no Record) has Attendees
// and, once the meeting's chat seats the guest, Chat.
inline constexpr Spot kHostChat{567, 729};
inline constexpr Spot kGuestAttendees{440, 729};
inline constexpr Spot kGuestChat{507, 729};
inline constexpr Box kSideMessages{712, 120, 300, 490};
// The menu bar's Meeting, and its In-meeting Commands entry.
inline constexpr Spot kMeetingMenu{82, 11};
inline constexpr Spot kInMeetingCommands{150, 163};
// In the share selection window: the desktop's tile and Continue.
inline constexpr Spot kChooserDesktop{114, 74};
inline constexpr Spot kChooserContinue{574, 388};
// The close button of the sign-up offer a signed-out attendee gets after a meeting, from its window's top-left corner.
inline constexpr Spot kOfferClose{540, 24};
// The compact meeting window's Share while sharing, and its Share menu's last entry.
inline constexpr Spot kCompactShare{77, 160};
inline constexpr Spot kStopSharing{146, 171};

// One of the two people: the seat (speaker and microphone) named for them with their microphone's tone, their
// account, and where their main window stands.
struct Person {
    const char* name;
    const char* email;
    double tone;
    int left;
};
inline constexpr Person kAnn{"ann", "ann.local@corvana.local", 440, 10};
inline constexpr Person kBen{"ben", "ben.local@corvana.local", 660, 1060};

}  // namespace cvn::journeys
