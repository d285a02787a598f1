#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

// The call statistics of the meeting; this build collects none. Main thread only.
class StatisticController {
public:
    void startup() {
        CVN_DCHECK_MAIN_THREAD();
        m_started = true;
    }
    void shutdown() {
        CVN_DCHECK_MAIN_THREAD();
        m_started = false;
    }
    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }

private:
    bool m_started = false;
};

}  // namespace Meeting
