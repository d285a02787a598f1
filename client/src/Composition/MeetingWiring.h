#pragma once

#include "Meeting/Audio/AudioController.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Meeting/MeetingController.h"

#include <memory>

namespace Application {
struct WiringContext;
}  // namespace Application

namespace Meeting {

// The program's meeting parts: the meeting controller (when the parts bring none) with its lobby, dial-out and
// broadcaster, and what the conferences and chat calls reach. The hooks are the conferences' and the chat calls'
// services; reset empties them.
void wireMeeting(Application::WiringContext& context);
void resetMeetingWiring();

// The environments the program's meeting, lobby and audio controllers are made with.
MeetingController::Environment programMeetingEnvironment();
LobbyController::Env programLobbyEnvironment();
AudioController::Env programAudioEnvironment();

}  // namespace Meeting
