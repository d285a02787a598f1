#pragma once

#include "TeamchatController/TeamChatController.h"

namespace OM::ChatUtils {

// The values of the chat records that the team-chat controller's events carry, as the chat pages read them.
Controllers::TeamChatController::Environment::Values teamChatEventValues();

}  // namespace OM::ChatUtils
