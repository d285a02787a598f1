/*
 * Forwards web service calls to a core that init() obtains from a factory and release() lets go;
 * while there is no core, a call logs a warning and returns false. Calls go to the core directly
 * or through a wrapper object that gets the core, the bound operation, the parameters and the
 * handlers. The detail helpers read an answer for what a caller has to react to: a rejected token,
 * a new token pair, or a request the service found too old. The Builder at the end creates the
 * proxy on the SDK's io context and declares it.
 */
#include "cvn_webservices/rz/web/CVN/WebServiceProxy.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/Version.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <type_traits>

namespace {

const Utils::Version LibWebServicesVersion(0, 0, 1);
constexpr char kLibraryName[] = "Lib WebServices";

void log_not_initialized(bool initialized) {
    if (!initialized) LOGS(Log::WRN, "Services is not initialized, use 'init' method");
}

void log_already_created(bool notCreated) {
    if (!notCreated) LOGS(Log::WRN, "Services is initialized already");
}

}  // namespace

void LibWebServices_DeclareModule(Utils::AppVersion* version) {
    if (version) version->addModule(kLibraryName, LibWebServicesVersion);
}

namespace rz::web::CVN {

ResponsePostHandler::~ResponsePostHandler() = default;

int64_t systemWallClock() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace detail {

namespace {

constexpr int kUnauthorized = 401;
constexpr int kOk = 200;
constexpr int32_t kInvalidToken = 3;
constexpr int32_t kTooOld = 12;
constexpr char kTooOldError[] = "request_is_too_old";

// The value must be a JSON object, which readTokens() checks before it calls this. A missing
// member and one that is not a string both give an empty string. The length is passed along so
// that a NUL inside the value does not cut it short.
std::string stringMember(const rapidjson::Value& object, const char* name) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) return {};
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace

void logInfo(const char* text) { LOGS(Log::INF, text); }

// A rejected token shows up in two ways: as HTTP status 401, or as status 200 with retcode 3 in
// the body. Another status, such as 500, returns false without a look at the body.
bool needsNewToken(const string_entity& answer) {
    if (answer.status == kUnauthorized) return true;
    if (answer.status != kOk) return false;
    // The answer is const, so a copy is parsed; retcode is read after update().
    data_entity parsed;
    parsed.copy_from(answer);
    parsed.update();
    return parsed.retcode == kInvalidToken;
}

// A body that is not a valid JSON object gives a pair of empty strings. The members are read
// independently, so one token can be filled while the other is empty.
TokenPair readTokens(const string_entity& answer) {
    json_entity parsed;
    parsed.copy_from(answer);
    if (!parsed.valid()) return {};
    const rapidjson::Document& document = parsed.get_json();
    if (!document.IsObject()) return {};
    return {stringMember(document, kAccessTokenKey), stringMember(document, kRefreshTokenKey)};
}

// Gives the service's time when it turned a request down as too old, which takes status 200,
// retcode 12 and the matching error name together. With those, "_t": 1700 returns 1700, while
// "_t": -1 or "_t": "1700" returns nullopt.
std::optional<uint32_t> tooOldServiceTime(const string_entity& answer) {
    if (answer.status != kOk) return std::nullopt;
    data_entity parsed;
    parsed.copy_from(answer);
    parsed.update();
    if (parsed.retcode != kTooOld || parsed.errorName != kTooOldError) return std::nullopt;
    const rapidjson::Document& document = parsed.get_json();
    if (!document.IsObject()) return std::nullopt;
    const auto time = document.FindMember("_t");
    // Anything but an integer from 0 to 2^32-1 counts as absent.
    if (time == document.MemberEnd() || !time->value.IsUint()) return std::nullopt;
    return time->value.GetUint();
}

void logTimeCorrection(int64_t seconds) {
    LOGF(Log::WRN, "[SDK][api][cvn] Updated time correction to %lld sec", static_cast<long long>(seconds));
}

}  // namespace detail

ServicesProxy::ServicesProxy(boost::asio::io_context& io, CoreFactory factory, WallClock clock)
    : m_io(io), m_factory(std::move(factory)), m_clock(std::move(clock)) {}

ServicesProxy::~ServicesProxy() { release(); }

// Runs one operation inside a Wrapper. P follows from the member pointer and the parameters, so a
// call site names just the wrapper template.
template <template <class, class, class> class Wrapper, class P>
bool ServicesProxy::wrapped(bool (ServiceMethods::*member)(const P&, HandlerSet), const P& params,
                            const HandlerSet& handlers) {
    log_not_initialized(m_impl != nullptr);
    if (!m_impl) return false;
    using Kind = Wrapper<P, BoundOperation<P>, ServicesAPI_Private>;
    const CoreRef core = m_impl;
    boost::shared_ptr<Kind> wrapper;
    // UpdateTimeCorrection is the one kind built with a clock. The choice has to be made by if
    // constexpr, because a plain if would compile both constructor calls for every kind.
    if constexpr (std::is_same_v<Kind, UpdateTimeCorrection<P, BoundOperation<P>, ServicesAPI_Private>>) {
        wrapper = boost::make_shared<Kind>(core, bindOperation(core, member), params, handlers, m_clock);
    } else {
        wrapper = boost::make_shared<Kind>(core, bindOperation(core, member), params, handlers);
    }
    // The local pointer ends with this function, so the wrapper lives on only if something that
    // run() started holds a reference to it.
    return wrapper->run();
}

// The same name is used for the proxy's method and the core's, so both must match. The operation's
// answer reaches the caller's handlers with no wrapper of this class in between.
#define CVN_DIRECT(name, Params)                                          \
    bool ServicesProxy::name(const Params& params, HandlerSet handlers) { \
        log_not_initialized(m_impl != nullptr);                           \
        if (!m_impl) return false;                                        \
        return m_impl->name(params, std::move(handlers));                 \
    }
#define CVN_WRAPPED(name, Params, Wrapper)                                \
    bool ServicesProxy::name(const Params& params, HandlerSet handlers) { \
        return wrapped<Wrapper>(&ServiceMethods::name, params, handlers); \
    }

// The row decides how a call is treated: authorize goes through UpdateCache, the three phone
// number calls bind, search and lookup go through UpdateTimeCorrection, and the other wrapped
// calls go through UpdateAccessToken. A new service method needs a row here, or a definition
// written out like getCountryCode() below, which has no parameter record to fit the macros.
CVN_DIRECT(upgrade, AccessTokenUpgradeParameters)
CVN_WRAPPED(authorize, AuthorizationParameters, UpdateCache)
CVN_DIRECT(signup, CreateSubscriptionParameters)
CVN_WRAPPED(updateSubscription, UpdateSubscriptionParameters, UpdateAccessToken)
CVN_WRAPPED(getSubscription, SubscriptionParameters, UpdateAccessToken)
CVN_WRAPPED(getConference, ConferenceParameters, UpdateAccessToken)
CVN_WRAPPED(getEquipment, EquipmentParameters, UpdateAccessToken)
CVN_WRAPPED(getSharedConfig, SharedConfigParameters, UpdateAccessToken)
CVN_WRAPPED(getRecording, RecordingParameters, UpdateAccessToken)
CVN_WRAPPED(getShortUrl, ShortUrlParameters, UpdateAccessToken)
CVN_WRAPPED(getWall, WallParameters, UpdateAccessToken)
CVN_WRAPPED(getCustomerService, CustomerServiceParameters, UpdateAccessToken)
CVN_WRAPPED(getUser, UserParameters, UpdateAccessToken)
CVN_WRAPPED(getInvitationText, InvitationParameters, UpdateAccessToken)
CVN_DIRECT(getSubscriptionsAvatar, SubscriptionsAvatarParameters)
CVN_WRAPPED(getBroadcastResources, BroadcastParameters, UpdateAccessToken)
CVN_WRAPPED(sendUserVote, VotingParameters, UpdateAccessToken)
CVN_WRAPPED(bindPhoneNumber, PhoneNumberBindingParameters, UpdateTimeCorrection)
CVN_WRAPPED(sendInvitation, SendInvitationParameters, UpdateAccessToken)
CVN_DIRECT(getTimeZones, TimeZoneParameters)
CVN_DIRECT(sendCredentials, SendCredentialsParameters)
CVN_WRAPPED(searchPhoneNumber, SearchPhoneNumberParameters, UpdateTimeCorrection)
CVN_WRAPPED(updateWall, UpdateWallParameters, UpdateAccessToken)
CVN_WRAPPED(checkMeetingPassword, VerifyMeetingPassword, UpdateAccessToken)
CVN_WRAPPED(lookupPhoneNumber, LookupPhoneNumberParameters, UpdateTimeCorrection)
CVN_WRAPPED(getSoftphoneCountries, CountriesParameters, UpdateAccessToken)
CVN_WRAPPED(getContacts, ContactsParameters, UpdateAccessToken)
CVN_WRAPPED(getContactsVersion, ContactsParameters, UpdateAccessToken)
CVN_WRAPPED(getBlockedContacts, ContactsParameters, UpdateAccessToken)
CVN_WRAPPED(blockContact, BlockContactParameters, UpdateAccessToken)
CVN_WRAPPED(blockNumber, BlockNumberParameters, UpdateAccessToken)
CVN_WRAPPED(updateContactPhoneNumber, ContactPhoneNumberParameters, UpdateAccessToken)
CVN_WRAPPED(getAvailableRates, RatesParameters, UpdateAccessToken)
CVN_WRAPPED(getEnabledRates, RatesParameters, UpdateAccessToken)
CVN_WRAPPED(getAdHocSubscription, GetAdHocSubscriptionParameters, UpdateAccessToken)
CVN_WRAPPED(getAdHocReferences, GetAdHocRefParameters, UpdateAccessToken)
CVN_WRAPPED(generateAdHocReferences, GenerateAdHocRefParameters, UpdateAccessToken)
CVN_WRAPPED(sendValidationEmail, ValidationEmailParameters, UpdateAccessToken)
CVN_WRAPPED(uploadFile, FileResourceUploadParameters, UpdateAccessToken)
CVN_WRAPPED(filesList, FileResourceListParameters, UpdateAccessToken)
CVN_WRAPPED(deleteFile, FileResourceDeleteParameters, UpdateAccessToken)
CVN_WRAPPED(getFile, FileResourceGetParameters, UpdateAccessToken)
CVN_WRAPPED(updateFile, FileResourceUpdateParameters, UpdateAccessToken)

#undef CVN_DIRECT
#undef CVN_WRAPPED

bool ServicesProxy::getCountryCode(HandlerSet handlers) {
    log_not_initialized(m_impl != nullptr);
    if (!m_impl) return false;
    return m_impl->getCountryCode(std::move(handlers));
}

bool ServicesProxy::createPoll(const PollParameters& params, HandlerSet handlers) {
    log_not_initialized(m_impl != nullptr);
    if (!m_impl) return false;
    return static_cast<PrivateServiceMethods&>(*m_impl).createPoll(params, std::move(handlers));
}

// Returns false and leaves the existing core untouched if there is one, so a new configuration
// needs release() first. It also fails without a factory or when the factory yields null; m_impl
// then stays empty and init() can be tried again.
bool ServicesProxy::init(const Configuration& configuration) {
    log_already_created(m_impl == nullptr);
    if (m_impl) return false;
    if (!m_factory) return false;
    m_impl = std::shared_ptr<ServicesAPI_Private>(m_factory(configuration, m_io));
    return m_impl != nullptr;
}

void ServicesProxy::release() {
    // Wrappers hold the core weakly: whatever they still wait for ends without a call.
    std::shared_ptr<ServicesAPI_Private> dropped;
    // The swap empties m_impl before the core can be destroyed at the end of the scope. Code that
    // calls back into the proxy during that destruction finds no core instead of a half-destroyed
    // one.
    dropped.swap(m_impl);
}

// Goes to a static function and does not touch the core, so it works before init() as well.
void ServicesProxy::setProxyAddress(const std::string& address) { HTTPRequest::setProxy(address); }

// A reference that came from the core must not be used after release(), which may destroy the
// core.
Cache& ServicesProxy::getCache() {
    log_not_initialized(m_impl != nullptr);
    if (m_impl) return m_impl->getCache();
    // Never read by any implementation; created once, safely against concurrent first calls.
    static Cache fallback;
    return fallback;
}

const char* ServicesProxy::moduleName() const { return "cvn_services"; }

void ServicesProxy::onSdkTerminate() {
    // The core is let go before the base class terminates the module.
    release();
    SdkModule::onSdkTerminate();
}

void ServicesProxy::onDeclare(ModuleVersion* version) { LibWebServices_DeclareModule(version); }

boost::shared_ptr<ServicesAPI> getServices() { return ComponentCache<ServicesAPI>::getComponent(); }

}  // namespace rz::web::CVN

namespace rz {

template <>
boost::shared_ptr<web::CVN::ServicesAPI> Builder<web::CVN::ServicesAPI>::create() {
    boost::asio::io_context* io = Singleton<SdkApp>::instance()->getIOService();
    // raise() has to leave the function here, since the next statement dereferences io.
    if (!io) Exception::raise("web services need the SDK's io context: the SDK is not started");
    auto proxy = boost::make_shared<web::CVN::ServicesProxy>(*io);
    // A failed declaration drops the only reference, and the object with it.
    proxy->declare();
    return proxy;
}

}  // namespace rz
