// Arbitrary answers read as a plan, its rate bundles and the ad hoc references, then every rule read out of them,
// with arbitrary typed meeting IDs: no crash, and the answers keep their documented shape.
#include "Account/IAccount.h"
#include "Account/Plan/AdhocRules.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Plan/SubscriptionRates.h"
#include "WebAPI/Data/WebDataFields.h"

#include "ServiceReply.h"
#include "SignedInAccount.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The signed-in account the queries consult: it holds the parsed plan.
std::shared_ptr<cvn::testing::SignedInAccount> g_account = std::make_shared<cvn::testing::SignedInAccount>();

// The input's parts, split at zero bytes: plan, rates, references, then typed meeting IDs.
std::vector<std::string> parts(const uint8_t* data, size_t size) {
    // Starting with one empty part keeps out.back() valid, so empty input still gives a result.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        // Only the first seven zero bytes split. Once there are eight parts, later zero bytes are
        // kept as characters of the last one, so a typed ID can contain them.
        if (data[i] == 0 && out.size() < 8)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    // Pads short input with empty strings, so the caller can index the parts without checking:
    // "a\0b" gives "a", "b" and six empty ones.
    out.resize(8);
    return out;
}

// Runs one body through the service's reply reader and returns the record, or null when the body
// was refused. The lambda captures locals by reference, so it has to run before deliverReply
// returns.
template <class T>
std::shared_ptr<T> read(const std::string& body, const char* rootKey) {
    std::shared_ptr<T> record;
    int calls = 0;
    cvn::testing::deliverReply<T>(body, rootKey, [&](WebAPI::ValueStatus<T> r) {
        ++calls;
        // Ok without a value, or a value with any other status, ends the run.
        if ((r.status == WebAPI::Ok) != bool(r.value)) std::abort();
        record = r.value;
    });
    // Catches a callback that was dropped or repeated, and one still pending at this point.
    if (calls != 1) std::abort();
    return record;
}

void checkNumberType(NumberType type) {
    if (type != Toll && type != OneNumber && type != TollFree) std::abort();
}

// Needs a non-null plan, since its fields are read directly here. Results cast to void are only
// checked for not crashing.
void queries(const std::shared_ptr<web::Subscription>& s, const std::vector<std::string>& typed) {
    namespace Q = SubscriptionQuery;
    for (const bool host : {false, true}) {
        (void)Q::isDialoutAllowed(host, s);
        (void)Q::getDialInNumber(s, host);
        (void)Q::getConferenceDialInNumber(s, host);
        const auto display = Q::getDisplayDialInNumber(s, host);
        checkNumberType(display.first);
        const MeetingAccessInfo info = Q::getMeetingAccessInfo(s, host);
        checkNumberType(info.number_type);
        if (info.online_meeting_id != s->meeting_url) std::abort();
        // Tested one way only: a plan with a meeting password may still give an empty code.
        if (!Q::hasMeetingPassword(s) && !info.security_code.empty()) std::abort();
    }
    (void)Q::isHost(s);
    (void)Q::hasSoftPhoneProduct(s);
    (void)Q::hasScreenSharingProduct(s);
    (void)Q::hasVideoProduct(s);
    (void)Q::hasChatProduct(s);
    (void)Q::isSoftPhoneEnabled(s);
    (void)Q::isSMSEnabled(s);
    (void)Q::isSuspended(s);
    (void)Q::hasUser(s);
    (void)Q::isEntryAndExitToneEnabled(s);
    (void)Q::getSubscriptionPersonalNumber(s);
    (void)Q::getDefaultTollNumber(s);
    // Exactly one character joins the names, even when both are empty: "Ann" and "Lee" must give
    // 7, two empty names 1.
    if (Q::getFullName(s).size() != s->first_name.size() + 1 + s->last_name.size()) std::abort();
    (void)Q::isWaitingListHost(s);
    (void)Q::isWaitingListParticipant(s);
    (void)Q::isTeamMember(s);
    const int level = Q::getSoftPhoneLevel(s);
    if (level < 1 || level > 3) std::abort();
    (void)Q::getSoftPhoneRate(s);
    (void)Q::isSoftPhoneFreePlusEnabled(s);
    (void)Q::isMyAccountSubscription(s);
    (void)Q::hasPWYC(s);
    (void)Q::isSupportBadgeVisible(s);
    (void)Q::isAbleToChangeMeetingSettings();
    for (const auto& t : typed) {
        (void)Q::hasProtectedResource(s, t);
        // The plan's own meeting_url must be recognised when typed, and that includes an empty
        // typed text against an empty meeting_url.
        if (t == s->meeting_url && !Q::isSubscriptionMeetingIdOrOneNumber(s, t)) std::abort();
        (void)Q::isSubscriptionMeetingIdOrOneNumber(s, t);
        (void)Q::valueFromString<int>(t, 0);
    }

    const web::Rate bundle = SubscriptionRates::currentBundle(s);
    // An empty product stands for having no current bundle; otherwise the rate must be a bundle.
    if (!bundle.product.empty() && bundle.product != "bundle") std::abort();
    (void)SubscriptionRates::isSomeRatesEnabled(s, typed);
    (void)SubscriptionRates::isPaymentFound(s);
    const LowARPUInfo low = SubscriptionRates::getLowARPUInfo(s);
    if (low.lowARPUState < 0 || low.lowARPUState > 3) std::abort();
    // A day count belongs to the ExpireXDays state alone, so the other states must report 0.
    if (low.lowARPUState != static_cast<int32_t>(LowARPUState::ExpireXDays) && low.days != 0) std::abort();
}

}  // namespace

