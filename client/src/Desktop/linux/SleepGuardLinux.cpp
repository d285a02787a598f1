/*
 * Holds one sleep inhibitor while the guard is on, using m_on to turn repeated calls into a single
 * inhibit and a single release.
 */
#include "Desktop/linux/SleepGuardLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_desktop/SleepInhibitor.h"

namespace {
constexpr char kReason[] = "Media sleep guard";
}

std::shared_ptr<SleepGuard> SleepGuard::create() {
    return std::make_shared<SleepGuardLinux>(cvn::desktop::SleepInhibitor::create("Corvana"));
}

SleepGuardLinux::SleepGuardLinux(std::unique_ptr<cvn::desktop::SleepInhibitor> inhibitor)
    : m_inhibitor(std::move(inhibitor)) {}

SleepGuardLinux::~SleepGuardLinux() { disable(); }

void SleepGuardLinux::enable() {
    if (m_on) return;
    LOGS(Log::INF, "[SleepGuard] enable sleep guard");
    m_on = true;
    m_inhibitor->inhibit(kReason);
}

void SleepGuardLinux::disable() {
    // Makes the call from the destructor harmless when the guard was never enabled or is already
    // off.
    if (!m_on) return;
    LOGS(Log::INF, "[SleepGuard] Disabling sleep guard");
    m_on = false;
    m_inhibitor->release();
}
