#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

RURevodore& RURevodore::instance() {
    static RURevodore revodore;
    return revodore;
}

bool RURevodore::init(RURevodoreDelegate* delegate) {
    CVN_DCHECK_MAIN_THREAD();
    m_delegate = delegate;
    if (!m_sdk.initAPI) {
        LOGS(Log::WRN, "[SDK] no meeting SDK is set");
        return false;
    }
    if (!m_sdk.initAPI()) return false;
    if (m_sdk.getScreenCapture) m_screenCapture = m_sdk.getScreenCapture();
    if (m_screenCapture) m_screenCapture->start();
    if (m_sdk.getMeetingClient) m_meetingClient = m_sdk.getMeetingClient();
    if (!m_services && m_sdk.getServices) m_services = m_sdk.getServices();
    if (m_services && m_sdk.servicesConfiguration) m_services->init(m_sdk.servicesConfiguration());
    m_initialized = true;
    return true;
}

bool RURevodore::destroy() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_initialized) {
        m_delegate = nullptr;
        m_meetingClient.reset();
        m_session.reset();
        m_screenCapture.reset();
        if (m_sdk.releaseAPI) m_sdk.releaseAPI();
        m_initialized = false;
    }
    LOGS(Log::EVT, "Telcarra API stopped");
    return true;
}

boost::shared_ptr<rz::meeting::MeetingSession> RURevodore::session() {
    if (!m_meetingClient) return {};
    if (!m_meetingClient->isStarted()) {
        const bool started = m_meetingClient->start();
        if (m_delegate) {
            if (started) {
                m_delegate->onMeetingClientStarted(m_meetingClient);
            } else {
                m_delegate->onMeetingClientStartFailed();
            }
        }
    }
    if (!m_session) m_session = m_meetingClient->getSession();
    return m_session;
}

void RURevodore::setProxy(const std::string& address) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_meetingClient) {
        if (auto configuration = m_meetingClient->configuration()) configuration->setProxyAddress(address);
    }
    if (m_services) m_services->setProxyAddress(address);
}
