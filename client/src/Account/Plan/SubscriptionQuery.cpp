/*
 * Turns a plan record into the answers the meeting screens need: which number to dial, which codes
 * to show and which features are on. Most functions read just the record passed in; a few also
 * consult the current account, the ad hoc controller or the installed security code source.
 * getMeetingAccessInfo builds on getDisplayDialInNumber, which picks from the number lists through
 * findNumber and ends at fallbackNumber. Apart from that source and the constant fallback number,
 * nothing is kept between calls.
 */
#include "Account/Plan/SubscriptionQuery.h"

#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Utils/Text/Util.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <tuple>

namespace SubscriptionQuery {

namespace {

using Sub = std::shared_ptr<web::Subscription>;

bool holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::shared_ptr<web::Subscription> accountSubscription() {
    const auto account = Controllers::getAccount();
    return account ? account->getSubscription() : nullptr;
}

// The number lies in the user's country: for a host by the plan's country id, for others by where they are.
bool isLocal(const web::Number& number, const web::Subscription& subscription, bool isHost) {
    // An empty or non-numeric plan country reads as 0, so such a host matches just the numbers
    // whose country_id is 0.
    if (isHost) return number.country_id == valueFromString<int>(subscription.country_id, 0);
    return number.country_code == subscription.local_country_code;
}

// Goes by country_id alone, so a number with country_code "ca" and country_id 1 passes as well.
bool isUS(const web::Number& number) { return number.country_id == 1; }

boost::optional<web::Number> firstLocal(const std::vector<web::Number>& numbers, const web::Subscription& subscription,
                                        bool isHost) {
    return findNumber(numbers, [&](const web::Number& n) { return isLocal(n, subscription, isHost); });
}

boost::optional<web::Number> firstUS(const std::vector<web::Number>& numbers) { return findNumber(numbers, isUS); }

std::function<std::optional<std::string>()>& conferenceSecurityCode() {
    // Built on first use, so the source can be installed from any start-up code regardless of
    // initialization order. It starts out empty and must be tested before it is called.
    static std::function<std::optional<std::string>()> source;
    return source;
}

web::Number makeFallback() {
    web::Number number;
    number.country_id = 1;
    number.country_code = "us";
    number.country_name = "United States";
    number.in_country_format = "(N/A)";
    return number;
}

}  // namespace

template <>
int valueFromString<int>(const std::string& text, int fallback) {
    if (text.empty()) return fallback;
    size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // A lone sign has no digits: for "+" both i and the size are 1.
    if (i == text.size()) return fallback;
    // strtoll by itself would skip leading blanks and stop at the first odd character, so " 1" and
    // "1a" would pass without this loop.
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return fallback;
    }
    // Digits only from here on; strtoll saturates on overflow, which the range test then rejects.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return fallback;
    return static_cast<int>(value);
}

const web::Number& fallbackNumber() {
    static const web::Number number = makeFallback();
    return number;
}

boost::optional<web::Number> findNumber(const std::vector<web::Number>& numbers,
                                        const boost::function<bool(const web::Number&)>& predicate) {
    for (const auto& number : numbers) {
        // The match is returned as a copy and stays valid when the list changes later.
        if (predicate(number)) return number;
    }
    return boost::none;
}

bool isHost(const Sub& s) { return !s->subscriber_pin.empty(); }

bool hasSoftPhoneProduct(const Sub& s) { return s && s->hasProduct("softphone"); }

bool hasScreenSharingProduct(const Sub& s) { return s->hasProduct("screen_sharing"); }

bool hasVideoProduct(const Sub& s) { return s->hasProduct("video"); }

bool hasChatProduct(const Sub& s) { return s->audio_attrs.chat == "text" || s->audio_attrs.chat == "on"; }

bool isSoftPhoneEnabled(const Sub& s) { return s->customizations.softphone_enabled == "on"; }

bool isSMSEnabled(const Sub& s) { return s->customizations.softphone_sms_enabled == "on"; }

bool hasProtectedResource(const Sub& s, const std::string& resource) {
    return holds(s->resource_password_scope, resource);
}

bool hasMeetingPassword(const Sub& s) { return hasProtectedResource(s, "meeting"); }

bool isSuspended(const Sub& s) { return s->status == "suspended"; }

