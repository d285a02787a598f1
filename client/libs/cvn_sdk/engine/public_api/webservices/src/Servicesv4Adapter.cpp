#include "cvn_webservices/rz/web/CVN/Servicesv4Adapter.h"

#include "cvn_webservices/rz/web/CacheGuard.h"

#include <utility>

namespace rz::web::CVN {

namespace {

bool given(const std::string& text) { return !text.empty(); }

}  // namespace

Servicesv4Adapter::Servicesv4Adapter(const Configuration& configuration, boost::asio::io_context& io)
    : ServicesStrategyImpl(Utils::Version(4, 0, 0)), client(configuration, io, getTimeFactory()) {}

Servicesv4Adapter::~Servicesv4Adapter() = default;

bool Servicesv4Adapter::upgrade(const AccessTokenUpgradeParameters& params, HandlerSet handlers) {
    CacheGuard<AccessTokenUpgradeParameters> guard(getCache(), params);
    return client.upgradeAccessToken(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::authorize(const AuthorizationParameters& params, HandlerSet handlers) {
    CacheGuard<AuthorizationParameters> guard(getCache(), params);
    const AuthorizationParameters& p = guard.params;
    if (given(p.username) && given(p.password))
        return client.authorizeByPassword(p.username, p.password, std::move(handlers));
    if (given(p.redirect_uri) && given(p.code))
        return client.authorizeByCodeScheme(p.redirect_uri, p.code, std::move(handlers));
    if (given(p.refresh_token)) return client.refreshAccessToken(p.refresh_token, std::move(handlers));
    return false;
}

bool Servicesv4Adapter::signup(const CreateSubscriptionParameters& params, HandlerSet handlers) {
    return client.createSubscription(params, std::move(handlers));
}

bool Servicesv4Adapter::updateSubscription(const UpdateSubscriptionParameters& params, HandlerSet handlers) {
    CacheGuard<UpdateSubscriptionParameters> guard(getCache(), params);
    return client.updateSubscription(guard.params.access_token, guard.params.body, std::move(handlers));
}

bool Servicesv4Adapter::getSubscription(const SubscriptionParameters& params, HandlerSet handlers) {
    CacheGuard<SubscriptionParameters> guard(getCache(), params);
    const SubscriptionParameters& p = guard.params;
    if (given(p.meeting_url)) return client.getSubscriptionByMeetingUrl(p.meeting_url, std::move(handlers));
    if (given(p.dialin_number))
        return client.getSubscriptionByDialinNumber("", p.dialin_number, p.access_code, std::move(handlers));
    return client.getSubscription(p.access_token, std::move(handlers));
}

bool Servicesv4Adapter::getConference(const ConferenceParameters& params, HandlerSet handlers) {
    CacheGuard<ConferenceParameters> guard(getCache(), params);
    const ConferenceParameters& p = guard.params;
    if (given(p.conference_id)) return client.getConference(p.access_token, p.conference_id, std::move(handlers));
    return client.getConferenceList(p.access_token, 0, 10, std::move(handlers));
}

bool Servicesv4Adapter::getCountryCode(HandlerSet handlers) { return client.getCountryCode(std::move(handlers)); }

bool Servicesv4Adapter::getEquipment(const EquipmentParameters& params, HandlerSet handlers) {
    CacheGuard<EquipmentParameters> guard(getCache(), params);
    const EquipmentParameters& p = guard.params;
    if (given(p.equipment_id)) return client.getEquipmentById(p.equipment_id, std::move(handlers));
    if (given(p.phone_number)) return client.getEquipmentByPhoneNumber(p.phone_number, std::move(handlers));
    return client.getEquipment(std::move(handlers));
}

bool Servicesv4Adapter::getSharedConfig(const SharedConfigParameters& params, HandlerSet handlers) {
    return client.getSharedConfig(params.token, params.keep_config, std::move(handlers));
}

bool Servicesv4Adapter::getRecording(const RecordingParameters& params, HandlerSet handlers) {
    CacheGuard<RecordingParameters> guard(getCache(), params);
    return client.getRecording(guard.params.access_token, guard.params.reference_id, std::move(handlers));
}

bool Servicesv4Adapter::getShortUrl(const ShortUrlParameters& params, HandlerSet handlers) {
    CacheGuard<ShortUrlParameters> guard(getCache(), params);
    return client.getShortUrl(guard.params.url, guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::getWall(const WallParameters& params, HandlerSet handlers) {
    CacheGuard<WallParameters> guard(getCache(), params);
    const WallParameters& p = guard.params;
    if (given(p.subscription_id))
        return client.getWallBySubscriptionId(p.subscription_id, p.password, std::move(handlers));
    if (given(p.meeting_url)) return client.getWallByMeetingUrl(p.meeting_url, p.password, std::move(handlers));
    return client.getWall(p.access_token, p.password, std::move(handlers));
}

bool Servicesv4Adapter::getCustomerService(const CustomerServiceParameters& params, HandlerSet handlers) {
    CacheGuard<CustomerServiceParameters> guard(getCache(), params);
    return client.getCustomerService(std::move(handlers));
}

bool Servicesv4Adapter::getUser(const UserParameters& params, HandlerSet handlers) {
    CacheGuard<UserParameters> guard(getCache(), params);
    return client.getUser(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::getInvitationText(const InvitationParameters& params, HandlerSet handlers) {
    // Not guarded: an invitation asked for without a token stays without one.
    if (given(params.meeting_url))
        return client.getInvitationTextByMeetingUrl(params.access_token, params.meeting_url, params.locale,
                                                    params.password, params.timeout, std::move(handlers));
    return client.getInvitationText(params.access_token, params.locale, params.timeout, std::move(handlers));
}

bool Servicesv4Adapter::getSubscriptionsAvatar(const SubscriptionsAvatarParameters& params, HandlerSet handlers) {
    return client.getSubscriptionsAvatar(params.meeting_urls, params.subscription_ids, std::move(handlers));
}

bool Servicesv4Adapter::getBroadcastResources(const BroadcastParameters& params, HandlerSet handlers) {
    CacheGuard<BroadcastParameters> guard(getCache(), params);
    const BroadcastParameters& p = guard.params;
    return client.getBroadcastResources(p.access_token, p.limit, p.offset, p.type, p.order_by, p.order, p.description,
                                        p.start_time, p.end_time, std::move(handlers));
}

bool Servicesv4Adapter::sendUserVote(const VotingParameters& params, HandlerSet handlers) {
    CacheGuard<VotingParameters> guard(getCache(), params);
    return client.sendUserVote("", guard.params.score, "", "", "", "", "", "", "", "", "", "", std::move(handlers));
}

bool Servicesv4Adapter::bindPhoneNumber(const PhoneNumberBindingParameters& params, HandlerSet handlers) {
    CacheGuard<PhoneNumberBindingParameters> guard(getCache(), params);
    const PhoneNumberBindingParameters& p = guard.params;
    if (given(p.subscription_id))
        return client.bindPhoneNumberForSubscription(p.access_token, p.subscription_id, p.npa, p.maximum_ttl, p.guid,
                                                     std::move(handlers));
    return client.bindPhoneNumber(p.maximum_ttl, p.guid, std::move(handlers));
}

bool Servicesv4Adapter::sendInvitation(const SendInvitationParameters& params, HandlerSet handlers) {
    CacheGuard<SendInvitationParameters> guard(getCache(), params);
    const SendInvitationParameters& p = guard.params;
    return client.sendInvitation(p.bearer_token, p.subject, p.emails, p.notes, p.duration, p.start_time, p.time_zone_id,
                                 p.ics != 0, std::move(handlers));
}

bool Servicesv4Adapter::getTimeZones(const TimeZoneParameters& params, HandlerSet handlers) {
    return client.getTimeZones(params.zone_id, std::move(handlers));
}

bool Servicesv4Adapter::sendCredentials(const SendCredentialsParameters& params, HandlerSet handlers) {
    return client.sendCredentials(params.email, std::move(handlers));
}

bool Servicesv4Adapter::searchPhoneNumber(const SearchPhoneNumberParameters& params, HandlerSet handlers) {
    CacheGuard<SearchPhoneNumberParameters> guard(getCache(), params);
    const SearchPhoneNumberParameters& p = guard.params;
    return client.searchPhoneNumber(p.phone_number, p.subscription_id, p.access_token, std::move(handlers));
}

bool Servicesv4Adapter::updateWall(const UpdateWallParameters& params, HandlerSet handlers) {
    CacheGuard<UpdateWallParameters> guard(getCache(), params);
    return client.updateWall(guard.params.access_token, guard.params.body, std::move(handlers));
}

bool Servicesv4Adapter::checkMeetingPassword(const VerifyMeetingPassword& params, HandlerSet handlers) {
    CacheGuard<VerifyMeetingPassword> guard(getCache(), params);
    const VerifyMeetingPassword& p = guard.params;
    return client.checkResourcePassword("", p.meeting_url, p.resource, p.password, std::move(handlers));
}

bool Servicesv4Adapter::lookupPhoneNumber(const LookupPhoneNumberParameters& params, HandlerSet handlers) {
    return client.lookupPhoneNumber(params.access_code, params.country_id, params.phone_number, params.exclude_fields,
                                    std::move(handlers));
}

bool Servicesv4Adapter::getSoftphoneCountries(const CountriesParameters& params, HandlerSet handlers) {
    CacheGuard<CountriesParameters> guard(getCache(), params);
    return client.getSoftphoneCountries(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::getContacts(const ContactsParameters& params, HandlerSet handlers) {
    CacheGuard<ContactsParameters> guard(getCache(), params);
    return client.getContacts(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
}

bool Servicesv4Adapter::getContactsVersion(const ContactsParameters& params, HandlerSet handlers) {
    CacheGuard<ContactsParameters> guard(getCache(), params);
    return client.getContactsVersion(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
}

bool Servicesv4Adapter::getBlockedContacts(const ContactsParameters& params, HandlerSet handlers) {
    CacheGuard<ContactsParameters> guard(getCache(), params);
    return client.getBlockedContacts(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
}

bool Servicesv4Adapter::blockContact(const BlockContactParameters& params, HandlerSet handlers) {
    CacheGuard<BlockContactParameters> guard(getCache(), params);
    const BlockContactParameters& p = guard.params;
    return client.blockContact(p.access_token, p.subscription_id, p.contact_id, p.blocked, std::move(handlers));
}

bool Servicesv4Adapter::blockNumber(const BlockNumberParameters& params, HandlerSet handlers) {
    CacheGuard<BlockNumberParameters> guard(getCache(), params);
    const BlockNumberParameters& p = guard.params;
    return client.blockNumber(p.access_token, p.subscription_id, p.phone_number, std::move(handlers));
}

bool Servicesv4Adapter::updateContactPhoneNumber(const ContactPhoneNumberParameters& params, HandlerSet handlers) {
    CacheGuard<ContactPhoneNumberParameters> guard(getCache(), params);
    const ContactPhoneNumberParameters& p = guard.params;
    return client.updateContactPhoneNumber(p.access_token, p.subscription_id, p.number, std::move(handlers));
}

bool Servicesv4Adapter::getAvailableRates(const RatesParameters& params, HandlerSet handlers) {
    CacheGuard<RatesParameters> guard(getCache(), params);
    return client.getAvailableRates(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::getEnabledRates(const RatesParameters& params, HandlerSet handlers) {
    CacheGuard<RatesParameters> guard(getCache(), params);
    return client.getEnabledRates(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::getAdHocSubscription(const GetAdHocSubscriptionParameters& params, HandlerSet handlers) {
    CacheGuard<GetAdHocSubscriptionParameters> guard(getCache(), params);
    return client.getAdHocSubscription(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
}

bool Servicesv4Adapter::getAdHocReferences(const GetAdHocRefParameters& params, HandlerSet handlers) {
    CacheGuard<GetAdHocRefParameters> guard(getCache(), params);
    return client.getAdHocReferences(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::generateAdHocReferences(const GenerateAdHocRefParameters& params, HandlerSet handlers) {
    CacheGuard<GenerateAdHocRefParameters> guard(getCache(), params);
    return client.generateAdHocReferences(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::sendValidationEmail(const ValidationEmailParameters& params, HandlerSet handlers) {
    CacheGuard<ValidationEmailParameters> guard(getCache(), params);
    return client.sendValidationEmail(guard.params.access_token, std::move(handlers));
}

bool Servicesv4Adapter::uploadFile(const FileResourceUploadParameters& params, HandlerSet handlers) {
    CacheGuard<FileResourceUploadParameters> guard(getCache(), params);
    const FileResourceUploadParameters& p = guard.params;
    return client.uploadFile(p.access_token, p.file_path, p.resource_type, p.filename, std::move(handlers));
}

bool Servicesv4Adapter::filesList(const FileResourceListParameters& params, HandlerSet handlers) {
    CacheGuard<FileResourceListParameters> guard(getCache(), params);
    return client.filesList(guard.params.access_token, guard.params, std::move(handlers));
}

bool Servicesv4Adapter::deleteFile(const FileResourceDeleteParameters& params, HandlerSet handlers) {
    CacheGuard<FileResourceDeleteParameters> guard(getCache(), params);
    return client.deleteFile(guard.params.access_token, guard.params.id, std::move(handlers));
}

bool Servicesv4Adapter::getFile(const FileResourceGetParameters& params, HandlerSet handlers) {
    CacheGuard<FileResourceGetParameters> guard(getCache(), params);
    return client.getFile(guard.params.access_token, guard.params.id, std::move(handlers));
}

bool Servicesv4Adapter::updateFile(const FileResourceUpdateParameters& params, HandlerSet handlers) {
    CacheGuard<FileResourceUpdateParameters> guard(getCache(), params);
    const FileResourceUpdateParameters& p = guard.params;
    return client.updateFile(p.access_token, p.id, p.description, std::move(handlers));
}

bool Servicesv4Adapter::createPoll(const PollParameters& params, HandlerSet handlers) {
    return client.createPoll(params, std::move(handlers));
}

}  // namespace rz::web::CVN
