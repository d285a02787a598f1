#pragma once

#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/Task.h"

#include "cvn_webservices/rz/web/Parameters.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Controllers {

// Loads a subscription and completes it with the user's presence flag, the caller's country code and, when asked,
// the rate bundles. Its outcome is the subscription query's status and record (m_xGetSubscriptionTask.call.result).
// Main thread only.
class TaskLoadSubscription final : public async::task<TaskLoadSubscription> {
public:
    explicit TaskLoadSubscription(bool loadRates);

    int run();

    // A first query and a fallback tried once when the first finds nothing (status 1).
    void startQuery(const rz::web::SubscriptionParameters& primary, const rz::web::SubscriptionParameters& alternative);
    // The account controller knows no country code yet.
    bool needCountryCode() const;
    // The current subscription's available rates when it is the one being loaded.
    std::shared_ptr<web::Rates> getLoadedAvailableRates() const;

    bool m_bLoadRates;
    rz::web::SubscriptionParameters m_xParameters;
    std::optional<rz::web::SubscriptionParameters> m_xAlternativeParameters;
    WebAPI::TaskWSCall_getSubscription m_xGetSubscriptionTask;
    WebAPI::TaskWSCall_getUser m_xGetUserTask;
    WebAPI::TaskWSCall_getCountryCode m_xGetCountryCodeTask;
    WebAPI::TaskWSCall_authorize m_xAuthorizeTask;
    WebAPI::TaskWSCall_getAvailableRates m_xGetAvailableRatesTask;
    WebAPI::TaskWSCall_getEnabledRates m_xGetEnabledRatesTask;
    std::shared_ptr<web::Subscription> m_pxSubscription;
    int64_t m_startTimeMs = 0;
};

}  // namespace Controllers
