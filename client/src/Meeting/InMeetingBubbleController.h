#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace web {
struct Subscription;
}

namespace Meeting {

// The in-meeting notification bubble; this build shows none. Main thread only.
class InMeetingBubbleController {
public:
    void startup(bool host, std::shared_ptr<web::Subscription> subscription) {
        CVN_DCHECK_MAIN_THREAD();
        m_host = host;
        m_subscription = std::move(subscription);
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
    bool m_host = false;
    std::shared_ptr<web::Subscription> m_subscription;
    bool m_started = false;
};

}  // namespace Meeting
