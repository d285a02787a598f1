#include "WebAPI/WebAPI.h"

#include "WebAPI/Data/ResponseCallback.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Data/WebDataFields.h"
#include "WebAPI/ICredentials.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"
#include "cvn_webservices/rz/web/Cache.h"

#include <boost/bind/bind.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <type_traits>
#include <utility>

namespace WebAPI {

namespace {

using rz::web::HandlerSet;
using rz::web::CVN::ServicesAPI;

// How one call reads its answer.
struct Answer {
    // The member holding the record; null: the whole document.
    const char* rootKey;
    bool checkRetcode;
};

// A call made with a token pair other than the signed-in account's (a meeting hosted with credentials given from
// outside) has that pair renewed, which must not replace the account's. A call without a pair of its own takes the
// cached one, which is the account's.
template <class P>
bool carriesOtherCredentials(const P& params) {
    if constexpr (std::is_base_of_v<rz::web::AccessTokenCache, P>) {
        const auto& tokens = static_cast<const rz::web::AccessTokenCache&>(params);
        if (tokens.access_token.empty()) return false;
        const std::shared_ptr<ICredentials> credentials = getCredentials();
        const std::string own = credentials ? credentials->signedInAccessToken() : std::string();
        return own.empty() || tokens.access_token != own;
    } else {
        return false;
    }
}

// Runs one call: `start` hands the handler set to the front object's operation. When nothing is started, the caller
// still hears one result, so a task waiting for it ends.
template <class T, class Start>
void startCall(Start start, const Answer& answer, const Callback<T>& callback, const ProgressFunction& progress = {},
               bool relayTokens = true) {
    const boost::shared_ptr<ServicesAPI> services = RURevodore::instance().services();
    HandlerSet handlers;
    handlers.result = [callback, answer](boost::shared_ptr<rz::web::string_entity> entity) {
        responseCallback<T>(entity, answer.rootKey, callback, true, answer.checkRetcode);
    };
    if (relayTokens) handlers.tokensChanged = &Service::tokensChanged;
    // The front object asks for progress only when there is a function to report to.
    if (progress) {
        using namespace boost::placeholders;
        handlers.progress = boost::bind(&Service::progressHandler, progress, _1, _2, _3);
    }
    if (services && start(*services, std::move(handlers))) return;
    post_to_main_thread([callback] { callback(ValueStatus<T>{Incomplete, {}}); });
}

// The common shape: the operation takes the caller's parameters record unchanged.
template <class T, class P>
void call(bool (rz::web::CVN::ServiceMethods::*operation)(const P&, HandlerSet), const P& params, const Answer& answer,
          const Callback<T>& callback, const ProgressFunction& progress = {}) {
    startCall<T>(
        [operation, &params](ServicesAPI& services, HandlerSet handlers) {
            return (services.*operation)(params, std::move(handlers));
        },
        answer, callback, progress, !carriesOtherCredentials(params));
}

constexpr Answer kWhole{nullptr, true};
constexpr Answer kSubscription{"subscription", true};
constexpr Answer kFile{"file", true};

}  // namespace

void Service::setIdentity(const Application::Preferences::Identity& identity) {
    const std::map<std::string, std::string> pairs{{rz::web::kAccessTokenKey, identity.access_token},
                                                   {rz::web::kRefreshTokenKey, identity.refresh_token}};
    const boost::shared_ptr<ServicesAPI> services = RURevodore::instance().services();
    if (!services) return;
    services->getCache().replace(pairs);
}

void Service::tokensChanged(const std::string& accessToken, const std::string& refreshToken) {
    std::shared_ptr<ICredentials> credentials = getCredentials();
    post_to_main_thread([credentials, accessToken, refreshToken] {
        if (!credentials) {
            LOGS(Log::WRN, "[task_ws] renewed tokens dropped: no account controller");
            return;
        }
        credentials->updateTokens(accessToken, refreshToken);
    });
}

void Service::progressHandler(const ProgressFunction& progress, unsigned long long sent, unsigned long long total,
                              RefObj::Ptr<rz::HTTPRequest> request) {
    if (!progress) return;
    post_to_main_thread([progress, sent, total, request] { progress(sent, total, request); });
}

void Service::authorize(const rz::web::AuthorizationParameters& params, Callback<rz::web::AccessTokenCache> callback) {
    // The token answer has no "retcode" of its own to honour.
    call(&ServicesAPI::authorize, params, Answer{nullptr, false}, callback);
}

void Service::signup(const rz::web::CreateSubscriptionParameters& params, Callback<web::CreateSubscription> callback) {
    call(&ServicesAPI::signup, params, kWhole, callback);
}

void Service::sendValidationEmail(const rz::web::ValidationEmailParameters& params,
                                  Callback<web::Subscription> callback) {
    call(&ServicesAPI::sendValidationEmail, params, kSubscription, callback);
}

void Service::getSubscription(const rz::web::SubscriptionParameters& params, Callback<web::Subscription> callback) {
    call(&ServicesAPI::getSubscription, params, kSubscription, callback);
}

void Service::getEquipment(const rz::web::EquipmentParameters& params, Callback<web::Equipment> callback) {
    call(&ServicesAPI::getEquipment, params, Answer{"equipment", true}, callback);
}

void Service::bindPhoneNumber(const rz::web::PhoneNumberBindingParameters& params,
                              Callback<web::PhoneNumberBinding> callback) {
    call(&ServicesAPI::bindPhoneNumber, params, kWhole, callback);
}

void Service::getSubscriptionsAvatars(const rz::web::SubscriptionsAvatarParameters& params,
                                      Callback<web::SubscriptionsAvatars> callback) {
    call(&ServicesAPI::getSubscriptionsAvatar, params, kWhole, callback);
}

void Service::getUser(const rz::web::UserParameters& params, Callback<web::User> callback) {
    call(&ServicesAPI::getUser, params, Answer{"user", true}, callback);
}

void Service::getCountryCode(bool, Callback<web::CountryCode> callback) {
    startCall<web::CountryCode>(
        [](ServicesAPI& services, HandlerSet handlers) { return services.getCountryCode(std::move(handlers)); }, kWhole,
        callback);
}

void Service::updateSubscription(const rz::web::UpdateSubscriptionParameters& params,
                                 Callback<web::Subscription> callback) {
    call(&ServicesAPI::updateSubscription, params, kSubscription, callback);
}

void Service::getInvitation(const rz::web::InvitationParameters& params, Callback<web::ConferenceInvite> callback) {
    call(&ServicesAPI::getInvitationText, params, kWhole, callback);
}

void Service::getSharedConfig(const rz::web::SharedConfigParameters& params, Callback<web::SharedConfig> callback) {
    call(&ServicesAPI::getSharedConfig, params, Answer{"shared_config", true}, callback);
}

void Service::checkMeetingPassword(const rz::web::VerifyMeetingPassword& params,
                                   Callback<web::CheckPassword> callback) {
    call(&ServicesAPI::checkMeetingPassword, params, kWhole, callback);
}

void Service::getSoftphoneCountries(const rz::web::CountriesParameters& params,
                                    Callback<web::SoftphoneCountries> callback) {
    call(&ServicesAPI::getSoftphoneCountries, params, kWhole, callback);
}

void Service::getRecording(const rz::web::RecordingParameters& params, Callback<web::Recording> callback) {
    call(&ServicesAPI::getRecording, params, Answer{"recording", true}, callback);
}

void Service::getShortURL(const rz::web::ShortUrlParameters& params, Callback<web::ShortURL> callback) {
    call(&ServicesAPI::getShortUrl, params, kWhole, callback);
}

void Service::sendInvitation(const rz::web::SendInvitationParameters& params,
                             Callback<web::SendInvitationResult> callback) {
    call(&ServicesAPI::sendInvitation, params, kWhole, callback);
}

void Service::createAdhocReference(const rz::web::GenerateAdHocRefParameters& params,
                                   Callback<web::AdhocReference> callback) {
    call(&ServicesAPI::generateAdHocReferences, params, Answer{"ad_hoc_reference", true}, callback);
}

void Service::getAdhocReferencesList(const rz::web::GetAdHocRefParameters& params,
                                     Callback<web::AdhocReferenceList> callback) {
    call(&ServicesAPI::getAdHocReferences, params, kWhole, callback);
}

void Service::getAdhocSubscription(const rz::web::GetAdHocSubscriptionParameters& params,
                                   Callback<web::Subscription> callback) {
    call(&ServicesAPI::getAdHocSubscription, params, kSubscription, callback);
}

void Service::getAvailableRates(const rz::web::RatesParameters& params, Callback<web::Rates> callback) {
    call(&ServicesAPI::getAvailableRates, params, kWhole, callback);
}

void Service::getEnabledRates(const rz::web::RatesParameters& params, Callback<web::Rates> callback) {
    call(&ServicesAPI::getEnabledRates, params, kWhole, callback);
}

void Service::uploadFile(const rz::web::FileResourceUploadParameters& params, Callback<web::FileResource> callback,
                         ProgressFunction progress) {
    call(&ServicesAPI::uploadFile, params, kFile, callback, progress);
}

void Service::filesList(const rz::web::FileResourceListParameters& params, Callback<web::FileResourceList> callback) {
    call(&ServicesAPI::filesList, params, kWhole, callback);
}

void Service::deleteFile(const rz::web::FileResourceDeleteParameters& params,
                         Callback<web::FileResourceDelete> callback) {
    call(&ServicesAPI::deleteFile, params, kWhole, callback);
}

void Service::getFile(const rz::web::FileResourceGetParameters& params, Callback<web::FileResource> callback) {
    call(&ServicesAPI::getFile, params, kFile, callback);
}

void Service::updateFile(const rz::web::FileResourceUpdateParameters& params,
                         Callback<web::FileResourceUpdate> callback) {
    call(&ServicesAPI::updateFile, params, kWhole, callback);
}

}  // namespace WebAPI
