#pragma once

#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/toolkit/opt_value.h"
#include "cvn_webservices/rz/web/CVN/APIv3Wrapper.h"
#include "cvn_webservices/rz/web/Configuration.h"
#include "cvn_webservices/rz/web/Parameters.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rz::web::CVN {

// Builds the request record of every REST v3 call: call log, argument checks, URL, parameters, body and
// signatures. Nothing is started here. Empty means the call was refused (logged) and nothing is to be sent.
class V3Requests {
public:
    using Params = HTTPRequest::RequestParams;
    using Built = std::optional<Params>;
    using S = std::string;
    using Target = APIv3Wrapper::TargetParamsStruct;

    // Must outlive the builder.
    explicit V3Requests(const Configuration& configuration) : m_configuration(configuration) {}

    void generateSIG(const S& first, const S& second, const S& secret, const S& extra, const Target& target,
                     Params& params) const;
    void createRequestSig(const S& first, const S& second, Params& params, const Target& target) const;
    void createResourceSig(const S& first, const S& second, const S& secret, Params& params,
                           const Target& target) const;

    Built getSubscriptionByEmailPassword(const S& email, const S& password) const;
    Built getSubscriptionByMeetingId(const S& meetingId) const;
    Built getSubscriptionBySubscriptionId(const S& subscriptionId, const S& accessToken) const;
    Built getSubscriptionByAccessToken(const S& accessToken) const;
    Built getSubscriptionByDialinNumber(const S& dialInNumber, const S& accessCode) const;
    Built refreshAccessToken(const S& refreshToken) const;
    Built getCountryCode() const;
    Built getEquipment(const S& equipmentId, const S& phoneNumber) const;
    Built getSharedConfig(const S& token, bool keepConfig) const;
    Built getRecording(const S& accessToken, const S& subscriptionId, const S& referenceId) const;
    Built getWall(const S& accessToken, const S& subscriptionId, const S& wallPassword) const;
    Built getAccessToken(const S& code, const S& redirectUri) const;
    Built getCustomerService() const;
    Built getUser(const S& accessToken) const;
    Built getInvitationText(const S& accessToken, const S& subscriptionId, const S& locale,
                            const toolkit::opt_value<uint32_t>& timeout) const;
    Built getInvitationTextByMeetingUrl(const S& accessToken, const S& meetingUrl, const S& locale,
                                        const toolkit::opt_value<uint32_t>& timeout) const;
    Built getInvitationTextByMeetingUrlAndPassword(const S& password, const S& meetingUrl, const S& locale,
                                                   const toolkit::opt_value<uint32_t>& timeout) const;
    Built updateSubscription(const S& accessToken, const S& subscriptionId, const S& body) const;
    Built getShortURL(const S& fullUrl, const S& accessToken, const S& subscriptionId) const;
    Built getConference(const S& conferenceId, const S& subscriptionId, const S& accessToken) const;
    Built getConferenceList(const S& accessToken, const S& subscriptionId) const;
    Built getBroadcastResources(const S& accessToken, const S& subscriptionId, const toolkit::opt_value<int32_t>& limit,
                                const toolkit::opt_value<int32_t>& offset,
                                const toolkit::opt_value<BroadcastResourceType>& type,
                                const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
                                const toolkit::opt_value<BroadcastResourceOrderType>& order,
                                const toolkit::opt_value<std::string>& description,
                                const toolkit::opt_value<int32_t>& startTime,
                                const toolkit::opt_value<int32_t>& endTime) const;
    Built bindPhoneNumber(int32_t maximumTtl, const S& guid, const S& subscriptionId, const S& accessToken) const;
    Built sendInvitation(const S& accessToken, const S& subscriptionId, const S& subject, const S& emails,
                         const S& notes, uint32_t duration, uint32_t dateTimeUtc, uint32_t timezoneId, bool ics) const;
    Built getTimeZones(uint32_t zoneId) const;
    Built sendCredentials(const S& email) const;
    Built getSubscriptionsAvatar(const StringList& subscriptionIds) const;
    Built searchPhoneNumber(const S& phoneNumber, const S& subscriptionId, const S& accessToken) const;
    Built updateWall(const S& subscriptionId, const S& accessToken, const S& wallPassword, const S& body) const;
    Built updateWallImage(const S& subscriptionId, const S& accessToken, const S& wallPassword,
                          const S& imagePath) const;
    Built checkMeetingPassword(const S& meetingUrl, const S& password) const;
    Built createPoll(const PollParameters& poll) const;
    Built lookupPhoneNumber(const S& accessCode, const S& countryId, const S& phoneNumber,
                            const StringList& excludeFields) const;
    Built getSoftphoneCountries(const S& accessToken, const S& subscriptionId) const;

private:
    Params make(const char* path, const char* method = "get") const;

    const Configuration& m_configuration;
};

}  // namespace rz::web::CVN
