/*
 * Lets application code run against the web-services interface with no operation ever starting.
 * Each operation returns false at once and drops its parameters and handlers, so a caller sees the
 * refusal in the return value and never through a callback. Setup calls go to the test's CallLog,
 * and the cache is a real object that the test and the application share.
 */
#pragma once

#include "cvn_testing/app/CallLog.h"

#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

namespace cvn::testing {

// A recording web-services front object for the application's tests: it records init (generation and base URL,
// never the credentials) and the proxy address, and refuses every service operation.
class FakeServices final : public rz::web::CVN::ServicesAPI {
public:
    // The log is kept by reference and must outlive this object.
    explicit FakeServices(CallLog& log) : m_log(log) {}

    bool init(const rz::web::Configuration& configuration) override;
    void release() override;
    void setProxyAddress(const std::string& address) override;
    // Hands out the public member itself, so entries a test puts in cache are what the application
    // finds, and the application's changes are visible to the test.
    rz::web::Cache& getCache() override { return cache; }

// Expands to one refusing override: CVN_REFUSE(getUser, UserParameters) becomes getUser(const
// rz::web::UserParameters&, rz::web::HandlerSet) returning false. The override keyword makes a
// name or parameter type that doesn't match the interface a compile error. getCountryCode takes
// only handlers, so it doesn't fit the macro and is written out.
#define CVN_REFUSE(name, Params) \
    bool name(const rz::web::Params&, rz::web::HandlerSet) override { return false; }
    // Name and parameter type are given separately because neither follows from the other:
    // getContacts, getContactsVersion and getBlockedContacts all take ContactsParameters.
    CVN_REFUSE(upgrade, AccessTokenUpgradeParameters)
    CVN_REFUSE(authorize, AuthorizationParameters)
    CVN_REFUSE(signup, CreateSubscriptionParameters)
    CVN_REFUSE(updateSubscription, UpdateSubscriptionParameters)
    CVN_REFUSE(getSubscription, SubscriptionParameters)
    CVN_REFUSE(getConference, ConferenceParameters)
    CVN_REFUSE(getEquipment, EquipmentParameters)
    CVN_REFUSE(getSharedConfig, SharedConfigParameters)
    CVN_REFUSE(getRecording, RecordingParameters)
    CVN_REFUSE(getShortUrl, ShortUrlParameters)
    CVN_REFUSE(getWall, WallParameters)
    CVN_REFUSE(getCustomerService, CustomerServiceParameters)
    CVN_REFUSE(getUser, UserParameters)
    CVN_REFUSE(getInvitationText, InvitationParameters)
    CVN_REFUSE(getSubscriptionsAvatar, SubscriptionsAvatarParameters)
    CVN_REFUSE(getBroadcastResources, BroadcastParameters)
    CVN_REFUSE(sendUserVote, VotingParameters)
    CVN_REFUSE(bindPhoneNumber, PhoneNumberBindingParameters)
    CVN_REFUSE(sendInvitation, SendInvitationParameters)
    CVN_REFUSE(getTimeZones, TimeZoneParameters)
    CVN_REFUSE(sendCredentials, SendCredentialsParameters)
    CVN_REFUSE(searchPhoneNumber, SearchPhoneNumberParameters)
    CVN_REFUSE(updateWall, UpdateWallParameters)
    CVN_REFUSE(checkMeetingPassword, VerifyMeetingPassword)
    CVN_REFUSE(lookupPhoneNumber, LookupPhoneNumberParameters)
    CVN_REFUSE(getSoftphoneCountries, CountriesParameters)
    CVN_REFUSE(getContacts, ContactsParameters)
    CVN_REFUSE(getContactsVersion, ContactsParameters)
    CVN_REFUSE(getBlockedContacts, ContactsParameters)
    CVN_REFUSE(blockContact, BlockContactParameters)
    CVN_REFUSE(blockNumber, BlockNumberParameters)
    CVN_REFUSE(updateContactPhoneNumber, ContactPhoneNumberParameters)
    CVN_REFUSE(getAvailableRates, RatesParameters)
    CVN_REFUSE(getEnabledRates, RatesParameters)
    CVN_REFUSE(getAdHocSubscription, GetAdHocSubscriptionParameters)
    CVN_REFUSE(getAdHocReferences, GetAdHocRefParameters)
    CVN_REFUSE(generateAdHocReferences, GenerateAdHocRefParameters)
    CVN_REFUSE(sendValidationEmail, ValidationEmailParameters)
    CVN_REFUSE(uploadFile, FileResourceUploadParameters)
    CVN_REFUSE(filesList, FileResourceListParameters)
    CVN_REFUSE(deleteFile, FileResourceDeleteParameters)
    CVN_REFUSE(getFile, FileResourceGetParameters)
    CVN_REFUSE(updateFile, FileResourceUpdateParameters)
    CVN_REFUSE(createPoll, PollParameters)
#undef CVN_REFUSE
    bool getCountryCode(rz::web::HandlerSet) override { return false; }

    // Refused operations leave this untouched, so they neither fill nor clear it.
    rz::web::Cache cache;

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
