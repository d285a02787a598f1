/*
 * Answers questions about ad hoc meetings without keeping state: the controller comes from the
 * current account, while the rules work on values the caller hands in. The brand rule leaves the
 * search for an enabled bundle to SubscriptionRates; expiry and the ID lookup read the reference
 * list directly.
 */
#include "Account/Plan/AdhocRules.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionRates.h"
#include "WebAPI/Data/WebData.h"

#include <algorithm>

namespace Controllers {

std::shared_ptr<IAdhocController> getAdhoc() {
    const auto account = getAccount();
    return account ? account->getAdhoc() : nullptr;
}

namespace Adhoc {

bool isAvailableForBrand(const std::string& brand, bool loggedIn,
                         const std::shared_ptr<web::Subscription>& subscription) {
    if (brand == kBrandTag) return loggedIn;
    static const std::vector<std::string> kBundles{"custom_plenaro", "complete_plenaro", "customintl_plenaro"};
    if (!loggedIn || !subscription) return false;
    return SubscriptionRates::isSomeRatesEnabled(subscription, kBundles);
}

bool isExpired(const web::AdhocReferenceList* references, int64_t nowSeconds) {
    if (references == nullptr || references->ad_hoc_references.empty()) return true;
    // The strict comparison keeps a reference valid through its expiration second: 100 is not
    // expired at 100 but is at 101. Later entries are not looked at.
    return static_cast<int64_t>(references->ad_hoc_references.front().expiration_date) < nowSeconds;
}

bool containsMeetingId(const web::AdhocReferenceList& references, const std::string& meetingId) {
    const auto& list = references.ad_hoc_references;
    return std::any_of(list.begin(), list.end(),
                       [&meetingId](const web::AdhocReference& r) { return r.meeting_url == meetingId; });
}

}  // namespace Adhoc
}  // namespace Controllers
