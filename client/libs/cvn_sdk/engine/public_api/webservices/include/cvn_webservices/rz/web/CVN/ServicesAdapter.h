#pragma once

#include "cvn_webservices/rz/web/CVN/ServicesStrategyImpl.h"

#include <boost/asio/ts/netfwd.hpp>

namespace rz::web::CVN {

// The service operations over one generation of the REST client (APIv3Wrapper for version 3, APIv4Wrapper for
// version 4). Guarded operations work on a copy of the caller's record that the token cache completes, and write
// the copy's token pair back when they return. The two generations are instantiated in ServicesAdapter.cpp.
template <class Client, int Major>
class ServicesAdapter : public ServicesStrategyImpl {
public:
    ServicesAdapter(const Configuration& configuration, boost::asio::io_context& io);
    ~ServicesAdapter() override;

    bool upgrade(const AccessTokenUpgradeParameters& params, HandlerSet handlers) override;
    bool authorize(const AuthorizationParameters& params, HandlerSet handlers) override;
    bool signup(const CreateSubscriptionParameters& params, HandlerSet handlers) override;
    bool updateSubscription(const UpdateSubscriptionParameters& params, HandlerSet handlers) override;
    bool getSubscription(const SubscriptionParameters& params, HandlerSet handlers) override;
    bool getConference(const ConferenceParameters& params, HandlerSet handlers) override;
    bool getCountryCode(HandlerSet handlers) override;
    bool getEquipment(const EquipmentParameters& params, HandlerSet handlers) override;
    bool getSharedConfig(const SharedConfigParameters& params, HandlerSet handlers) override;
    bool getRecording(const RecordingParameters& params, HandlerSet handlers) override;
    bool getShortUrl(const ShortUrlParameters& params, HandlerSet handlers) override;
    bool getWall(const WallParameters& params, HandlerSet handlers) override;
    bool getCustomerService(const CustomerServiceParameters& params, HandlerSet handlers) override;
    bool getUser(const UserParameters& params, HandlerSet handlers) override;
    bool getInvitationText(const InvitationParameters& params, HandlerSet handlers) override;
    bool getSubscriptionsAvatar(const SubscriptionsAvatarParameters& params, HandlerSet handlers) override;
    bool getBroadcastResources(const BroadcastParameters& params, HandlerSet handlers) override;
    bool sendUserVote(const VotingParameters& params, HandlerSet handlers) override;
    bool bindPhoneNumber(const PhoneNumberBindingParameters& params, HandlerSet handlers) override;
    bool sendInvitation(const SendInvitationParameters& params, HandlerSet handlers) override;
    bool getTimeZones(const TimeZoneParameters& params, HandlerSet handlers) override;
    bool sendCredentials(const SendCredentialsParameters& params, HandlerSet handlers) override;
    bool searchPhoneNumber(const SearchPhoneNumberParameters& params, HandlerSet handlers) override;
    bool updateWall(const UpdateWallParameters& params, HandlerSet handlers) override;
    bool checkMeetingPassword(const VerifyMeetingPassword& params, HandlerSet handlers) override;
    bool lookupPhoneNumber(const LookupPhoneNumberParameters& params, HandlerSet handlers) override;
    bool getSoftphoneCountries(const CountriesParameters& params, HandlerSet handlers) override;
    bool getContacts(const ContactsParameters& params, HandlerSet handlers) override;
    bool getContactsVersion(const ContactsParameters& params, HandlerSet handlers) override;
    bool getBlockedContacts(const ContactsParameters& params, HandlerSet handlers) override;
    bool blockContact(const BlockContactParameters& params, HandlerSet handlers) override;
    bool blockNumber(const BlockNumberParameters& params, HandlerSet handlers) override;
    bool updateContactPhoneNumber(const ContactPhoneNumberParameters& params, HandlerSet handlers) override;
    bool getAvailableRates(const RatesParameters& params, HandlerSet handlers) override;
    bool getEnabledRates(const RatesParameters& params, HandlerSet handlers) override;
    bool getAdHocSubscription(const GetAdHocSubscriptionParameters& params, HandlerSet handlers) override;
    bool getAdHocReferences(const GetAdHocRefParameters& params, HandlerSet handlers) override;
    bool generateAdHocReferences(const GenerateAdHocRefParameters& params, HandlerSet handlers) override;
    bool sendValidationEmail(const ValidationEmailParameters& params, HandlerSet handlers) override;
    bool uploadFile(const FileResourceUploadParameters& params, HandlerSet handlers) override;
    bool filesList(const FileResourceListParameters& params, HandlerSet handlers) override;
    bool deleteFile(const FileResourceDeleteParameters& params, HandlerSet handlers) override;
    bool getFile(const FileResourceGetParameters& params, HandlerSet handlers) override;
    bool updateFile(const FileResourceUpdateParameters& params, HandlerSet handlers) override;
    bool createPoll(const PollParameters& params, HandlerSet handlers) override;

private:
    Client client;
};

}  // namespace rz::web::CVN
