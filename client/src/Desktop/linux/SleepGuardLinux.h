#pragma once

#include "Desktop/SleepGuard.h"

#include <memory>

namespace cvn::desktop {
class SleepInhibitor;
}

// The desktop's screen-saver and logind inhibitors, held while the guard is on.
class SleepGuardLinux : public SleepGuard {
public:
    explicit SleepGuardLinux(std::unique_ptr<cvn::desktop::SleepInhibitor> inhibitor);
    ~SleepGuardLinux() override;

    void enable() override;
    void disable() override;

private:
    std::unique_ptr<cvn::desktop::SleepInhibitor> m_inhibitor;
    bool m_on = false;
};
