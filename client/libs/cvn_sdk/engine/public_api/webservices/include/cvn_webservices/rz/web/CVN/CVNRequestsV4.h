#pragma once

#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/toolkit/opt_value.h"
#include "cvn_webservices/rz/web/Configuration.h"
#include "cvn_webservices/rz/web/Parameters.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rz::web::CVN {

// The poll document; both generations take the same one.
std::string pollText(const PollParameters& poll);

// Builds the request record of every REST v4 call: call log, argument checks, URL, parameters, body and
// signature. Nothing is started here. Empty means the call was refused (logged) and nothing is to be sent.
class V4Requests {
public:
    using Params = HTTPRequest::RequestParams;
    using Built = std::optional<Params>;
    using S = std::string;

    // Both must outlive the builder.
    V4Requests(const Configuration& configuration, const CurrentTime& currentTime)
        : m_configuration(configuration), m_currentTime(currentTime) {}

    // Adds "client_id", "_t" and "sig"; false for null.
    bool generateSIG(Params* params) const;
    // "_t": the system time plus the clock correction.
    std::string timestamp() const;

    Built upgradeAccessToken(const S& token) const;
    Built authorizeByCodeScheme(const S& redirectUri, const S& code) const;
    Built authorizeByPassword(const S& username, const S& password) const;
    Built refreshAccessToken(const S& refreshToken) const;

    Built createSubscription(const CreateSubscriptionParameters& record) const;
    Built getSubscription(const S& accessToken) const;
    Built getSubscriptionByMeetingUrl(const S& meetingUrl) const;
    Built getSubscriptionByDialinNumber(const S& accessToken, const S& dialinNumber, const S& accessCode) const;
    Built updateSubscription(const S& accessToken, const S& body) const;
    Built getConference(const S& accessToken, const S& conferenceId) const;
    Built getConferenceList(const S& accessToken, uint32_t offset, uint32_t limit) const;
    Built getRecording(const S& accessToken, const S& referenceId) const;
    Built getCountryCode() const;
    Built getEquipment() const;
    Built getEquipmentById(const S& equipmentId) const;
    Built getEquipmentByPhoneNumber(const S& phoneNumber) const;
    Built getSharedConfig(const S& token, bool check) const;
    Built getWall(const S& accessToken, const S& wallPassword) const;
    Built getWallByMeetingUrl(const S& meetingUrl, const S& wallPassword) const;
    Built getWallBySubscriptionId(const S& subscriptionId, const S& wallPassword) const;
    Built getShortUrl(const S& fullUrl, const S& accessToken) const;
    Built getInvitationText(const S& accessToken, const S& locale, const toolkit::opt_value<uint32_t>& timeout) const;
    Built getInvitationTextByMeetingUrl(const S& accessToken, const S& meetingUrl, const S& locale, const S& password,
                                        const toolkit::opt_value<uint32_t>& timeout) const;
    Built getTimeZones(uint32_t zoneId) const;
    Built sendInvitation(const S& accessToken, const S& subject, const S& emails, const S& notes, uint32_t duration,
                         uint32_t startTime, uint32_t timeZoneId, bool ics) const;
    Built getUser(const S& accessToken) const;
    Built getCustomerService() const;
    Built getBroadcastResources(const S& accessToken, const toolkit::opt_value<int32_t>& limit,
                                const toolkit::opt_value<int32_t>& offset,
                                const toolkit::opt_value<BroadcastResourceType>& type,
                                const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
                                const toolkit::opt_value<BroadcastResourceOrderType>& order,
                                const toolkit::opt_value<std::string>& description,
                                const toolkit::opt_value<int32_t>& startTime,
                                const toolkit::opt_value<int32_t>& endTime) const;
    Built sendUserVote(const S& accessToken, uint32_t score, const S& pollType, const S& role, const S& email,
                       const S& conferenceId, const S& os, const S& browserType, const S& audioType,
                       const S& appVersion, const S& userAction, const S& comment) const;
    Built bindPhoneNumber(int32_t maximumTtl, const S& guid) const;

    Built bindPhoneNumberForSubscription(const S& accessToken, const S& subscriptionId, const S& npa,
                                         int32_t maximumTtl, const S& guid) const;
    Built sendCredentials(const S& email) const;
    Built getSubscriptionsAvatar(const StringList& meetingUrls, const StringList& subscriptionIds) const;
    Built searchPhoneNumber(const S& phoneNumber, const S& subscriptionId, const S& accessToken) const;
    Built createPoll(const PollParameters& poll) const;
    Built updateWall(const S& accessToken, const S& body) const;
    Built checkResourcePassword(const S& accessToken, const S& meetingUrl, const S& resource, const S& password) const;
    Built getSoftphoneCountries(const S& accessToken) const;
    Built getContacts(const S& accessToken, const S& subscriptionId) const;
    Built getContactsVersion(const S& accessToken, const S& subscriptionId) const;
    Built getBlockedContacts(const S& accessToken, const S& subscriptionId) const;
    Built blockContact(const S& accessToken, const S& subscriptionId, const S& contactId, bool blocked) const;
    Built blockNumber(const S& accessToken, const S& subscriptionId, const S& phoneNumber) const;
    Built updateContactPhoneNumber(const S& accessToken, const S& subscriptionId,
                                   const ContactPhoneNumber& number) const;
    Built lookupPhoneNumber(const S& accessCode, const S& countryId, const S& phoneNumber,
                            const StringList& excludeFields) const;
    Built getAvailableRates(const S& accessToken) const;
    Built getEnabledRates(const S& accessToken) const;
    Built getAdHocSubscription(const S& accessToken, const S& subscriptionId) const;
    Built getAdHocReferences(const S& accessToken) const;
    Built generateAdHocReferences(const S& accessToken) const;
    Built sendValidationEmail(const S& accessToken) const;
    Built uploadFile(const S& accessToken, const S& filePath, const S& resourceType, const S& fileName,
                     bool reportProgress) const;
    Built filesList(const S& accessToken, const FileResourceListParameters& record) const;
    Built deleteFile(const S& accessToken, const S& fileId) const;
    Built getFile(const S& accessToken, const S& fileId) const;
    Built updateFile(const S& accessToken, const S& fileId, const S& description) const;

private:
    // A fresh record for baseUrl + path.
    Params make(const char* path, const char* method = "get") const;
    Params bearer(const char* path, const S& accessToken, const char* method = "get") const;
    Params grant(const char* grantType) const;

    const Configuration& m_configuration;
    const CurrentTime& m_currentTime;
};

}  // namespace rz::web::CVN
