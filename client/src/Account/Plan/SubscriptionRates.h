#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace web {
struct Rate;
struct Rates;
struct Subscription;
}  // namespace web

// The low-ARPU state of an account, as the home screen and the post-meeting popup show it.
enum class LowARPUState : int32_t { None = 0, AudioOnly = 1, ReactivationNeeded = 2, ExpireXDays = 3 };

struct LowARPUInfo {
    int32_t days = 0;
    // A LowARPUState; the pages and the screen's records carry it as its number.
    int32_t lowARPUState = 0;
};

// True when some rate of the list satisfies the predicate; false for a null or empty list.
bool hasSome(const std::shared_ptr<web::Rates>& rates, const std::function<bool(const web::Rate&)>& predicate);

// Questions about the rate bundles enabled for a subscription. Only `enabled_rates` is read; a null subscription or
// list gives the neutral answer. Stateless; main thread, like every writer of the record.
namespace SubscriptionRates {

// The first enabled rate whose product is "bundle"; the empty rate when there is none.
web::Rate currentBundle(const std::shared_ptr<web::Subscription>& subscription);
// Some enabled rate carries a non-empty bundle name equal to one of the names.
bool isSomeRatesEnabled(const std::shared_ptr<web::Subscription>& subscription, const std::vector<std::string>& names);
// Some enabled rate is on promotion or has a fee that is not 0.
bool isPaymentFound(const std::shared_ptr<web::Subscription>& subscription);
LowARPUInfo getLowARPUInfo(const std::shared_ptr<web::Subscription>& subscription);

}  // namespace SubscriptionRates