bool hasUser(const Sub& s) { return s->managed && !s->user_id.empty(); }

bool isDialoutAllowed(bool isHost, const Sub& s) {
    const std::string& policy = s->audio_attrs.conference_dialout_policy;
    const bool allowed = policy == "all" || (isHost && policy == "host");
    // The location counts even under the policy "all": a host in "gb" is refused.
    return allowed && s->local_country_code == "us";
}

bool isEntryAndExitToneEnabled(const Sub& s) { return s->audio_attrs.entry_and_exit_tone == "on"; }

boost::optional<web::Number> getSubscriptionPersonalNumber(const Sub& s) {
    if (!hasSoftPhoneProduct(s)) return boost::none;
    // Origination numbers take precedence over screen sharing numbers; within a list the first
    // entry wins.
    if (!s->origination_numbers.empty()) return s->origination_numbers.front();
    if (!s->screen_sharing_numbers.empty()) return s->screen_sharing_numbers.front();
    return boost::none;
}

web::Number getDialInNumber(const Sub& s, bool isHost) {
    web::Number number;
    if (!s->toll_numbers.empty()) number = s->toll_numbers.front();
    // A participant's local number replaces the first toll number. With none local the first one
    // stays, and with an empty list the result is a default-constructed number.
    if (!isHost) {
        const std::string& where = s->local_country_code;
        if (auto local =
                findNumber(s->toll_numbers, [&where](const web::Number& n) { return n.country_code == where; }))
            number = *local;
    }
    return number;
}

boost::optional<web::Number> getDefaultTollNumber(const Sub& s) {
    if (s->toll_numbers.empty()) return boost::none;
    return s->toll_numbers.front();
}

web::Number getConferenceDialInNumber(const Sub& s, bool isHost) {
    web::Number number = getDialInNumber(s, isHost);
    const auto account = Controllers::getAccount();
    if (account && account->getPersonalNumberInfo().active) {
        // The personal number needs the softphone product and a filled list; without them the
        // dial-in number stays even while the account's personal number is active.
        if (auto personal = getSubscriptionPersonalNumber(s)) number = *personal;
    }
    return number;
}

std::string getFullName(const Sub& s) { return s->first_name + " " + s->last_name; }

bool isWaitingListHost(const Sub& s) {
    const std::string& lobby = s->audio_attrs.conference_lobby;
    return lobby == "wait" || lobby == "team";
}

bool isWaitingListParticipant(const Sub& s) {
    const std::string& lobby = s->audio_attrs.conference_lobby;
    if (lobby == "wait") return true;
    // Under "team" the lobby lets the account's own team through and holds everyone else,
    // including when either side has no user id.
    if (lobby == "team") return !isTeamMember(s);
    return false;
}

bool isTeamMember(const Sub& s) {
    const auto mine = accountSubscription();
    // Both ids must be filled, otherwise two plans without a user would count as one team.
    return mine && !mine->user_id.empty() && !s->user_id.empty() && mine->user_id == s->user_id;
}

int getSoftPhoneLevel(const Sub& s) {
    if (!hasSoftPhoneProduct(s)) return 1;
    const std::string& softphone = s->customizations.softphone;
    // The comparison pair as a whole is the condition: "international" gives 3, while "free+" or
    // an empty text gives 2.
    return softphone == "domestic" || softphone == "international" ? 3 : 2;
}

std::string getSoftPhoneRate(const Sub& s) { return hasSoftPhoneProduct(s) ? s->customizations.softphone : ""; }

bool isSoftPhoneFreePlusEnabled(const Sub& s) { return getSoftPhoneRate(s) == "free+"; }

bool isMyAccountSubscription(const Sub& s) {
    std::shared_ptr<web::Subscription> reference;
    if (const auto adhoc = Controllers::getAdhoc()) reference = adhoc->getSubscription();
    // The account's plan steps in just while no ad hoc plan is loaded. Once there is one, it
    // replaces the account's plan in the comparison rather than joining it.
    if (!reference) reference = accountSubscription();
    return reference && reference->id == s->id;
}

bool hasPWYC(const Sub& s) { return s && s->hasProduct("pay_what_you_can"); }

bool isSupportBadgeVisible(const Sub& s) { return hasPWYC(s) && s->customizations.suppress_heart_badge != "on"; }

