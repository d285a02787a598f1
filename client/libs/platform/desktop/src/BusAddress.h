#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace cvn::desktop {

// The bus address from the environment or the standard socket, never by autolaunching a bus.
std::optional<std::string> busAddress(GBusType type);

}  // namespace cvn::desktop
