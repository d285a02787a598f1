#include "cvn_webservices/rz/web/CVN/Servicesv3Adapter.h"

#include "cvn_webservices/rz/web/CacheGuard.h"

#include "cvn_common/Log/Logger.h"

#include <stdexcept>
#include <utility>

namespace rz::web::CVN {

namespace {

bool given(const std::string& text) { return !text.empty(); }

// The operations this generation does not offer end in the client's error; it stops here, so that no caller's
// thread (the io thread of a renewal among them) sees it. The guard writes its pair back on the way out.
template <class Call>
bool notOffered(const char* operation, Call&& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "[api][cvn] %s: %s", operation, e.what());
        return false;
    }
}

}  // namespace

Servicesv3Adapter::Servicesv3Adapter(const Configuration& configuration, boost::asio::io_context& io)
    : ServicesStrategyImpl(Utils::Version(3, 0, 0)), client(configuration, io, getTimeFactory()) {}

Servicesv3Adapter::~Servicesv3Adapter() = default;

bool Servicesv3Adapter::upgrade(const AccessTokenUpgradeParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::authorize(const AuthorizationParameters& params, HandlerSet handlers) {
    if (given(params.username) && given(params.password))
        return client.getSubscriptionByEmailPassword(params.username, params.password, std::move(handlers));
    if (given(params.refresh_token)) return client.refreshAccessToken(params.refresh_token, std::move(handlers));
    return client.getAccessToken(params.code, params.redirect_uri, std::move(handlers));
}

bool Servicesv3Adapter::signup(const CreateSubscriptionParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::updateSubscription(const UpdateSubscriptionParameters& params, HandlerSet handlers) {
    CacheGuard<UpdateSubscriptionParameters> guard(getCache(), params);
    const UpdateSubscriptionParameters& p = guard.params;
    return client.updateSubscription(p.access_token, p.subscription_id, p.body, std::move(handlers));
}

bool Servicesv3Adapter::getSubscription(const SubscriptionParameters& params, HandlerSet handlers) {
    CacheGuard<SubscriptionParameters> guard(getCache(), params);
    const SubscriptionParameters& p = guard.params;
    if (given(p.subscription_id))
        return client.getSubscriptionBySubscriptionId(p.subscription_id, p.access_token, std::move(handlers));
    if (given(p.email) && given(p.password))
        return client.getSubscriptionByEmailPassword(p.email, p.password, std::move(handlers));
    if (given(p.meeting_url)) return client.getSubscriptionByMeetingId(p.meeting_url, std::move(handlers));
    if (given(p.dialin_number))
        return client.getSubscriptionByDialinNumber(p.dialin_number, p.access_code, std::move(handlers));
    if (given(p.access_token)) return client.getSubscriptionByAccessToken(p.access_token, std::move(handlers));
    return false;
}

bool Servicesv3Adapter::getConference(const ConferenceParameters& params, HandlerSet handlers) {
    CacheGuard<ConferenceParameters> guard(getCache(), params);
    const ConferenceParameters& p = guard.params;
    if (given(p.conference_id))
        return client.getConference(p.conference_id, p.subscription_id, p.access_token, std::move(handlers));
    return client.getConferenceList(p.access_token, p.subscription_id, std::move(handlers));
}

bool Servicesv3Adapter::getCountryCode(HandlerSet handlers) { return client.getCountryCode(std::move(handlers)); }

bool Servicesv3Adapter::getEquipment(const EquipmentParameters& params, HandlerSet handlers) {
    return client.getEquipment(params.equipment_id, params.phone_number, std::move(handlers));
}

bool Servicesv3Adapter::getSharedConfig(const SharedConfigParameters& params, HandlerSet handlers) {
    return client.getSharedConfig(params.token, params.keep_config, std::move(handlers));
}

bool Servicesv3Adapter::getRecording(const RecordingParameters& params, HandlerSet handlers) {
    CacheGuard<RecordingParameters> guard(getCache(), params);
    const RecordingParameters& p = guard.params;
    return client.getRecording(p.access_token, p.subscription_id, p.reference_id, std::move(handlers));
}

bool Servicesv3Adapter::getShortUrl(const ShortUrlParameters& params, HandlerSet handlers) {
    CacheGuard<ShortUrlParameters> guard(getCache(), params);
    const ShortUrlParameters& p = guard.params;
    return client.getShortURL(p.url, p.access_token, p.subscription_id, std::move(handlers));
}

bool Servicesv3Adapter::getWall(const WallParameters& params, HandlerSet handlers) {
    return client.getWall(params.access_token, params.subscription_id, params.password, std::move(handlers));
}

bool Servicesv3Adapter::getCustomerService(const CustomerServiceParameters&, HandlerSet handlers) {
    return client.getCustomerService(std::move(handlers));
}

bool Servicesv3Adapter::getUser(const UserParameters& params, HandlerSet handlers) {
    CacheGuard<UserParameters> guard(getCache(), params);
    return client.getUser(guard.params.access_token, std::move(handlers));
}

bool Servicesv3Adapter::getInvitationText(const InvitationParameters& params, HandlerSet handlers) {
    CacheGuard<InvitationParameters> guard(getCache(), params);
    const InvitationParameters& p = guard.params;
    if (given(p.meeting_url) && given(p.password))
        return client.getInvitationTextByMeetingUrlAndPassword(p.password, p.meeting_url, p.locale, p.timeout,
                                                               std::move(handlers));
    if (given(p.meeting_url))
        return client.getInvitationTextByMeetingUrl(p.access_token, p.meeting_url, p.locale, p.timeout,
                                                    std::move(handlers));
    return client.getInvitationText(p.access_token, p.subscription_id, p.locale, p.timeout, std::move(handlers));
}

bool Servicesv3Adapter::getSubscriptionsAvatar(const SubscriptionsAvatarParameters& params, HandlerSet handlers) {
    return client.getSubscriptionsAvatar(params.subscription_ids, std::move(handlers));
}

bool Servicesv3Adapter::getBroadcastResources(const BroadcastParameters& params, HandlerSet handlers) {
    CacheGuard<BroadcastParameters> guard(getCache(), params);
    const BroadcastParameters& p = guard.params;
    return client.getBroadcastResources(p.access_token, p.subscription_id, p.limit, p.offset, p.type, p.order_by,
                                        p.order, p.description, p.start_time, p.end_time, std::move(handlers));
}

bool Servicesv3Adapter::sendUserVote(const VotingParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::bindPhoneNumber(const PhoneNumberBindingParameters& params, HandlerSet handlers) {
    CacheGuard<PhoneNumberBindingParameters> guard(getCache(), params);
    const PhoneNumberBindingParameters& p = guard.params;
    return client.bindPhoneNumber(p.maximum_ttl, p.guid, p.subscription_id, p.access_token, std::move(handlers));
}

bool Servicesv3Adapter::sendInvitation(const SendInvitationParameters& params, HandlerSet handlers) {
    CacheGuard<SendInvitationParameters> guard(getCache(), params);
    const SendInvitationParameters& p = guard.params;
    return client.sendInvitation(p.bearer_token, p.subscription_id, p.subject, p.emails, p.notes, p.duration,
                                 p.start_time, p.time_zone_id, p.ics != 0, std::move(handlers));
}

bool Servicesv3Adapter::getTimeZones(const TimeZoneParameters& params, HandlerSet handlers) {
    return client.getTimeZones(params.zone_id, std::move(handlers));
}

bool Servicesv3Adapter::sendCredentials(const SendCredentialsParameters& params, HandlerSet handlers) {
    return client.sendCredentials(params.email, std::move(handlers));
}

bool Servicesv3Adapter::searchPhoneNumber(const SearchPhoneNumberParameters& params, HandlerSet handlers) {
    CacheGuard<SearchPhoneNumberParameters> guard(getCache(), params);
    const SearchPhoneNumberParameters& p = guard.params;
    return client.searchPhoneNumber(p.phone_number, p.subscription_id, p.access_token, std::move(handlers));
}

bool Servicesv3Adapter::updateWall(const UpdateWallParameters& params, HandlerSet handlers) {
    if (given(params.image))
        return client.updateWallImage(params.subscription_id, params.access_token, params.password, params.image_path,
                                      std::move(handlers));
    return client.updateWall(params.subscription_id, params.access_token, params.password, params.body,
                             std::move(handlers));
}

bool Servicesv3Adapter::checkMeetingPassword(const VerifyMeetingPassword& params, HandlerSet handlers) {
    return client.checkMeetingPassword(params.meeting_url, params.password, std::move(handlers));
}

bool Servicesv3Adapter::lookupPhoneNumber(const LookupPhoneNumberParameters& params, HandlerSet handlers) {
    return client.lookupPhoneNumber(params.access_code, params.country_id, params.phone_number, params.exclude_fields,
                                    std::move(handlers));
}

bool Servicesv3Adapter::getSoftphoneCountries(const CountriesParameters& params, HandlerSet handlers) {
    CacheGuard<CountriesParameters> guard(getCache(), params);
    return client.getSoftphoneCountries(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
}

bool Servicesv3Adapter::getContacts(const ContactsParameters& params, HandlerSet handlers) {
    CacheGuard<ContactsParameters> guard(getCache(), params);
    return notOffered("getContacts", [&] {
        return client.getContacts(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
    });
}

bool Servicesv3Adapter::getContactsVersion(const ContactsParameters& params, HandlerSet handlers) {
    CacheGuard<ContactsParameters> guard(getCache(), params);
    return notOffered("getContactsVersion", [&] {
        return client.getContactsVersion(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
    });
}

bool Servicesv3Adapter::getBlockedContacts(const ContactsParameters& params, HandlerSet handlers) {
    CacheGuard<ContactsParameters> guard(getCache(), params);
    return notOffered("getBlockedContacts", [&] {
        return client.getBlockedContacts(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
    });
}

bool Servicesv3Adapter::blockContact(const BlockContactParameters& params, HandlerSet handlers) {
    CacheGuard<BlockContactParameters> guard(getCache(), params);
    const BlockContactParameters& p = guard.params;
    return notOffered("blockContact", [&] {
        return client.blockContact(p.access_token, p.subscription_id, p.contact_id, std::move(handlers));
    });
}

bool Servicesv3Adapter::blockNumber(const BlockNumberParameters& params, HandlerSet handlers) {
    CacheGuard<BlockNumberParameters> guard(getCache(), params);
    const BlockNumberParameters& p = guard.params;
    return notOffered("blockNumber", [&] {
        return client.blockNumber(p.access_token, p.subscription_id, p.phone_number, std::move(handlers));
    });
}

bool Servicesv3Adapter::updateContactPhoneNumber(const ContactPhoneNumberParameters& params, HandlerSet handlers) {
    CacheGuard<ContactPhoneNumberParameters> guard(getCache(), params);
    const ContactPhoneNumberParameters& p = guard.params;
    return notOffered("updateContactPhoneNumber", [&] {
        return client.updateContactPhoneNumber(p.access_token, p.subscription_id, p.number, std::move(handlers));
    });
}

bool Servicesv3Adapter::getAvailableRates(const RatesParameters& params, HandlerSet handlers) {
    CacheGuard<RatesParameters> guard(getCache(), params);
    return notOffered("getAvailableRates",
                      [&] { return client.getAvailableRates(guard.params.access_token, std::move(handlers)); });
}

bool Servicesv3Adapter::getEnabledRates(const RatesParameters& params, HandlerSet handlers) {
    CacheGuard<RatesParameters> guard(getCache(), params);
    return notOffered("getEnabledRates",
                      [&] { return client.getEnabledRates(guard.params.access_token, std::move(handlers)); });
}

bool Servicesv3Adapter::getAdHocSubscription(const GetAdHocSubscriptionParameters& params, HandlerSet handlers) {
    CacheGuard<GetAdHocSubscriptionParameters> guard(getCache(), params);
    return notOffered("getAdHocSubscription", [&] {
        return client.getAdHocSubscription(guard.params.access_token, guard.params.subscription_id,
                                           std::move(handlers));
    });
}

bool Servicesv3Adapter::getAdHocReferences(const GetAdHocRefParameters& params, HandlerSet handlers) {
    CacheGuard<GetAdHocRefParameters> guard(getCache(), params);
    return notOffered("getAdHocReferences",
                      [&] { return client.getAdHocReferences(guard.params.access_token, std::move(handlers)); });
}

bool Servicesv3Adapter::generateAdHocReferences(const GenerateAdHocRefParameters& params, HandlerSet handlers) {
    CacheGuard<GenerateAdHocRefParameters> guard(getCache(), params);
    return notOffered("generateAdHocReferences",
                      [&] { return client.generateAdHocReferences(guard.params.access_token, std::move(handlers)); });
}

bool Servicesv3Adapter::sendValidationEmail(const ValidationEmailParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::uploadFile(const FileResourceUploadParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::filesList(const FileResourceListParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::deleteFile(const FileResourceDeleteParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::getFile(const FileResourceGetParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::updateFile(const FileResourceUpdateParameters&, HandlerSet) { return false; }

bool Servicesv3Adapter::createPoll(const PollParameters& params, HandlerSet handlers) {
    return client.createPoll(params, std::move(handlers));
}

}  // namespace rz::web::CVN
