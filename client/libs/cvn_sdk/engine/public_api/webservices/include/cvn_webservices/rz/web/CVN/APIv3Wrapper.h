#pragma once

#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/toolkit/opt_value.h"
#include "cvn_webservices/rz/web/Configuration.h"
#include "cvn_webservices/rz/web/Entities.h"
#include "cvn_webservices/rz/web/Entity.h"
#include "cvn_webservices/rz/web/Parameters.h"
#include "cvn_webservices/rz/web/ResultBuilder.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace rz::web::CVN {

// The client of the service's REST interface, generation v3: calls under "api/v3/" proven by MD5 digests over the
// subscription, the access token, the client id and a random salt. Started, registered and answered like the v4
// client's calls; false when a call refused its arguments (logged) or its request did not start.
class APIv3Wrapper final : private ResultBuilder<Entity<string_entity>::HandlerSet> {
public:
    using HandlerSet = Entity<string_entity>::HandlerSet;

    // The parameter that receives a digest: "sig", or "restriction_sig" for a resource password.
    struct TargetParamsStruct {
        std::string name = "sig";
    };

    // The clock correction is kept for the base only; v3 signatures carry no time.
    APIv3Wrapper(const Configuration& configuration, boost::asio::io_context& io, CurrentTime& currentTime);
    ~APIv3Wrapper() override;

    // Digest of the sorted texts first, second, client id, extra and "rand" (drawn when absent or empty), followed
    // by secret; writes "access_token" (when second is not empty), "client_app_id", "rand" and the target.
    void generateSIG(const std::string& first, const std::string& second, const std::string& secret,
                     const std::string& extra, const TargetParamsStruct& target, HTTPRequest::RequestParams& params);
    void createRequestSig(const std::string& first, const std::string& second, HTTPRequest::RequestParams& params,
                          const TargetParamsStruct& target);
    void createResourceSig(const std::string& first, const std::string& second, const std::string& secret,
                           HTTPRequest::RequestParams& params, const TargetParamsStruct& target);

