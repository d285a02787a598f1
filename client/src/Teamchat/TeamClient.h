#pragma once

#include <cstdint>

// The application's side of the chat model: the team client that runs it on its own thread.
namespace Team {

class TeamClient;

}  // namespace Team
