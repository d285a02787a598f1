#pragma once

// Whether the process may run on more than one processor: only then is looking for the other side's data before
// sleeping worth it, since on one processor it would only keep the other side from running. The two sides of the
// bridge both ask, the web extension too, so nothing but the C library.

#include <sched.h>
#include <unistd.h>

namespace cvn::uikit {

inline bool severalProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 1;
    return sysconf(_SC_NPROCESSORS_ONLN) > 1;
}

}  // namespace cvn::uikit
