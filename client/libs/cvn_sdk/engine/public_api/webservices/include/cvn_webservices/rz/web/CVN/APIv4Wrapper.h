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

// The client of the service's REST interface, generation v4. Every call builds one request under "api/v4/",
// starts it on the io context and registers the handler set, whose callbacks then run on that io context.
// A call returns false when it refused its arguments (logged) or the request did not start; no callback follows
// then. Calls may come from any thread and may run at once.
class APIv4Wrapper final : private ResultBuilder<Entity<string_entity>::HandlerSet> {
public:
    using HandlerSet = Entity<string_entity>::HandlerSet;

    // The clock correction must outlive the client.
    APIv4Wrapper(const Configuration& configuration, boost::asio::io_context& io, CurrentTime& currentTime);
    ~APIv4Wrapper() override;

    // Adds "client_id", "_t" and "sig" (SHA-256 of client id, time and secret), replacing those three; false for
    // null.
    bool generateSIG(HTTPRequest::RequestParams* params);

    bool upgradeAccessToken(const std::string& token, HandlerSet handlers);
    bool authorizeByCodeScheme(const std::string& redirectUri, const std::string& code, HandlerSet handlers);
    bool authorizeByPassword(const std::string& username, const std::string& password, HandlerSet handlers);
    bool refreshAccessToken(const std::string& refreshToken, HandlerSet handlers);
    bool createSubscription(const CreateSubscriptionParameters& record, HandlerSet handlers);
    bool getSubscription(const std::string& accessToken, HandlerSet handlers);
    bool getSubscriptionByMeetingUrl(const std::string& meetingUrl, HandlerSet handlers);
    bool getSubscriptionByDialinNumber(const std::string& accessToken, const std::string& dialinNumber,
                                       const std::string& accessCode, HandlerSet handlers);
    bool updateSubscription(const std::string& accessToken, const std::string& body, HandlerSet handlers);
    bool getConference(const std::string& accessToken, const std::string& conferenceId, HandlerSet handlers);
    bool getConferenceList(const std::string& accessToken, uint32_t offset, uint32_t limit, HandlerSet handlers);
    bool getRecording(const std::string& accessToken, const std::string& referenceId, HandlerSet handlers);
    bool getCountryCode(HandlerSet handlers);
    bool getEquipment(HandlerSet handlers);
    bool getEquipmentById(const std::string& equipmentId, HandlerSet handlers);
    bool getEquipmentByPhoneNumber(const std::string& phoneNumber, HandlerSet handlers);
    bool getSharedConfig(const std::string& token, bool check, HandlerSet handlers);
    bool getWall(const std::string& accessToken, const std::string& wallPassword, HandlerSet handlers);
    bool getWallByMeetingUrl(const std::string& meetingUrl, const std::string& wallPassword, HandlerSet handlers);
    bool getWallBySubscriptionId(const std::string& subscriptionId, const std::string& wallPassword,
                                 HandlerSet handlers);
    bool getShortUrl(const std::string& fullUrl, const std::string& accessToken, HandlerSet handlers);
    bool getInvitationText(const std::string& accessToken, const std::string& locale,
                           const toolkit::opt_value<uint32_t>& timeout, HandlerSet handlers);
    bool getInvitationTextByMeetingUrl(const std::string& accessToken, const std::string& meetingUrl,
                                       const std::string& locale, const std::string& password,
                                       const toolkit::opt_value<uint32_t>& timeout, HandlerSet handlers);
    bool getTimeZones(uint32_t zoneId, HandlerSet handlers);
    bool sendInvitation(const std::string& accessToken, const std::string& subject, const std::string& emails,
                        const std::string& notes, uint32_t duration, uint32_t startTime, uint32_t timeZoneId, bool ics,
                        HandlerSet handlers);
    bool getUser(const std::string& accessToken, HandlerSet handlers);
    bool getCustomerService(HandlerSet handlers);
    bool getBroadcastResources(const std::string& accessToken, const toolkit::opt_value<int32_t>& limit,
                               const toolkit::opt_value<int32_t>& offset,
                               const toolkit::opt_value<BroadcastResourceType>& type,
                               const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
                               const toolkit::opt_value<BroadcastResourceOrderType>& order,
                               const toolkit::opt_value<std::string>& description,
                               const toolkit::opt_value<int32_t>& startTime, const toolkit::opt_value<int32_t>& endTime,
                               HandlerSet handlers);
    bool sendUserVote(const std::string& accessToken, uint32_t score, const std::string& pollType,
                      const std::string& role, const std::string& email, const std::string& conferenceId,
                      const std::string& os, const std::string& browserType, const std::string& audioType,
                      const std::string& appVersion, const std::string& userAction, const std::string& comment,
                      HandlerSet handlers);
    bool bindPhoneNumber(int32_t maximumTtl, const std::string& guid, HandlerSet handlers);
    bool bindPhoneNumberForSubscription(const std::string& accessToken, const std::string& subscriptionId,
                                        const std::string& npa, int32_t maximumTtl, const std::string& guid,
                                        HandlerSet handlers);
    bool sendCredentials(const std::string& email, HandlerSet handlers);
    bool getSubscriptionsAvatar(const StringList& meetingUrls, const StringList& subscriptionIds, HandlerSet handlers);
    bool searchPhoneNumber(const std::string& phoneNumber, const std::string& subscriptionId,
                           const std::string& accessToken, HandlerSet handlers);
    bool createPoll(const PollParameters& poll, HandlerSet handlers);
    bool updateWall(const std::string& accessToken, const std::string& body, HandlerSet handlers);
    bool checkResourcePassword(const std::string& accessToken, const std::string& meetingUrl,
                               const std::string& resource, const std::string& password, HandlerSet handlers);
    bool getSoftphoneCountries(const std::string& accessToken, HandlerSet handlers);
    bool getContacts(const std::string& accessToken, const std::string& subscriptionId, HandlerSet handlers);
    bool getContactsVersion(const std::string& accessToken, const std::string& subscriptionId, HandlerSet handlers);
    bool getBlockedContacts(const std::string& accessToken, const std::string& subscriptionId, HandlerSet handlers);
    bool blockContact(const std::string& accessToken, const std::string& subscriptionId, const std::string& contactId,
                      bool blocked, HandlerSet handlers);
    bool blockNumber(const std::string& accessToken, const std::string& subscriptionId, const std::string& phoneNumber,
                     HandlerSet handlers);
    bool updateContactPhoneNumber(const std::string& accessToken, const std::string& subscriptionId,
                                  const ContactPhoneNumber& number, HandlerSet handlers);
    bool lookupPhoneNumber(const std::string& accessCode, const std::string& countryId, const std::string& phoneNumber,
                           const StringList& excludeFields, HandlerSet handlers);
    bool getAvailableRates(const std::string& accessToken, HandlerSet handlers);
    bool getEnabledRates(const std::string& accessToken, HandlerSet handlers);
    bool getAdHocSubscription(const std::string& accessToken, const std::string& subscriptionId, HandlerSet handlers);
    bool getAdHocReferences(const std::string& accessToken, HandlerSet handlers);
    bool generateAdHocReferences(const std::string& accessToken, HandlerSet handlers);
    bool sendValidationEmail(const std::string& accessToken, HandlerSet handlers);
    bool uploadFile(const std::string& accessToken, const std::string& filePath, const std::string& resourceType,
                    const std::string& fileName, HandlerSet handlers);
    bool filesList(const std::string& accessToken, const FileResourceListParameters& record, HandlerSet handlers);
    bool deleteFile(const std::string& accessToken, const std::string& fileId, HandlerSet handlers);
    bool getFile(const std::string& accessToken, const std::string& fileId, HandlerSet handlers);
    bool updateFile(const std::string& accessToken, const std::string& fileId, const std::string& description,
                    HandlerSet handlers);

private:
    bool send(std::optional<HTTPRequest::RequestParams> params, HandlerSet handlers);
};

}  // namespace rz::web::CVN