// Collects a local candidate for each kind of number first, then lets the plan's preference choose
// among them.
std::pair<NumberType, web::Number> getDisplayDialInNumber(const Sub& s, bool isHost) {
    auto one = firstLocal(s->one_numbers, *s, isHost);
    const auto toll = firstLocal(s->toll_numbers, *s, isHost);
    auto tollFree = firstLocal(s->toll_free_numbers, *s, isHost);
    const auto usToll = firstUS(s->toll_numbers);
    // The US toll number stands in for a missing local one in every country, unlike the other two
    // kinds.
    const auto tollOrUS = toll ? toll : usToll;

    const bool canada = isHost ? s->country_code == "ca" : s->local_country_code == "ca";
    if (canada) {
        // Users in Canada may also get US one numbers and toll-free numbers, but a local match
        // found above is kept.
        if (!one) one = firstUS(s->one_numbers);
        if (!tollFree) tollFree = firstUS(s->toll_free_numbers);
    }

    const std::string& preferred = s->default_number;
    // Without a preference the order is one number, toll-free, toll. Any other text, such as
    // "toll" or "premium", leads straight to the toll number.
    if (preferred.empty()) {
        if (one) return {OneNumber, *one};
        if (tollFree) return {TollFree, *tollFree};
    } else if (preferred == "one_number" && one) {
        return {OneNumber, *one};
    } else if (preferred == "toll_free" && tollFree) {
        return {TollFree, *tollFree};
    }
    // A missing preferred kind falls back to the toll number, never to the other preferred kind.
    if (tollOrUS) return {Toll, *tollOrUS};
    return {Toll, fallbackNumber()};
}

MeetingAccessInfo getMeetingAccessInfo(const Sub& s, bool isHost) {
    MeetingAccessInfo info;
    std::tie(info.number_type, info.dial_in_number_obj) = getDisplayDialInNumber(s, isHost);
    const web::Number& number = info.dial_in_number_obj;
    // The fallback number has country_id 1, code "us" and no international format, so a user in
    // that country reads "(N/A)" and others get an empty text.
    info.dial_in_number = isLocal(number, *s, isHost) ? number.in_country_format : number.international_format;
    info.online_meeting_id = s->meeting_url;
    info.access_code = Util::formatAccessCode(s->access_code);
    // An unprotected meeting leaves the security code empty. A host reads the plan's own password;
    // a participant depends on the installed source.
    if (hasMeetingPassword(s)) {
        if (isHost) {
            info.security_code = s->resource_password;
        } else {
            const auto& source = conferenceSecurityCode();
            // A source that is not installed and one that returns nothing end the same way: an
            // empty code and a warning.
            const std::optional<std::string> code = source ? source() : std::nullopt;
            if (code)
                info.security_code = *code;
            else
                LOGS(Log::WRN, "Failed to obtain security code.");
        }
    }
    return info;
}

bool isSubscriptionMeetingIdOrOneNumber(const Sub& s, const std::string& typed) {
    if (!s) return false;
    if (typed == s->meeting_url) return true;
    const std::string digits = Util::checkPhoneNumber(typed);
    // Stopping here matters, because empty digits would equal the dial_in_number of a one number
    // that has none.
    if (digits.empty()) return false;
    // The international form is compared with the flag set on both sides, so "+44 (800) 555-1234"
    // does not match "+1 800-555-1234".
    const std::string full = Util::normalizePhoneNumber(typed, true);
    return std::any_of(s->one_numbers.begin(), s->one_numbers.end(), [&](const web::Number& n) {
        return n.dial_in_number == digits || Util::normalizePhoneNumber(n.in_country_format, false) == digits ||
               Util::normalizePhoneNumber(n.international_format, true) == full;
    });
}

void setConferenceSecurityCode(std::function<std::optional<std::string>()> source) {
    // Replaces the previous source; passing an empty function removes it.
    conferenceSecurityCode() = std::move(source);
}

const std::function<std::optional<std::string>()>& getConferenceSecurityCode() { return conferenceSecurityCode(); }

bool isAbleToChangeMeetingSettings() {
    const auto mine = accountSubscription();
    // The lock counts just for a managed plan; a missing or unmanaged one allows the change
    // whatever the setting says.
    return !mine || !mine->managed || mine->managed_settings.audio_settings.change;
}

}  // namespace SubscriptionQuery
