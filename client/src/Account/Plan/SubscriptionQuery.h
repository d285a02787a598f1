#pragma once

#include "WebAPI/Data/WebData.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The kind of a dial-in number.
enum NumberType : int32_t { Toll = 0, OneNumber = 1, Premium = 2, TollFree = 3 };

// How others reach a meeting: what the invitation and the lobby pages show.
struct MeetingAccessInfo {
    NumberType number_type = Toll;
    web::Number dial_in_number_obj;
    std::string online_meeting_id;
    std::string dial_in_number;
    std::string access_code;
    std::string security_code;
};

// The one place where rules about the plan record are decided. Every text comparison is exact and case-sensitive.
// Unless a query says otherwise it needs a present subscription. Stateless; main thread only (some queries read
// the signed-in account, the ad hoc controller or the meeting in progress).
namespace SubscriptionQuery {

bool isHost(const std::shared_ptr<web::Subscription>& subscription);
// False for an absent subscription.
bool hasSoftPhoneProduct(const std::shared_ptr<web::Subscription>& subscription);
bool hasScreenSharingProduct(const std::shared_ptr<web::Subscription>& subscription);
bool hasVideoProduct(const std::shared_ptr<web::Subscription>& subscription);
bool hasChatProduct(const std::shared_ptr<web::Subscription>& subscription);
bool isSoftPhoneEnabled(const std::shared_ptr<web::Subscription>& subscription);
bool isSMSEnabled(const std::shared_ptr<web::Subscription>& subscription);
bool hasProtectedResource(const std::shared_ptr<web::Subscription>& subscription, const std::string& resource);
bool hasMeetingPassword(const std::shared_ptr<web::Subscription>& subscription);
bool isSuspended(const std::shared_ptr<web::Subscription>& subscription);
bool hasUser(const std::shared_ptr<web::Subscription>& subscription);
bool isDialoutAllowed(bool isHost, const std::shared_ptr<web::Subscription>& subscription);
bool isEntryAndExitToneEnabled(const std::shared_ptr<web::Subscription>& subscription);
// Empty for an absent subscription or one without the softphone product.
boost::optional<web::Number> getSubscriptionPersonalNumber(const std::shared_ptr<web::Subscription>& subscription);
web::Number getDialInNumber(const std::shared_ptr<web::Subscription>& subscription, bool isHost);
boost::optional<web::Number> getDefaultTollNumber(const std::shared_ptr<web::Subscription>& subscription);
// The dial-in number, or the account's active personal number.
web::Number getConferenceDialInNumber(const std::shared_ptr<web::Subscription>& subscription, bool isHost);
std::string getFullName(const std::shared_ptr<web::Subscription>& subscription);
bool isWaitingListHost(const std::shared_ptr<web::Subscription>& subscription);
bool isWaitingListParticipant(const std::shared_ptr<web::Subscription>& subscription);
bool isTeamMember(const std::shared_ptr<web::Subscription>& subscription);
// 1 without the softphone product, 3 for a domestic or international softphone, else 2.
int getSoftPhoneLevel(const std::shared_ptr<web::Subscription>& subscription);
// Empty for an absent subscription or one without the softphone product.
std::string getSoftPhoneRate(const std::shared_ptr<web::Subscription>& subscription);
bool isSoftPhoneFreePlusEnabled(const std::shared_ptr<web::Subscription>& subscription);
bool isMyAccountSubscription(const std::shared_ptr<web::Subscription>& subscription);
// False for an absent subscription.
bool hasPWYC(const std::shared_ptr<web::Subscription>& subscription);
// False for an absent subscription.
bool isSupportBadgeVisible(const std::shared_ptr<web::Subscription>& subscription);
std::pair<NumberType, web::Number> getDisplayDialInNumber(const std::shared_ptr<web::Subscription>& subscription,
                                                          bool isHost);
MeetingAccessInfo getMeetingAccessInfo(const std::shared_ptr<web::Subscription>& subscription, bool isHost);
// The typed text names this subscription's meeting, by its meeting ID or one of its one numbers. False for an
// absent subscription.
bool isSubscriptionMeetingIdOrOneNumber(const std::shared_ptr<web::Subscription>& subscription,
                                        const std::string& typed);
// Reads the signed-in account's subscription.
bool isAbleToChangeMeetingSettings();

// Where a participant's security code comes from: the conference in progress, or nothing while there is none.
// Installed by the composition root; without it there is never a conference.
void setConferenceSecurityCode(std::function<std::optional<std::string>()> source);
const std::function<std::optional<std::string>()>& getConferenceSecurityCode();

// The number shown when the plan has none: a US number reading "(N/A)".
const web::Number& fallbackNumber();

// The first number that satisfies the predicate.
boost::optional<web::Number> findNumber(const std::vector<web::Number>& numbers,
                                        const boost::function<bool(const web::Number&)>& predicate);

// The whole text as a signed 32-bit decimal number with an optional sign; the fallback otherwise.
template <class T>
T valueFromString(const std::string& text, T fallback);
template <>
int valueFromString<int>(const std::string& text, int fallback);

}  // namespace SubscriptionQuery
