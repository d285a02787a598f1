#include "cvn_webservices/rz/web/CVN/ServicesStrategyImpl.h"

#include <gtest/gtest.h>

namespace {

using namespace rz::web;

// The operations are the adapters' own; this one refuses them all.
class Refusing final : public CVN::ServicesStrategyImpl {
public:
    using ServicesStrategyImpl::ServicesStrategyImpl;
#define REFUSE(op, P) \
    bool op(const P&, HandlerSet) override { return false; }
    REFUSE(upgrade, AccessTokenUpgradeParameters)
    REFUSE(authorize, AuthorizationParameters)
    REFUSE(signup, CreateSubscriptionParameters)
    REFUSE(updateSubscription, UpdateSubscriptionParameters)
    REFUSE(getSubscription, SubscriptionParameters)
    REFUSE(getConference, ConferenceParameters)
    bool getCountryCode(HandlerSet) override { return false; }
    REFUSE(getEquipment, EquipmentParameters)
    REFUSE(getSharedConfig, SharedConfigParameters)
    REFUSE(getRecording, RecordingParameters)
    REFUSE(getShortUrl, ShortUrlParameters)
    REFUSE(getWall, WallParameters)
    REFUSE(getCustomerService, CustomerServiceParameters)
    REFUSE(getUser, UserParameters)
    REFUSE(getInvitationText, InvitationParameters)
    REFUSE(getSubscriptionsAvatar, SubscriptionsAvatarParameters)
    REFUSE(getBroadcastResources, BroadcastParameters)
    REFUSE(sendUserVote, VotingParameters)
    REFUSE(bindPhoneNumber, PhoneNumberBindingParameters)
    REFUSE(sendInvitation, SendInvitationParameters)
    REFUSE(getTimeZones, TimeZoneParameters)
    REFUSE(sendCredentials, SendCredentialsParameters)
    REFUSE(searchPhoneNumber, SearchPhoneNumberParameters)
    REFUSE(updateWall, UpdateWallParameters)
    REFUSE(checkMeetingPassword, VerifyMeetingPassword)
    REFUSE(lookupPhoneNumber, LookupPhoneNumberParameters)
    REFUSE(getSoftphoneCountries, CountriesParameters)
    REFUSE(getContacts, ContactsParameters)
    REFUSE(getContactsVersion, ContactsParameters)
    REFUSE(getBlockedContacts, ContactsParameters)
    REFUSE(blockContact, BlockContactParameters)
    REFUSE(blockNumber, BlockNumberParameters)
    REFUSE(updateContactPhoneNumber, ContactPhoneNumberParameters)
    REFUSE(getAvailableRates, RatesParameters)
    REFUSE(getEnabledRates, RatesParameters)
    REFUSE(getAdHocSubscription, GetAdHocSubscriptionParameters)
    REFUSE(getAdHocReferences, GetAdHocRefParameters)
    REFUSE(generateAdHocReferences, GenerateAdHocRefParameters)
    REFUSE(sendValidationEmail, ValidationEmailParameters)
    REFUSE(uploadFile, FileResourceUploadParameters)
    REFUSE(filesList, FileResourceListParameters)
    REFUSE(deleteFile, FileResourceDeleteParameters)
    REFUSE(getFile, FileResourceGetParameters)
    REFUSE(updateFile, FileResourceUpdateParameters)
    REFUSE(createPoll, PollParameters)
#undef REFUSE
};

TEST(ServicesStrategyImplTest, OwnsItsGenerationCacheAndCorrection) {
    Refusing v4(Utils::Version(4, 0, 0));
    Refusing v3(Utils::Version(3, 0, 0));
    EXPECT_EQ(v4.version(), Utils::Version(4, 0, 0));
    EXPECT_EQ(v3.version(), Utils::Version(3, 0, 0));
    EXPECT_EQ(&v4.getCache(), &v4.getCache());
    EXPECT_NE(&v4.getCache(), &v3.getCache());
    EXPECT_EQ(v4.getCache().get(kAccessTokenKey), "");
    EXPECT_EQ(v4.getTimeFactory().get(), 0);
    v4.getTimeFactory().set(-42);
    EXPECT_EQ(v4.getTimeFactory().get(), -42);
    EXPECT_EQ(v3.getTimeFactory().get(), 0);
}

TEST(ServicesStrategyImplTest, ConfigurationCopyIsIndependent) {
    Configuration source{1, "https://service.example/", "0123456789abcdef", "fake-secret"};
    const Configuration copy = source;
    source.baseUrl = "https://other.example/";
    source.clientSecret.clear();
    EXPECT_EQ(copy.baseUrl, "https://service.example/");
    EXPECT_EQ(copy.clientSecret, "fake-secret");
    EXPECT_EQ(copy.apiVersion, 1);
}

}  // namespace
