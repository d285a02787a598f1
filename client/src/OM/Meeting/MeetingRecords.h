#pragma once

#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Director/DirectorController.h"
#include "Meeting/InMeetingBubble/IInMeetingBubbleController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"
#include "Meeting/Recording/IRecordingController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/IScreenSharingParts.h"
#include "Meeting/ScreenSharing/ISoundSharingController.h"
#include "Meeting/Video/IVideoCallController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_uikit/Value.h"

// The meeting records as the pages see them, and the names of their enumerations. Nothing here throws: a value
// outside a name table is written as its table's fallback, a text outside it reads as 0.
namespace sciter {

value setter(::Meeting::IVideoCallController::State::DisabledReason reason);
value setter(::Meeting::IScreenSharingController::State::Mode mode);
// "none", "dependant", "director"; any other value "none".
value setter(::Director::DirectorController::Mode mode);
// Exactly "microphone" 1, "soundsharing" 2, "all" 3; anything else 0.
void getter(const value& v, ::Meeting::IAudioController::SoftMute* out);
// Exactly "audio" 1, "qa" 2, "waiting-list" 3, "security-code" 4, "upload-status" 5; anything else 0.
void getter(const value& v, ::Meeting::IInMeetingBubbleController::BubbleType* out);
// Exactly "press" 1, "close" 2, "additional-press" 3; anything else 0.
void getter(const value& v, ::Meeting::IInMeetingBubbleController::BubbleAction* out);
// Exactly "raisehand" 1 ... "agree" 6; anything else, the empty text included, 0 (no reaction).
void getter(const value& v, rz::types::ReactionType* out);

}  // namespace sciter

namespace OM {

sciter::value inviteStateValue(const ::Meeting::IInMeetingInvite::State& state);
sciter::value recordingStateValue(const ::Meeting::IRecordingController::State& state);
sciter::value videoCallStateValue(const ::Meeting::IVideoCallController::State& state);
sciter::value screenSharingStateValue(const ::Meeting::IScreenSharingController::State& state);
sciter::value soundSharingStateValue(const ::Meeting::ISoundSharingController::State& state);
// The monitor index is written signed: no selection (all ones) reads -1. The area is a map of its four sides.
sciter::value shareWindowsStateValue(const ::Meeting::IShareWindowsController::State& state);
sciter::value directorStateValue(const ::Director::DirectorController::State& state);
sciter::value bubbleStateValue(const ::Meeting::IInMeetingBubbleController::State& state);
sciter::value popupStateValue(const ::Meeting::IPostMeetingPopupController::State& state);

// The broadcaster's records. An empty list of pages or files is written as undefined, not as an empty array.
sciter::value fileResourceValue(const web::FileResource& resource);
sciter::value fileListValue(const web::FileResourceList& list);
sciter::value broadcastingResourceValue(const ::Meeting::BroadcasterController::BroadcastingResource& resource);
// "idle" 0 ... "error" 5; "" for a state outside the table.
sciter::value broadcastingStateValue(rz::types::BroadcasterState state);

// The file a page hands to `start`: the items the player needs, texts by their string form, numbers and flags by
// their integer reading; pages and preview addresses are not read.
web::FileResource fileResourceFrom(const sciter::value& map);
// The feedback form: texts by their string form (missing: empty), flags true only for a non-zero integer reading;
// the two numbers 0.
::Meeting::Feedback feedbackFrom(const sciter::value& map);

// An integer reading of a value: booleans 0 or 1, numbers truncated toward zero; 0 for anything else.
int integerReading(const sciter::value& v);
// The string form of a value, as the binding reads a text argument.
std::string textReading(const sciter::value& v);

}  // namespace OM
