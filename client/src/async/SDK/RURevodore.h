#pragma once

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>

namespace rz::capture {
class ScreenCapture;
}
namespace rz::meeting {
class MeetingClient;
class MeetingSession;
}  // namespace rz::meeting
namespace rz::web {
struct Configuration;
}
namespace rz::web::CVN {
class ServicesAPI;
}

class RURevodoreDelegate {
public:
    virtual ~RURevodoreDelegate() = default;
    virtual void onMeetingClientStarted(const boost::shared_ptr<rz::meeting::MeetingClient>& client) = 0;
    virtual void onMeetingClientStartFailed() = 0;
};

// The process-wide holder of the meeting SDK's handles. Main thread only.
class RURevodore {
public:
    // The SDK's entry points, filled by the composition root. An empty entry means that part of the SDK is not
    // in this build: starting the interface then fails and the handles stay empty.
    struct Sdk {
        // rz::InitAPI with a null io context: the SDK runs its own thread.
        std::function<bool()> initAPI;
        std::function<bool()> releaseAPI;
        std::function<boost::shared_ptr<rz::capture::ScreenCapture>()> getScreenCapture;
        std::function<boost::shared_ptr<rz::meeting::MeetingClient>()> getMeetingClient;
        // rz::web::CVN::getServices: the web-services front object, held from init until the process ends.
        std::function<boost::shared_ptr<rz::web::CVN::ServicesAPI>()> getServices;
        // The web-services settings of this build; never logged (the client secret is among them).
        std::function<rz::web::Configuration()> servicesConfiguration;
    };

    static RURevodore& instance();

    // Before init; the composition root and tests. A new SDK lets go of the previous one's front object.
    void setSdk(Sdk sdk) {
        CVN_DCHECK_MAIN_THREAD();
        m_sdk = std::move(sdk);
        m_services.reset();
    }

    bool init(RURevodoreDelegate* delegate);
    bool destroy();
    // Also called on the devices monitor's own thread, so it asserts no thread.
    boost::shared_ptr<rz::meeting::MeetingSession> session();
    void setProxy(const std::string& address);

    bool initialized() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_initialized;
    }
    const boost::shared_ptr<rz::meeting::MeetingClient>& meetingClient() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_meetingClient;
    }
    // Also called on the "MACDEVS" devices-monitor thread, so it asserts no thread.
    const boost::shared_ptr<rz::capture::ScreenCapture>& screenCapture() const { return m_screenCapture; }
    // The web-services front object; the web-service facade reads it here. Kept after destroy. The facade may be
    // called on any thread, so it asserts no thread.
    const boost::shared_ptr<rz::web::CVN::ServicesAPI>& services() const { return m_services; }

private:
    RURevodore() = default;

    bool m_initialized = false;
    boost::shared_ptr<rz::meeting::MeetingClient> m_meetingClient;
    boost::shared_ptr<rz::capture::ScreenCapture> m_screenCapture;
    boost::shared_ptr<rz::meeting::MeetingSession> m_session;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> m_services;
    RURevodoreDelegate* m_delegate = nullptr;  // Not owned; none is ever given by the application.
    Sdk m_sdk;
};
