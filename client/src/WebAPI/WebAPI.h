#pragma once

#include "Preferences/Record/Preferences.h"
#include "WebAPI/Data/ValueStatus.h"

#include "cvn_common/RefObj.h"
#include "cvn_webservices/rz/web/Parameters.h"

#include <boost/function.hpp>

#include <string>

namespace rz {
class HTTPRequest;
}

namespace web {
struct AdhocReference;
struct AdhocReferenceList;
struct CheckPassword;
struct ConferenceInvite;
struct CountryCode;
struct CreateSubscription;
struct Equipment;
struct FileResource;
struct FileResourceDelete;
struct FileResourceList;
struct FileResourceUpdate;
struct PhoneNumberBinding;
struct Rates;
struct Recording;
struct SendInvitationResult;
struct SharedConfig;
struct ShortURL;
struct SoftphoneCountries;
struct Subscription;
struct SubscriptionsAvatars;
struct User;
}  // namespace web

namespace WebAPI {

template <class T>
using Callback = boost::function<void(ValueStatus<T>)>;

// Bytes of the upload's body sent so far, bytes in all, the request.
using ProgressFunction = boost::function<void(unsigned long long, unsigned long long, RefObj::Ptr<rz::HTTPRequest>)>;

// The application's entry to the service: each call runs one operation of the services front object and hands the
// caller exactly one typed result, later, on the main thread. It keeps no state; the front object is taken from the
// meeting SDK's holder at every call.
//
// A call the front object does not start (not initialised, a required argument missing, an operation the service
// generation lacks) is answered with Incomplete and no record, so no waiting task hangs. A request cancelled by the
// front object's release is never answered.
//
// Any thread; the callbacks must not be empty.
class Service {
public:
    Service() = default;

    // Makes the identity's token pair the whole content of the front object's token cache, in one step.
    void setIdentity(const Application::Preferences::Identity& identity);

    // The front object's thread: a renewed pair, handed to the account controller on the main thread.
    static void tokensChanged(const std::string& accessToken, const std::string& refreshToken);
    // The front object's thread: one upload progress report, handed to `progress` on the main thread.
    static void progressHandler(const ProgressFunction& progress, unsigned long long sent, unsigned long long total,
                                RefObj::Ptr<rz::HTTPRequest> request);

    void authorize(const rz::web::AuthorizationParameters& params, Callback<rz::web::AccessTokenCache> callback);
    void signup(const rz::web::CreateSubscriptionParameters& params, Callback<web::CreateSubscription> callback);
    void sendValidationEmail(const rz::web::ValidationEmailParameters& params, Callback<web::Subscription> callback);
    void getSubscription(const rz::web::SubscriptionParameters& params, Callback<web::Subscription> callback);
    void getEquipment(const rz::web::EquipmentParameters& params, Callback<web::Equipment> callback);
    void bindPhoneNumber(const rz::web::PhoneNumberBindingParameters& params,
                         Callback<web::PhoneNumberBinding> callback);
    void getSubscriptionsAvatars(const rz::web::SubscriptionsAvatarParameters& params,
                                 Callback<web::SubscriptionsAvatars> callback);
    void getUser(const rz::web::UserParameters& params, Callback<web::User> callback);
    // The flag changes nothing: the request is the same either way.
    void getCountryCode(bool unused, Callback<web::CountryCode> callback);
    void updateSubscription(const rz::web::UpdateSubscriptionParameters& params, Callback<web::Subscription> callback);
    void getInvitation(const rz::web::InvitationParameters& params, Callback<web::ConferenceInvite> callback);
    void getSharedConfig(const rz::web::SharedConfigParameters& params, Callback<web::SharedConfig> callback);
    void checkMeetingPassword(const rz::web::VerifyMeetingPassword& params, Callback<web::CheckPassword> callback);
    void getSoftphoneCountries(const rz::web::CountriesParameters& params, Callback<web::SoftphoneCountries> callback);
    void getRecording(const rz::web::RecordingParameters& params, Callback<web::Recording> callback);
    void getShortURL(const rz::web::ShortUrlParameters& params, Callback<web::ShortURL> callback);
    void sendInvitation(const rz::web::SendInvitationParameters& params, Callback<web::SendInvitationResult> callback);
    void createAdhocReference(const rz::web::GenerateAdHocRefParameters& params,
                              Callback<web::AdhocReference> callback);
    void getAdhocReferencesList(const rz::web::GetAdHocRefParameters& params,
                                Callback<web::AdhocReferenceList> callback);
    void getAdhocSubscription(const rz::web::GetAdHocSubscriptionParameters& params,
                              Callback<web::Subscription> callback);
    void getAvailableRates(const rz::web::RatesParameters& params, Callback<web::Rates> callback);
    void getEnabledRates(const rz::web::RatesParameters& params, Callback<web::Rates> callback);
    // An empty progress function asks for no progress reports.
    void uploadFile(const rz::web::FileResourceUploadParameters& params, Callback<web::FileResource> callback,
                    ProgressFunction progress);
    void filesList(const rz::web::FileResourceListParameters& params, Callback<web::FileResourceList> callback);
    void deleteFile(const rz::web::FileResourceDeleteParameters& params, Callback<web::FileResourceDelete> callback);
    void getFile(const rz::web::FileResourceGetParameters& params, Callback<web::FileResource> callback);
    void updateFile(const rz::web::FileResourceUpdateParameters& params, Callback<web::FileResourceUpdate> callback);
};

// The application's facade, made in the application object's configure step; null before. Defined by the
// composition root.
Service* getService();

}  // namespace WebAPI