    bool getSubscriptionByEmailPassword(const std::string& email, const std::string& password, HandlerSet handlers);
    bool getSubscriptionByMeetingId(const std::string& meetingId, HandlerSet handlers);
    bool getSubscriptionBySubscriptionId(const std::string& subscriptionId, const std::string& accessToken,
                                         HandlerSet handlers);
    bool getSubscriptionByAccessToken(const std::string& accessToken, HandlerSet handlers);
    bool getSubscriptionByDialinNumber(const std::string& dialInNumber, const std::string& accessCode,
                                       HandlerSet handlers);
    bool refreshAccessToken(const std::string& refreshToken, HandlerSet handlers);
    bool getCountryCode(HandlerSet handlers);
    bool getEquipment(const std::string& equipmentId, const std::string& phoneNumber, HandlerSet handlers);
    bool getSharedConfig(const std::string& token, bool keepConfig, HandlerSet handlers);
    bool getRecording(const std::string& accessToken, const std::string& subscriptionId, const std::string& referenceId,
                      HandlerSet handlers);
    bool getWall(const std::string& accessToken, const std::string& subscriptionId, const std::string& wallPassword,
                 HandlerSet handlers);
    bool getAccessToken(const std::string& code, const std::string& redirectUri, HandlerSet handlers);
    bool getCustomerService(HandlerSet handlers);
    bool getUser(const std::string& accessToken, HandlerSet handlers);
    bool getInvitationText(const std::string& accessToken, const std::string& subscriptionId, const std::string& locale,
                           const toolkit::opt_value<uint32_t>& timeout, HandlerSet handlers);
    bool getInvitationTextByMeetingUrl(const std::string& accessToken, const std::string& meetingUrl,
                                       const std::string& locale, const toolkit::opt_value<uint32_t>& timeout,
                                       HandlerSet handlers);
    bool getInvitationTextByMeetingUrlAndPassword(const std::string& password, const std::string& meetingUrl,
                                                  const std::string& locale,
                                                  const toolkit::opt_value<uint32_t>& timeout, HandlerSet handlers);
    bool updateSubscription(const std::string& accessToken, const std::string& subscriptionId, const std::string& body,
                            HandlerSet handlers);
    bool getShortURL(const std::string& fullUrl, const std::string& accessToken, const std::string& subscriptionId,
                     HandlerSet handlers);
    bool getConference(const std::string& conferenceId, const std::string& subscriptionId,
                       const std::string& accessToken, HandlerSet handlers);
    bool getConferenceList(const std::string& accessToken, const std::string& subscriptionId, HandlerSet handlers);
    bool getBroadcastResources(const std::string& accessToken, const std::string& subscriptionId,
                               const toolkit::opt_value<int32_t>& limit, const toolkit::opt_value<int32_t>& offset,
                               const toolkit::opt_value<BroadcastResourceType>& type,
                               const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
                               const toolkit::opt_value<BroadcastResourceOrderType>& order,
                               const toolkit::opt_value<std::string>& description,
                               const toolkit::opt_value<int32_t>& startTime, const toolkit::opt_value<int32_t>& endTime,
                               HandlerSet handlers);
    bool bindPhoneNumber(int32_t maximumTtl, const std::string& guid, const std::string& subscriptionId,
                         const std::string& accessToken, HandlerSet handlers);
    bool sendInvitation(const std::string& accessToken, const std::string& subscriptionId, const std::string& subject,
                        const std::string& emails, const std::string& notes, uint32_t duration, uint32_t dateTimeUtc,
                        uint32_t timezoneId, bool ics, HandlerSet handlers);
    bool getTimeZones(uint32_t zoneId, HandlerSet handlers);
    bool sendCredentials(const std::string& email, HandlerSet handlers);
    bool getSubscriptionsAvatar(const StringList& subscriptionIds, HandlerSet handlers);
    bool searchPhoneNumber(const std::string& phoneNumber, const std::string& subscriptionId,
                           const std::string& accessToken, HandlerSet handlers);
    bool updateWall(const std::string& subscriptionId, const std::string& accessToken, const std::string& wallPassword,
                    const std::string& body, HandlerSet handlers);
    bool updateWallImage(const std::string& subscriptionId, const std::string& accessToken,
                         const std::string& wallPassword, const std::string& imagePath, HandlerSet handlers);
    bool checkMeetingPassword(const std::string& meetingUrl, const std::string& password, HandlerSet handlers);
    bool createPoll(const PollParameters& poll, HandlerSet handlers);
    bool lookupPhoneNumber(const std::string& accessCode, const std::string& countryId, const std::string& phoneNumber,
                           const StringList& excludeFields, HandlerSet handlers);
    bool getSoftphoneCountries(const std::string& accessToken, const std::string& subscriptionId, HandlerSet handlers);

    // Not offered by this generation: each throws std::runtime_error("not implemented") and sends nothing.
    [[noreturn]] bool getContacts(const std::string& accessToken, const std::string& subscriptionId,
                                  HandlerSet handlers);
    [[noreturn]] bool getContactsVersion(const std::string& accessToken, const std::string& subscriptionId,
                                         HandlerSet handlers);
    [[noreturn]] bool getBlockedContacts(const std::string& accessToken, const std::string& subscriptionId,
                                         HandlerSet handlers);
    [[noreturn]] bool blockContact(const std::string& accessToken, const std::string& subscriptionId,
                                   const std::string& contactId, HandlerSet handlers);
    [[noreturn]] bool blockNumber(const std::string& accessToken, const std::string& subscriptionId,
                                  const std::string& phoneNumber, HandlerSet handlers);
    [[noreturn]] bool updateContactPhoneNumber(const std::string& accessToken, const std::string& subscriptionId,
                                               const ContactPhoneNumber& number, HandlerSet handlers);
    [[noreturn]] bool getAvailableRates(const std::string& accessToken, HandlerSet handlers);
    [[noreturn]] bool getEnabledRates(const std::string& accessToken, HandlerSet handlers);
    [[noreturn]] bool getAdHocSubscription(const std::string& accessToken, const std::string& subscriptionId,
                                           HandlerSet handlers);
    [[noreturn]] bool getAdHocReferences(const std::string& accessToken, HandlerSet handlers);
    [[noreturn]] bool generateAdHocReferences(const std::string& accessToken, HandlerSet handlers);

private:
    bool send(std::optional<HTTPRequest::RequestParams> params, HandlerSet handlers);
};

}  // namespace rz::web::CVN
