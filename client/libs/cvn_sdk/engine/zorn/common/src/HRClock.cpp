#include "cvn_common/Utils/HRClock.h"

#include <chrono>
#include <ctime>

namespace Utils {
namespace {

using Steady = std::chrono::steady_clock;

// Taken when static data is initialised, before any thread starts.
const Steady::time_point s_start = Steady::now();

uint64_t sinceStartNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - s_start).count());
}

}  // namespace

uint64_t HRClock::s_baseNSec = sinceStartNs();
uint64_t HRClock::s_baseMSec = s_baseNSec / 1000000;
int64_t HRClock::s_baseUnixTime = int64_t(std::time(nullptr));

uint64_t HRClock::msec64() { return sinceStartNs() / 1000000 - s_baseMSec; }

uint64_t HRClock::nsec64() { return sinceStartNs() - s_baseNSec; }

}  // namespace Utils
