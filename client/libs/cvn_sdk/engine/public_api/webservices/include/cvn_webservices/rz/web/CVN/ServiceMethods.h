#pragma once

#include "cvn_webservices/rz/web/Entities.h"
#include "cvn_webservices/rz/web/Entity.h"
#include "cvn_webservices/rz/web/Parameters.h"

namespace rz::web {

using HandlerSet = Entity<string_entity>::HandlerSet;

// The operation that only the service's own clients use.
class PrivateServiceMethods {
public:
    virtual ~PrivateServiceMethods();
    virtual bool createPoll(const PollParameters& params, HandlerSet handlers) = 0;
};

}  // namespace rz::web

namespace rz::web::CVN {

// The service operations. Each returns true when it started the call and registered the handler set, whose
// `result` then runs once, later, on the io context of the call; false when nothing was started, and then no
// callback of the handler set ever runs.
class ServiceMethods {
public:
    virtual ~ServiceMethods();
    virtual bool upgrade(const AccessTokenUpgradeParameters& params, HandlerSet handlers) = 0;
    virtual bool authorize(const AuthorizationParameters& params, HandlerSet handlers) = 0;
    virtual bool signup(const CreateSubscriptionParameters& params, HandlerSet handlers) = 0;
    virtual bool updateSubscription(const UpdateSubscriptionParameters& params, HandlerSet handlers) = 0;
    virtual bool getSubscription(const SubscriptionParameters& params, HandlerSet handlers) = 0;
    virtual bool getConference(const ConferenceParameters& params, HandlerSet handlers) = 0;
    virtual bool getCountryCode(HandlerSet handlers) = 0;
    virtual bool getEquipment(const EquipmentParameters& params, HandlerSet handlers) = 0;
    virtual bool getSharedConfig(const SharedConfigParameters& params, HandlerSet handlers) = 0;
    virtual bool getRecording(const RecordingParameters& params, HandlerSet handlers) = 0;
    virtual bool getShortUrl(const ShortUrlParameters& params, HandlerSet handlers) = 0;
    virtual bool getWall(const WallParameters& params, HandlerSet handlers) = 0;
    virtual bool getCustomerService(const CustomerServiceParameters& params, HandlerSet handlers) = 0;
    virtual bool getUser(const UserParameters& params, HandlerSet handlers) = 0;
    virtual bool getInvitationText(const InvitationParameters& params, HandlerSet handlers) = 0;
    virtual bool getSubscriptionsAvatar(const SubscriptionsAvatarParameters& params, HandlerSet handlers) = 0;
    virtual bool getBroadcastResources(const BroadcastParameters& params, HandlerSet handlers) = 0;
    virtual bool sendUserVote(const VotingParameters& params, HandlerSet handlers) = 0;
    virtual bool bindPhoneNumber(const PhoneNumberBindingParameters& params, HandlerSet handlers) = 0;
    virtual bool sendInvitation(const SendInvitationParameters& params, HandlerSet handlers) = 0;
    virtual bool getTimeZones(const TimeZoneParameters& params, HandlerSet handlers) = 0;
    virtual bool sendCredentials(const SendCredentialsParameters& params, HandlerSet handlers) = 0;
    virtual bool searchPhoneNumber(const SearchPhoneNumberParameters& params, HandlerSet handlers) = 0;
    virtual bool updateWall(const UpdateWallParameters& params, HandlerSet handlers) = 0;
    virtual bool checkMeetingPassword(const VerifyMeetingPassword& params, HandlerSet handlers) = 0;
    virtual bool lookupPhoneNumber(const LookupPhoneNumberParameters& params, HandlerSet handlers) = 0;
    virtual bool getSoftphoneCountries(const CountriesParameters& params, HandlerSet handlers) = 0;
    virtual bool getContacts(const ContactsParameters& params, HandlerSet handlers) = 0;
    virtual bool getContactsVersion(const ContactsParameters& params, HandlerSet handlers) = 0;
    virtual bool getBlockedContacts(const ContactsParameters& params, HandlerSet handlers) = 0;
    virtual bool blockContact(const BlockContactParameters& params, HandlerSet handlers) = 0;
    virtual bool blockNumber(const BlockNumberParameters& params, HandlerSet handlers) = 0;
    virtual bool updateContactPhoneNumber(const ContactPhoneNumberParameters& params, HandlerSet handlers) = 0;
    virtual bool getAvailableRates(const RatesParameters& params, HandlerSet handlers) = 0;
    virtual bool getEnabledRates(const RatesParameters& params, HandlerSet handlers) = 0;
    virtual bool getAdHocSubscription(const GetAdHocSubscriptionParameters& params, HandlerSet handlers) = 0;
    virtual bool getAdHocReferences(const GetAdHocRefParameters& params, HandlerSet handlers) = 0;
    virtual bool generateAdHocReferences(const GenerateAdHocRefParameters& params, HandlerSet handlers) = 0;
    virtual bool sendValidationEmail(const ValidationEmailParameters& params, HandlerSet handlers) = 0;
    virtual bool uploadFile(const FileResourceUploadParameters& params, HandlerSet handlers) = 0;
    virtual bool filesList(const FileResourceListParameters& params, HandlerSet handlers) = 0;
    virtual bool deleteFile(const FileResourceDeleteParameters& params, HandlerSet handlers) = 0;
    virtual bool getFile(const FileResourceGetParameters& params, HandlerSet handlers) = 0;
    virtual bool updateFile(const FileResourceUpdateParameters& params, HandlerSet handlers) = 0;
};

}  // namespace rz::web::CVN