// The fuzz target is its own composition root: the accessor answers its account; there is no meeting.
namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return g_account; }
}  // namespace Controllers

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = parts(data, size);
    // Parts 3 to 7, so typed holds five entries and typed[0] and typed[1] exist for any input.
    const std::vector<std::string> typed(p.begin() + 3, p.end());

    auto plan = read<web::Subscription>(p[0], "subscription");
    auto rates = read<web::Rates>(p[1], nullptr);
    auto references = read<web::AdhocReferenceList>(p[2], nullptr);
    // A refused plan is replaced by a default one, because queries() dereferences it. Rates and
    // references may stay null.
    if (!plan) plan = std::make_shared<web::Subscription>();
    // Both fields share one record, or are both null when the rates body was refused.
    plan->enabled_rates = rates;
    plan->available_rates = rates;
    // The first typed ID doubles as the country code, so one input can drive both.
    plan->local_country_code = typed[0];
    g_account->personalNumber.active = size % 2 == 0;
    // The input size picks the account's state: size 6 gives an active personal number and no
    // subscription, size 7 an inactive number and the plan. Queries thus also run with a plan in
    // hand while the account has none.
    g_account->subscription = size % 3 == 0 ? nullptr : plan;

    queries(plan, typed);
    (void)SubscriptionRates::getLowARPUInfo(nullptr);
    (void)SubscriptionRates::isSomeRatesEnabled(nullptr, typed);

    for (const auto& brand : {std::string(Controllers::Adhoc::kBrandTag), typed[1]}) {
        (void)Controllers::Adhoc::isAvailableForBrand(brand, size % 5 != 0, plan);
    }
    // Zero, an ordinary time, a negative one and the largest value, to reach the edges of the
    // expiry arithmetic.
    for (const int64_t now : {int64_t{0}, int64_t{1700000000}, int64_t{-1}, INT64_MAX}) {
        const bool expired = Controllers::Adhoc::isExpired(references.get(), now);
        // With no references, or an empty list, the answer must be expired at each of these times.
        // A filled list may give either answer.
        if ((!references || references->ad_hoc_references.empty()) && !expired) std::abort();
    }
    if (references) {
        for (const auto& t : typed) {
            bool listed = false;
            // A plain scan for an exact match gives the expected answer that containsMeetingId has
            // to agree with.
            for (const auto& r : references->ad_hoc_references) listed = listed || r.meeting_url == t;
            if (Controllers::Adhoc::containsMeetingId(*references, t) != listed) std::abort();
        }
    }
    // The account is global and outlives this call, so the plan is let go here and cannot carry
    // over into the next input.
    g_account->subscription.reset();
    return 0;
}
