#pragma once

// What the program's meeting wiring files hand one another; only they include it.

#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeStage.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Calls/ChatCall.h"
#include "Meeting/Conference/Conference.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/ScreenSharing/Si2sController.h"
#include "Meeting/Start/SecurityCodeController.h"
#include "Meeting/Video/VideoCallController.h"

#include <memory>

namespace web {
struct Subscription;
}

namespace Meeting {

class ILobbyController;
class InMeetingInvite;

namespace wiring {

// The meeting controller's family (MeetingWiring.cpp).
// The video controller's view mode as the meeting's layout counts it; active speaker without a video controller.
int programViewMode();
BroadcasterController::Services broadcasterServices();

// The conferences and chat calls (MeetingWiringConference.cpp).
ConferenceServices conferenceServices();
ChatCallServices chatCallServices();
SecurityCodeScreen securityCodeScreen();

// The attendees, the dial-out invitation and the lobby (MeetingWiringAttendees.cpp).
std::shared_ptr<InMeetingInvite> makeInvite(std::shared_ptr<web::Subscription> subscription);
Attendee::AttendeeStage attendeeStage();
Attendee::RoomDialogPresenter roomDialogPresenter();
Attendee::RoomBoxes roomBoxes();
std::shared_ptr<ILobbyController> makeLobby();
std::shared_ptr<LobbyController> programLobby(const ILobbyController& lobby);

// The screen share, its selection, whiteboard, windows, sound and remote control (MeetingWiringSharing.cpp).
ScreenSharingServices screenSharingServices();
// What the share selection reaches of the program; owner is the share controller it belongs to.
Si2sController::Services si2sServices(ScreenSharingController* owner);
// The drawing surface's behaviours over the current conference's whiteboard and remote control.
void wireSharingSurfaces();

// The audio and video calls (MeetingWiringAudioVideo.cpp).
VideoCallServices videoCallServices();

// The popups after a meeting (MeetingWiringPopups.cpp).
PostMeetingPopupServices postMeetingPopupServices();

}  // namespace wiring

}  // namespace Meeting
