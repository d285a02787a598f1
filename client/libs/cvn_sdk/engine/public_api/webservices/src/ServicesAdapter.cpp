#include "cvn_webservices/rz/web/CVN/ServicesAdapter.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_webservices/rz/web/CVN/Servicesv3Adapter.h"
#include "cvn_webservices/rz/web/CVN/Servicesv4Adapter.h"
#include "cvn_webservices/rz/web/CacheGuard.h"

#include <stdexcept>
#include <utility>

namespace rz::web::CVN {

namespace {

bool given(const std::string& text) { return !text.empty(); }

// The operations version 3 does not offer end in the client's error; it stops here, so that no caller's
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

template <class Client, int Major>
ServicesAdapter<Client, Major>::ServicesAdapter(const Configuration& configuration, boost::asio::io_context& io)
    : ServicesStrategyImpl(Utils::Version(Major, 0, 0)), client(configuration, io, getTimeFactory()) {}

template <class Client, int Major>
ServicesAdapter<Client, Major>::~ServicesAdapter() = default;

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::upgrade(const AccessTokenUpgradeParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<AccessTokenUpgradeParameters> guard(getCache(), params);
        return client.upgradeAccessToken(guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::authorize(const AuthorizationParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        if (given(params.username) && given(params.password))
            return client.getSubscriptionByEmailPassword(params.username, params.password, std::move(handlers));
        if (given(params.refresh_token)) return client.refreshAccessToken(params.refresh_token, std::move(handlers));
        return client.getAccessToken(params.code, params.redirect_uri, std::move(handlers));
    } else {
        CacheGuard<AuthorizationParameters> guard(getCache(), params);
        const AuthorizationParameters& p = guard.params;
        if (given(p.username) && given(p.password))
            return client.authorizeByPassword(p.username, p.password, std::move(handlers));
        if (given(p.redirect_uri) && given(p.code))
            return client.authorizeByCodeScheme(p.redirect_uri, p.code, std::move(handlers));
        if (given(p.refresh_token)) return client.refreshAccessToken(p.refresh_token, std::move(handlers));
        return false;
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::signup(const CreateSubscriptionParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        return client.createSubscription(params, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::updateSubscription(const UpdateSubscriptionParameters& params,
                                                        HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<UpdateSubscriptionParameters> guard(getCache(), params);
        const UpdateSubscriptionParameters& p = guard.params;
        return client.updateSubscription(p.access_token, p.subscription_id, p.body, std::move(handlers));
    } else {
        CacheGuard<UpdateSubscriptionParameters> guard(getCache(), params);
        return client.updateSubscription(guard.params.access_token, guard.params.body, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getSubscription(const SubscriptionParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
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
    } else {
        CacheGuard<SubscriptionParameters> guard(getCache(), params);
        const SubscriptionParameters& p = guard.params;
        if (given(p.meeting_url)) return client.getSubscriptionByMeetingUrl(p.meeting_url, std::move(handlers));
        if (given(p.dialin_number))
            return client.getSubscriptionByDialinNumber("", p.dialin_number, p.access_code, std::move(handlers));
        return client.getSubscription(p.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getConference(const ConferenceParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<ConferenceParameters> guard(getCache(), params);
        const ConferenceParameters& p = guard.params;
        if (given(p.conference_id))
            return client.getConference(p.conference_id, p.subscription_id, p.access_token, std::move(handlers));
        return client.getConferenceList(p.access_token, p.subscription_id, std::move(handlers));
    } else {
        CacheGuard<ConferenceParameters> guard(getCache(), params);
        const ConferenceParameters& p = guard.params;
        if (given(p.conference_id)) return client.getConference(p.access_token, p.conference_id, std::move(handlers));
        return client.getConferenceList(p.access_token, 0, 10, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getCountryCode(HandlerSet handlers) {
    return client.getCountryCode(std::move(handlers));
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getEquipment(const EquipmentParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return client.getEquipment(params.equipment_id, params.phone_number, std::move(handlers));
    } else {
        CacheGuard<EquipmentParameters> guard(getCache(), params);
        const EquipmentParameters& p = guard.params;
        if (given(p.equipment_id)) return client.getEquipmentById(p.equipment_id, std::move(handlers));
        if (given(p.phone_number)) return client.getEquipmentByPhoneNumber(p.phone_number, std::move(handlers));
        return client.getEquipment(std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getSharedConfig(const SharedConfigParameters& params, HandlerSet handlers) {
    return client.getSharedConfig(params.token, params.keep_config, std::move(handlers));
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getRecording(const RecordingParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<RecordingParameters> guard(getCache(), params);
        const RecordingParameters& p = guard.params;
        return client.getRecording(p.access_token, p.subscription_id, p.reference_id, std::move(handlers));
    } else {
        CacheGuard<RecordingParameters> guard(getCache(), params);
        return client.getRecording(guard.params.access_token, guard.params.reference_id, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getShortUrl(const ShortUrlParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<ShortUrlParameters> guard(getCache(), params);
        const ShortUrlParameters& p = guard.params;
        return client.getShortURL(p.url, p.access_token, p.subscription_id, std::move(handlers));
    } else {
        CacheGuard<ShortUrlParameters> guard(getCache(), params);
        return client.getShortUrl(guard.params.url, guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getWall(const WallParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return client.getWall(params.access_token, params.subscription_id, params.password, std::move(handlers));
    } else {
        CacheGuard<WallParameters> guard(getCache(), params);
        const WallParameters& p = guard.params;
        if (given(p.subscription_id))
            return client.getWallBySubscriptionId(p.subscription_id, p.password, std::move(handlers));
        if (given(p.meeting_url)) return client.getWallByMeetingUrl(p.meeting_url, p.password, std::move(handlers));
        return client.getWall(p.access_token, p.password, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getCustomerService(const CustomerServiceParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return client.getCustomerService(std::move(handlers));
    } else {
        CacheGuard<CustomerServiceParameters> guard(getCache(), params);
        return client.getCustomerService(std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getUser(const UserParameters& params, HandlerSet handlers) {
    CacheGuard<UserParameters> guard(getCache(), params);
    return client.getUser(guard.params.access_token, std::move(handlers));
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getInvitationText(const InvitationParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<InvitationParameters> guard(getCache(), params);
        const InvitationParameters& p = guard.params;
        if (given(p.meeting_url) && given(p.password))
            return client.getInvitationTextByMeetingUrlAndPassword(p.password, p.meeting_url, p.locale, p.timeout,
                                                                   std::move(handlers));
        if (given(p.meeting_url))
            return client.getInvitationTextByMeetingUrl(p.access_token, p.meeting_url, p.locale, p.timeout,
                                                        std::move(handlers));
        return client.getInvitationText(p.access_token, p.subscription_id, p.locale, p.timeout, std::move(handlers));
    } else {
        // Not guarded: an invitation asked for without a token stays without one.
        if (given(params.meeting_url))
            return client.getInvitationTextByMeetingUrl(params.access_token, params.meeting_url, params.locale,
                                                        params.password, params.timeout, std::move(handlers));
        return client.getInvitationText(params.access_token, params.locale, params.timeout, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getSubscriptionsAvatar(const SubscriptionsAvatarParameters& params,
                                                            HandlerSet handlers) {
    if constexpr (Major == 3) {
        return client.getSubscriptionsAvatar(params.subscription_ids, std::move(handlers));
    } else {
        return client.getSubscriptionsAvatar(params.meeting_urls, params.subscription_ids, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getBroadcastResources(const BroadcastParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<BroadcastParameters> guard(getCache(), params);
        const BroadcastParameters& p = guard.params;
        return client.getBroadcastResources(p.access_token, p.subscription_id, p.limit, p.offset, p.type, p.order_by,
                                            p.order, p.description, p.start_time, p.end_time, std::move(handlers));
    } else {
        CacheGuard<BroadcastParameters> guard(getCache(), params);
        const BroadcastParameters& p = guard.params;
        return client.getBroadcastResources(p.access_token, p.limit, p.offset, p.type, p.order_by, p.order,
                                            p.description, p.start_time, p.end_time, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::sendUserVote(const VotingParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<VotingParameters> guard(getCache(), params);
        return client.sendUserVote("", guard.params.score, "", "", "", "", "", "", "", "", "", "", std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::bindPhoneNumber(const PhoneNumberBindingParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<PhoneNumberBindingParameters> guard(getCache(), params);
        const PhoneNumberBindingParameters& p = guard.params;
        return client.bindPhoneNumber(p.maximum_ttl, p.guid, p.subscription_id, p.access_token, std::move(handlers));
    } else {
        CacheGuard<PhoneNumberBindingParameters> guard(getCache(), params);
        const PhoneNumberBindingParameters& p = guard.params;
        if (given(p.subscription_id))
            return client.bindPhoneNumberForSubscription(p.access_token, p.subscription_id, p.npa, p.maximum_ttl,
                                                         p.guid, std::move(handlers));
        return client.bindPhoneNumber(p.maximum_ttl, p.guid, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::sendInvitation(const SendInvitationParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<SendInvitationParameters> guard(getCache(), params);
        const SendInvitationParameters& p = guard.params;
        return client.sendInvitation(p.bearer_token, p.subscription_id, p.subject, p.emails, p.notes, p.duration,
                                     p.start_time, p.time_zone_id, p.ics != 0, std::move(handlers));
    } else {
        CacheGuard<SendInvitationParameters> guard(getCache(), params);
        const SendInvitationParameters& p = guard.params;
        return client.sendInvitation(p.bearer_token, p.subject, p.emails, p.notes, p.duration, p.start_time,
                                     p.time_zone_id, p.ics != 0, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getTimeZones(const TimeZoneParameters& params, HandlerSet handlers) {
    return client.getTimeZones(params.zone_id, std::move(handlers));
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::sendCredentials(const SendCredentialsParameters& params, HandlerSet handlers) {
    return client.sendCredentials(params.email, std::move(handlers));
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::searchPhoneNumber(const SearchPhoneNumberParameters& params, HandlerSet handlers) {
    CacheGuard<SearchPhoneNumberParameters> guard(getCache(), params);
    const SearchPhoneNumberParameters& p = guard.params;
    return client.searchPhoneNumber(p.phone_number, p.subscription_id, p.access_token, std::move(handlers));
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::updateWall(const UpdateWallParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        if (given(params.image))
            return client.updateWallImage(params.subscription_id, params.access_token, params.password,
                                          params.image_path, std::move(handlers));
        return client.updateWall(params.subscription_id, params.access_token, params.password, params.body,
                                 std::move(handlers));
    } else {
        CacheGuard<UpdateWallParameters> guard(getCache(), params);
        return client.updateWall(guard.params.access_token, guard.params.body, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::checkMeetingPassword(const VerifyMeetingPassword& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return client.checkMeetingPassword(params.meeting_url, params.password, std::move(handlers));
    } else {
        CacheGuard<VerifyMeetingPassword> guard(getCache(), params);
        const VerifyMeetingPassword& p = guard.params;
        return client.checkResourcePassword("", p.meeting_url, p.resource, p.password, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::lookupPhoneNumber(const LookupPhoneNumberParameters& params, HandlerSet handlers) {
    return client.lookupPhoneNumber(params.access_code, params.country_id, params.phone_number, params.exclude_fields,
                                    std::move(handlers));
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getSoftphoneCountries(const CountriesParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<CountriesParameters> guard(getCache(), params);
        return client.getSoftphoneCountries(guard.params.access_token, guard.params.subscription_id,
                                            std::move(handlers));
    } else {
        CacheGuard<CountriesParameters> guard(getCache(), params);
        return client.getSoftphoneCountries(guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getContacts(const ContactsParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<ContactsParameters> guard(getCache(), params);
        return notOffered("getContacts", [&] {
            return client.getContacts(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
        });
    } else {
        CacheGuard<ContactsParameters> guard(getCache(), params);
        return client.getContacts(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getContactsVersion(const ContactsParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<ContactsParameters> guard(getCache(), params);
        return notOffered("getContactsVersion", [&] {
            return client.getContactsVersion(guard.params.access_token, guard.params.subscription_id,
                                             std::move(handlers));
        });
    } else {
        CacheGuard<ContactsParameters> guard(getCache(), params);
        return client.getContactsVersion(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getBlockedContacts(const ContactsParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<ContactsParameters> guard(getCache(), params);
        return notOffered("getBlockedContacts", [&] {
            return client.getBlockedContacts(guard.params.access_token, guard.params.subscription_id,
                                             std::move(handlers));
        });
    } else {
        CacheGuard<ContactsParameters> guard(getCache(), params);
        return client.getBlockedContacts(guard.params.access_token, guard.params.subscription_id, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::blockContact(const BlockContactParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<BlockContactParameters> guard(getCache(), params);
        const BlockContactParameters& p = guard.params;
        return notOffered("blockContact", [&] {
            return client.blockContact(p.access_token, p.subscription_id, p.contact_id, std::move(handlers));
        });
    } else {
        CacheGuard<BlockContactParameters> guard(getCache(), params);
        const BlockContactParameters& p = guard.params;
        return client.blockContact(p.access_token, p.subscription_id, p.contact_id, p.blocked, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::blockNumber(const BlockNumberParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<BlockNumberParameters> guard(getCache(), params);
        const BlockNumberParameters& p = guard.params;
        return notOffered("blockNumber", [&] {
            return client.blockNumber(p.access_token, p.subscription_id, p.phone_number, std::move(handlers));
        });
    } else {
        CacheGuard<BlockNumberParameters> guard(getCache(), params);
        const BlockNumberParameters& p = guard.params;
        return client.blockNumber(p.access_token, p.subscription_id, p.phone_number, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::updateContactPhoneNumber(const ContactPhoneNumberParameters& params,
                                                              HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<ContactPhoneNumberParameters> guard(getCache(), params);
        const ContactPhoneNumberParameters& p = guard.params;
        return notOffered("updateContactPhoneNumber", [&] {
            return client.updateContactPhoneNumber(p.access_token, p.subscription_id, p.number, std::move(handlers));
        });
    } else {
        CacheGuard<ContactPhoneNumberParameters> guard(getCache(), params);
        const ContactPhoneNumberParameters& p = guard.params;
        return client.updateContactPhoneNumber(p.access_token, p.subscription_id, p.number, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getAvailableRates(const RatesParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<RatesParameters> guard(getCache(), params);
        return notOffered("getAvailableRates",
                          [&] { return client.getAvailableRates(guard.params.access_token, std::move(handlers)); });
    } else {
        CacheGuard<RatesParameters> guard(getCache(), params);
        return client.getAvailableRates(guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getEnabledRates(const RatesParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<RatesParameters> guard(getCache(), params);
        return notOffered("getEnabledRates",
                          [&] { return client.getEnabledRates(guard.params.access_token, std::move(handlers)); });
    } else {
        CacheGuard<RatesParameters> guard(getCache(), params);
        return client.getEnabledRates(guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getAdHocSubscription(const GetAdHocSubscriptionParameters& params,
                                                          HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<GetAdHocSubscriptionParameters> guard(getCache(), params);
        return notOffered("getAdHocSubscription", [&] {
            return client.getAdHocSubscription(guard.params.access_token, guard.params.subscription_id,
                                               std::move(handlers));
        });
    } else {
        CacheGuard<GetAdHocSubscriptionParameters> guard(getCache(), params);
        return client.getAdHocSubscription(guard.params.access_token, guard.params.subscription_id,
                                           std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getAdHocReferences(const GetAdHocRefParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<GetAdHocRefParameters> guard(getCache(), params);
        return notOffered("getAdHocReferences",
                          [&] { return client.getAdHocReferences(guard.params.access_token, std::move(handlers)); });
    } else {
        CacheGuard<GetAdHocRefParameters> guard(getCache(), params);
        return client.getAdHocReferences(guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::generateAdHocReferences(const GenerateAdHocRefParameters& params,
                                                             HandlerSet handlers) {
    if constexpr (Major == 3) {
        CacheGuard<GenerateAdHocRefParameters> guard(getCache(), params);
        return notOffered("generateAdHocReferences", [&] {
            return client.generateAdHocReferences(guard.params.access_token, std::move(handlers));
        });
    } else {
        CacheGuard<GenerateAdHocRefParameters> guard(getCache(), params);
        return client.generateAdHocReferences(guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::sendValidationEmail(const ValidationEmailParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<ValidationEmailParameters> guard(getCache(), params);
        return client.sendValidationEmail(guard.params.access_token, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::uploadFile(const FileResourceUploadParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<FileResourceUploadParameters> guard(getCache(), params);
        const FileResourceUploadParameters& p = guard.params;
        return client.uploadFile(p.access_token, p.file_path, p.resource_type, p.filename, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::filesList(const FileResourceListParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<FileResourceListParameters> guard(getCache(), params);
        return client.filesList(guard.params.access_token, guard.params, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::deleteFile(const FileResourceDeleteParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<FileResourceDeleteParameters> guard(getCache(), params);
        return client.deleteFile(guard.params.access_token, guard.params.id, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::getFile(const FileResourceGetParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<FileResourceGetParameters> guard(getCache(), params);
        return client.getFile(guard.params.access_token, guard.params.id, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::updateFile(const FileResourceUpdateParameters& params, HandlerSet handlers) {
    if constexpr (Major == 3) {
        return false;
    } else {
        CacheGuard<FileResourceUpdateParameters> guard(getCache(), params);
        const FileResourceUpdateParameters& p = guard.params;
        return client.updateFile(p.access_token, p.id, p.description, std::move(handlers));
    }
}

template <class Client, int Major>
bool ServicesAdapter<Client, Major>::createPoll(const PollParameters& params, HandlerSet handlers) {
    return client.createPoll(params, std::move(handlers));
}

template class ServicesAdapter<APIv3Wrapper, 3>;
template class ServicesAdapter<APIv4Wrapper, 4>;

}  // namespace rz::web::CVN
