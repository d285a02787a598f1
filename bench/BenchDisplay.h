#pragma once

#include <string>

namespace cvn::bench {

// The private X server of a benchmark process, started on first use with DISPLAY pointed at it (and the
// accessibility and session buses kept away). GTK opens its display once per process and keeps it, so every
// repetition and every benchmark of the process draws on this one server; it is stopped when the process exits.
// False with the reason when the server did not come up.
bool privateDisplay(std::string* error);

}  // namespace cvn::bench
