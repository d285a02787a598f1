#include "Account/Tasks/TaskLoadSubscription.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <utility>

namespace Controllers {
namespace {

// Resume points.
enum : int {
    kDone = -1,
    kStart = 0,
    kAuthorize = 1,
    kQuery,
    kAlternative,
    kUser,
    kCountryCode,
    kAvailableRates,
    kEnabledRates,
};

rz::web::SubscriptionParameters freshParameters() {
    rz::web::SubscriptionParameters p;
    p.use_cache = true;
    return p;
}

template <class P>
P withIdentityTokens() {
    P p;
    p.use_cache = true;
    if (auto account = getAccount()) {
        p.access_token = account->getIdentity().access_token;
        p.refresh_token = account->getIdentity().refresh_token;
    }
    return p;
}

}  // namespace

TaskLoadSubscription::TaskLoadSubscription(bool loadRates)
    : m_bLoadRates(loadRates), m_xParameters(freshParameters()) {}

void TaskLoadSubscription::startQuery(const rz::web::SubscriptionParameters& primary,
                                      const rz::web::SubscriptionParameters& alternative) {
    CVN_DCHECK_MAIN_THREAD();
    m_xParameters = primary;
    m_xAlternativeParameters = alternative;
}

bool TaskLoadSubscription::needCountryCode() const {
    CVN_DCHECK_MAIN_THREAD();
    auto account = getAccount();
    return !account || account->getLocalCountryCode().empty();
}

std::shared_ptr<web::Rates> TaskLoadSubscription::getLoadedAvailableRates() const {
    CVN_DCHECK_MAIN_THREAD();
    auto account = getAccount();
    auto current = account ? account->getSubscription() : nullptr;
    if (!current || !m_pxSubscription || current->id != m_pxSubscription->id) return nullptr;
    return current->available_rates;
}

int TaskLoadSubscription::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case kStart:
            m_startTimeMs = static_cast<int64_t>(cvn::mainloop::nowMs());
            if (m_xParameters.email.empty() || m_xParameters.password.empty()) goto query;
            // The password grant: the token pair and the code fields stay empty.
            m_xAuthorizeTask.params = {};
            m_xAuthorizeTask.params.use_cache = true;
            m_xAuthorizeTask.params.username = m_xParameters.email;
            m_xAuthorizeTask.params.password = m_xParameters.password;
            [[fallthrough]];
        case kAuthorize:
            m_xAuthorizeTask();
            if (!m_xAuthorizeTask.is_done()) return kAuthorize;
            if (m_xAuthorizeTask.call.result.status == 0 && m_xAuthorizeTask.call.result.value) {
                m_xParameters.access_token = m_xAuthorizeTask.call.result.value->access_token;
                m_xParameters.refresh_token = m_xAuthorizeTask.call.result.value->refresh_token;
            }
        query:
            m_xGetSubscriptionTask.params = m_xParameters;
            m_xGetSubscriptionTask();
            [[fallthrough]];
        case kQuery: {
            m_xGetSubscriptionTask();
            if (!m_xGetSubscriptionTask.is_done()) return kQuery;
            const int status = m_xGetSubscriptionTask.call.result.status;
            if (status == 1 && m_xAlternativeParameters) {
                // The finished call task sends once more; its result is awaited on the call itself.
                m_xGetSubscriptionTask.params = *m_xAlternativeParameters;
                m_xAlternativeParameters.reset();
                m_xGetSubscriptionTask.call.execute<&WebAPI::Service::getSubscription>(m_xGetSubscriptionTask.params);
                goto alternative;
            }
            if (status != 0 || !m_xGetSubscriptionTask.call.result.value) goto end;
            goto merge;
        }
        case kAlternative:
        alternative:
            if (!m_xGetSubscriptionTask.call.done) return kAlternative;
            if (m_xGetSubscriptionTask.call.result.status != 0 || !m_xGetSubscriptionTask.call.result.value) goto end;
        merge:
            m_pxSubscription = m_xGetSubscriptionTask.call.result.value;
            // Every follow-up request goes out before the first answer is awaited.
            if (needCountryCode()) {
                m_xGetCountryCodeTask.params = true;
                m_xGetCountryCodeTask();
            }
            if (m_bLoadRates) {
                const auto rates = withIdentityTokens<rz::web::RatesParameters>();
                if (!getLoadedAvailableRates()) {
                    m_xGetAvailableRatesTask.params = rates;
                    m_xGetAvailableRatesTask();
                }
                m_xGetEnabledRatesTask.params = rates;
                m_xGetEnabledRatesTask();
            }
            if (!SubscriptionQuery::hasUser(m_pxSubscription)) goto countryCode;
            m_xGetUserTask.params = withIdentityTokens<rz::web::UserParameters>();
            m_xGetUserTask();
            [[fallthrough]];
        case kUser:
            m_xGetUserTask();
            if (!m_xGetUserTask.is_done()) return kUser;
            if (m_xGetUserTask.call.result.status == 0 && m_xGetUserTask.call.result.value)
                m_pxSubscription->enable_presence = m_xGetUserTask.call.result.value->enable_presence;
        countryCode:
            if (!needCountryCode()) {
                if (auto account = getAccount()) m_pxSubscription->local_country_code = account->getLocalCountryCode();
                goto rates;
            }
            [[fallthrough]];
        case kCountryCode:
            m_xGetCountryCodeTask();
            if (!m_xGetCountryCodeTask.is_done()) return kCountryCode;
            if (m_xGetCountryCodeTask.call.result.status == 0 && m_xGetCountryCodeTask.call.result.value)
                m_pxSubscription->local_country_code = m_xGetCountryCodeTask.call.result.value->country_code;
        rates:
            if (!m_bLoadRates) goto end;
            if (auto loaded = getLoadedAvailableRates()) {
                m_pxSubscription->available_rates = std::move(loaded);
                goto enabledRates;
            }
            [[fallthrough]];
        case kAvailableRates:
            m_xGetAvailableRatesTask();
            if (!m_xGetAvailableRatesTask.is_done()) return kAvailableRates;
            if (m_xGetAvailableRatesTask.call.result.status == 0 && m_xGetAvailableRatesTask.call.result.value)
                m_pxSubscription->available_rates = m_xGetAvailableRatesTask.call.result.value;
            else
                LOGS(Log::WRN, "[account] Available rates loading failure");
            [[fallthrough]];
        case kEnabledRates:
        enabledRates:
            m_xGetEnabledRatesTask();
            if (!m_xGetEnabledRatesTask.is_done()) return kEnabledRates;
            if (m_xGetEnabledRatesTask.call.result.status == 0 && m_xGetEnabledRatesTask.call.result.value)
                m_pxSubscription->enabled_rates = m_xGetEnabledRatesTask.call.result.value;
            else
                LOGS(Log::WRN, "[account] Enabled rates loading failure");
        end:
            LOGF(Log::EVT, "[account] Subscription loaded in %lld ms",
                 static_cast<long long>(static_cast<int64_t>(cvn::mainloop::nowMs()) - m_startTimeMs));
            return kDone;
        default:
            return kDone;
    }
}

}  // namespace Controllers
