#include "Account/Tasks/TaskLogin.h"

#include "Account/Tasks/SSOController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Controllers {
namespace {

// Resume points.
enum : int {
    kDone = -1,
    kStart = 0,
    kAuthorize = 1,
    kSubscription,
    kBrowserWait,
};

int64_t nowMs() { return static_cast<int64_t>(cvn::mainloop::nowMs()); }

}  // namespace

TaskLogin::TaskLogin(const HostCredentials& credentials, bool willStart)
    : m_xCredentials(credentials), m_bWillStart(willStart) {}

TaskLogin::~TaskLogin() = default;

void TaskLogin::querySubscription(const std::string& accessToken, const std::string& refreshToken) {
    CVN_DCHECK_MAIN_THREAD();
    rz::web::SubscriptionParameters params;
    params.use_cache = true;
    params.access_token = accessToken;
    params.refresh_token = refreshToken;
    m_xSubscriptionTask.m_xParameters = params;
}

void TaskLogin::SSOOpenInDefaultBrowser() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pSSOController) {
        LOGS(Log::WRN, "[sso] Missing session");
        return;
    }
    m_pSSOController->startBrowserLoginSession();
}

int TaskLogin::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case kStart:
            LOGF(Log::EVT, "[login] Start Log IN. SSO=%d", m_xCredentials.sso_brand != 0 ? 1 : 0);
            if (m_xCredentials.sso_brand != 0) {
                m_pSSOController = std::make_unique<SSO::Controller>(m_xCredentials.sso_brand);
                m_pSSOController->startBrowserLoginSession();
                m_nextCheckMs = nowMs() + kBrowserCheckMs;
                return kBrowserWait;
            }
            if (!m_xCredentials.access_token.empty() && !m_xCredentials.refresh_token.empty()) {
                querySubscription(m_xCredentials.access_token, m_xCredentials.refresh_token);
                goto subscription;
            }
            // The password grant: the token pair and the code fields stay empty.
            m_xAuthorizeTask.params = {};
            m_xAuthorizeTask.params.use_cache = true;
            m_xAuthorizeTask.params.username = m_xCredentials.login;
            m_xAuthorizeTask.params.password = m_xCredentials.password;
            m_xAuthorizeTask();
            [[fallthrough]];
        case kAuthorize: {
            m_xAuthorizeTask();
            if (!m_xAuthorizeTask.is_done()) return kAuthorize;
            const auto& result = m_xAuthorizeTask.call.result;
            if (result.status != 0 || !result.value) {
                m_bSuccess = false;
                // Rejected credentials read as "Invalid email or password." on the sign-in screen.
                m_resultCode = result.status == 2 ? 1 : (result.status == 0 ? -2 : result.status);
                return kDone;
            }
            querySubscription(result.value->access_token, result.value->refresh_token);
            [[fallthrough]];
        }
        case kSubscription:
        subscription : {
            m_xSubscriptionTask();
            if (!m_xSubscriptionTask.is_done()) return kSubscription;
            const auto& result = m_xSubscriptionTask.m_xGetSubscriptionTask.call.result;
            if (result.status == 0 && result.value) {
                m_bSuccess = true;
            } else {
                m_bSuccess = false;
                m_resultCode = result.status;
            }
            return kDone;
        }
        case kBrowserWait:
            if (nowMs() < m_nextCheckMs) return kBrowserWait;
            --m_browserAttempts;
            if (m_browserAttempts <= 0 || m_bCancelled) {
                LOGS(Log::EVT, "[sso] Browser attempts exeeded or cancelled");
                m_resultCode = -3;
                m_bSuccess = false;
                return kDone;
            }
            m_nextCheckMs = nowMs() + kBrowserCheckMs;
            return kBrowserWait;
        default:
            return kDone;
    }
}

}  // namespace Controllers
