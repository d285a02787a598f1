/*
 * Reads a plan's enabled rates to tell which bundle is active, whether anything is paid and which
 * low-ARPU state applies. Each question goes through enabledRates, which turns a missing plan into
 * a null list, and then through hasSome or currentBundle, which both accept that null.
 */
#include "Account/Plan/SubscriptionRates.h"

#include "WebAPI/Data/WebData.h"

#include <algorithm>

bool hasSome(const std::shared_ptr<web::Rates>& rates, const std::function<bool(const web::Rate&)>& predicate) {
    if (!rates) return false;
    return std::any_of(rates->rates.begin(), rates->rates.end(), predicate);
}

namespace SubscriptionRates {

namespace {

std::shared_ptr<web::Rates> enabledRates(const std::shared_ptr<web::Subscription>& subscription) {
    return subscription ? subscription->enabled_rates : nullptr;
}

}  // namespace

web::Rate currentBundle(const std::shared_ptr<web::Subscription>& subscription) {
    const auto rates = enabledRates(subscription);
    if (!rates) return {};
    const auto it = std::find_if(rates->rates.begin(), rates->rates.end(),
                                 [](const web::Rate& rate) { return rate.product == "bundle"; });
    // Returned as a copy, so the result does not depend on the list staying alive.
    return it == rates->rates.end() ? web::Rate{} : *it;
}

bool isSomeRatesEnabled(const std::shared_ptr<web::Subscription>& subscription, const std::vector<std::string>& names) {
    return hasSome(enabledRates(subscription), [&names](const web::Rate& rate) {
        const std::string& bundle = rate.attributes.bundle;
        // The check for an empty name keeps a rate without a bundle from matching an empty entry
        // in names.
        return !bundle.empty() && std::find(names.begin(), names.end(), bundle) != names.end();
    });
}

bool isPaymentFound(const std::shared_ptr<web::Subscription>& subscription) {
    // A NaN fee compares unequal to 0 and so counts as payment, like any negative fee.
    return hasSome(enabledRates(subscription), [](const web::Rate& rate) {
        return rate.promotion || rate.recurrent_fee != 0.0f || rate.price_per_unit != 0.0f;
    });
}

LowARPUInfo getLowARPUInfo(const std::shared_ptr<web::Subscription>& subscription) {
    LowARPUInfo info;
    if (!subscription) return info;
    const web::Rate bundle = currentBundle(subscription);
    // This reference points into the local copy above. Without a bundle the name is empty, matches
    // neither branch and leaves the state at None.
    const std::string& name = bundle.attributes.bundle;
    if (name == "free_larpu") {
        info.lowARPUState = static_cast<int32_t>(subscription->customizations.bundle_trial_ended_message == "on"
                                                     ? LowARPUState::ReactivationNeeded
                                                     : LowARPUState::AudioOnly);
    } else if (name == "complete_larpu" && bundle.promotion) {
        // The days are filled just in this branch. A "complete_larpu" bundle that is not on
        // promotion keeps state None and 0 days.
        info.lowARPUState = static_cast<int32_t>(LowARPUState::ExpireXDays);
        info.days = bundle.promotion_days;
    }
    return info;
}

}  // namespace SubscriptionRates
