#pragma once

#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI_Private.h"

#include "cvn_apigate/rz/SdkModule.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace rz::web::CVN {

// The retry wrappers around one call of the front object. Each is made for one call, owned by a shared pointer
// while run() executes, and afterwards only by the callbacks of its pending request.
class ResponsePostHandler {
public:
    virtual ~ResponsePostHandler();
    // Starts the first attempt; true when the core started it (one answer then reaches the caller, unless the
    // core is released first).
    virtual bool run() = 0;
};

// The local wall clock in whole seconds since the Unix epoch.
using WallClock = std::function<int64_t()>;
int64_t systemWallClock();

namespace detail {

void logInfo(const char* text);
// 401, or 200 whose "retcode" is 3.
bool needsNewToken(const string_entity& answer);
struct TokenPair {
    std::string access;
    std::string refresh;
    bool complete() const { return !access.empty() && !refresh.empty(); }
};
// The top-level string members "access_token" and "refresh_token" of a JSON object body; anything else is empty.
TokenPair readTokens(const string_entity& answer);
// The service's time of a "request_is_too_old" refusal; none when the answer is anything else, or when its
// "_t" is not an integer from 0 to 4294967295.
std::optional<uint32_t> tooOldServiceTime(const string_entity& answer);
void logTimeCorrection(int64_t seconds);

}  // namespace detail

// The core of a wrapped call, held weakly: the front object owns it, and a step that finds it released ends
// without calling anything.
using CoreRef = std::weak_ptr<ServicesAPI_Private>;

template <class P>
using BoundOperation = boost::function<bool(const P&, HandlerSet)>;

// A member of the core bound to a weak reference to it; false, calling nothing, once the core is gone.
template <class P>
BoundOperation<P> bindOperation(const CoreRef& core, bool (ServiceMethods::*member)(const P&, HandlerSet)) {
    return [core, member](const P& params, HandlerSet handlers) {
        const std::shared_ptr<ServicesAPI_Private> live = core.lock();
        if (!live) return false;
        return (live.get()->*member)(params, std::move(handlers));
    };
}

// Renews a rejected access token once and restarts the call with the new pair. The caller hears exactly one
// answer: the first, the renewal's (renewal failed or refused) or the restarted call's.
template <class P, class Operation = BoundOperation<P>, class Impl = ServicesAPI_Private>
class UpdateAccessToken : public ResponsePostHandler,
                          public boost::enable_shared_from_this<UpdateAccessToken<P, Operation, Impl>> {
public:
    UpdateAccessToken(std::weak_ptr<Impl> impl, Operation operation, P params, HandlerSet handlers)
        : m_params(std::move(params)),
          m_operation(std::move(operation)),
          m_impl(std::move(impl)),
          m_handlers(std::move(handlers)) {}

    bool run() override {
        auto self = this->shared_from_this();
        detail::logInfo("[SDK][api][cvn] Start request");
        HandlerSet first;
        first.result = [self](boost::shared_ptr<string_entity> answer) { self->onFirstAnswer(std::move(answer)); };
        first.tokensChanged = [](const std::string&, const std::string&) {};
        first.progress = m_handlers.progress;
        return m_operation(m_params, std::move(first));
    }

private:
    void onFirstAnswer(boost::shared_ptr<string_entity> answer) {
        const std::shared_ptr<Impl> core = m_impl.lock();
        if (!core || !answer) return;
        if (!detail::needsNewToken(*answer)) return deliver(answer);
        detail::logInfo("[SDK][api][cvn] Unauthorized: try to update the access_token");
        auto self = this->shared_from_this();
        HandlerSet renewal;
        renewal.result = [self](boost::shared_ptr<string_entity> reply) { self->onRenewal(std::move(reply)); };
        // The core completes both records from its cache: a refresh grant, or an upgrade of the access token.
        const bool started = core->getCache().get(kRefreshTokenKey).empty()
                                 ? core->upgrade(AccessTokenUpgradeParameters(), std::move(renewal))
                                 : core->authorize(AuthorizationParameters(), std::move(renewal));
        if (started) return;
        // No renewal answer will come: the caller still gets one answer.
        detail::logInfo("[SDK][api][cvn] Error: can't renew the access_token");
        deliver(answer);
    }

    void onRenewal(boost::shared_ptr<string_entity> reply) {
        const std::shared_ptr<Impl> core = m_impl.lock();
        if (!core || !reply) return;
        if (reply->status != 200) {
            detail::logInfo("[SDK][api][cvn] Error: can't renew the access_token");
            return deliver(reply);
        }
        const detail::TokenPair tokens = detail::readTokens(*reply);
        if (!tokens.complete()) {
            detail::logInfo("[SDK][api][cvn] Error: invalid response format");
            return deliver(reply);
        }
        detail::logInfo("[SDK][api][cvn] Success: received new access_token");
        core->getCache().set({{kAccessTokenKey, tokens.access}, {kRefreshTokenKey, tokens.refresh}});
        P restarted = m_params;
        static_cast<AccessTokenCache&>(restarted).access_token = tokens.access;
        static_cast<AccessTokenCache&>(restarted).refresh_token = tokens.refresh;
        if (m_handlers.tokensChanged) m_handlers.tokensChanged(tokens.access, tokens.refresh);
        detail::logInfo("[SDK][api][cvn] Restart an original request");
        if (!m_operation(restarted, m_handlers)) deliver(reply);
    }

    void deliver(const boost::shared_ptr<string_entity>& answer) {
        if (m_handlers.result) m_handlers.result(answer);
    }

    const P m_params;
    const Operation m_operation;
    const std::weak_ptr<Impl> m_impl;
    const HandlerSet m_handlers;
};

// Runs authorize and stores the token pair of its answer before the caller sees it.
template <class P, class Operation = BoundOperation<P>, class Impl = ServicesAPI_Private>
class UpdateCache : public ResponsePostHandler, public boost::enable_shared_from_this<UpdateCache<P, Operation, Impl>> {
public:
    UpdateCache(std::weak_ptr<Impl> impl, Operation operation, P params, HandlerSet handlers)
        : m_params(std::move(params)),
          m_operation(std::move(operation)),
          m_impl(std::move(impl)),
          m_handlers(std::move(handlers)) {}

    bool run() override {
        auto self = this->shared_from_this();
        detail::logInfo("[SDK][api][cvn] Start request");
        HandlerSet own;
        own.result = [self](boost::shared_ptr<string_entity> answer) { self->onAnswer(std::move(answer)); };
        return m_operation(m_params, std::move(own));
    }

private:
    void onAnswer(boost::shared_ptr<string_entity> answer) {
        const std::shared_ptr<Impl> core = m_impl.lock();
        if (!core || !answer) return;
        // Only a complete pair replaces the cached one: an error body must not sign the user out.
        const detail::TokenPair tokens = detail::readTokens(*answer);
        if (tokens.complete())
            core->getCache().set({{kAccessTokenKey, tokens.access}, {kRefreshTokenKey, tokens.refresh}});
        if (m_handlers.result) m_handlers.result(answer);
    }

    const P m_params;
    const Operation m_operation;
    const std::weak_ptr<Impl> m_impl;
    const HandlerSet m_handlers;
};

// Sets the core's clock correction from a "request_is_too_old" refusal and repeats the call once with the
// caller's own callbacks.
template <class P, class Operation = BoundOperation<P>, class Impl = ServicesAPI_Private>
class UpdateTimeCorrection : public ResponsePostHandler,
                             public boost::enable_shared_from_this<UpdateTimeCorrection<P, Operation, Impl>> {
public:
    UpdateTimeCorrection(std::weak_ptr<Impl> impl, Operation operation, P params, HandlerSet handlers,
                         WallClock clock = systemWallClock)
        : m_params(std::move(params)),
          m_operation(std::move(operation)),
          m_impl(std::move(impl)),
          m_handlers(std::move(handlers)),
          m_clock(std::move(clock)) {}

    bool run() override {
        auto self = this->shared_from_this();
        HandlerSet own;
        own.result = [self](boost::shared_ptr<string_entity> answer) { self->onAnswer(std::move(answer)); };
        return m_operation(m_params, std::move(own));
    }

private:
    void onAnswer(boost::shared_ptr<string_entity> answer) {
        const std::shared_ptr<Impl> core = m_impl.lock();
        if (!core || !answer) return;
        const std::optional<uint32_t> serviceTime = detail::tooOldServiceTime(*answer);
        if (!serviceTime) return deliver(answer);
        const int64_t correction = static_cast<int64_t>(*serviceTime) - m_clock();
        core->getTimeFactory().set(correction);
        detail::logTimeCorrection(correction);
        // A refused repeat leaves the caller with the answer at hand rather than none.
        if (!m_operation(m_params, m_handlers)) deliver(answer);
    }

    void deliver(const boost::shared_ptr<string_entity>& answer) {
        if (m_handlers.result) m_handlers.result(answer);
    }

    const P m_params;
    const Operation m_operation;
    const std::weak_ptr<Impl> m_impl;
    const HandlerSet m_handlers;
    const WallClock m_clock;
};

// The one implementation of the front object, and an SDK module. Its state (the core) is set and read on the
// application's main thread without a lock; answers and retries run on the io context of the core.
class ServicesProxy final : public ServicesAPI, public SdkModule {
public:
    using CoreFactory =
        std::function<std::unique_ptr<ServicesAPI_Private>(const Configuration&, boost::asio::io_context&)>;

    // The io context must outlive the object. Tests hand in their own core factory and wall clock.
    explicit ServicesProxy(boost::asio::io_context& io, CoreFactory factory = ServicesAPI_Private::create,
                           WallClock clock = systemWallClock);
    ~ServicesProxy() override;

    bool upgrade(const AccessTokenUpgradeParameters& params, HandlerSet handlers) override;
    bool authorize(const AuthorizationParameters& params, HandlerSet handlers) override;
    bool signup(const CreateSubscriptionParameters& params, HandlerSet handlers) override;
    bool updateSubscription(const UpdateSubscriptionParameters& params, HandlerSet handlers) override;
    bool getSubscription(const SubscriptionParameters& params, HandlerSet handlers) override;
    bool getConference(const ConferenceParameters& params, HandlerSet handlers) override;
    bool getCountryCode(HandlerSet handlers) override;
    bool getEquipment(const EquipmentParameters& params, HandlerSet handlers) override;
    bool getSharedConfig(const SharedConfigParameters& params, HandlerSet handlers) override;
    bool getRecording(const RecordingParameters& params, HandlerSet handlers) override;
    bool getShortUrl(const ShortUrlParameters& params, HandlerSet handlers) override;
    bool getWall(const WallParameters& params, HandlerSet handlers) override;
    bool getCustomerService(const CustomerServiceParameters& params, HandlerSet handlers) override;
    bool getUser(const UserParameters& params, HandlerSet handlers) override;
    bool getInvitationText(const InvitationParameters& params, HandlerSet handlers) override;
    bool getSubscriptionsAvatar(const SubscriptionsAvatarParameters& params, HandlerSet handlers) override;
    bool getBroadcastResources(const BroadcastParameters& params, HandlerSet handlers) override;
    bool sendUserVote(const VotingParameters& params, HandlerSet handlers) override;
    bool bindPhoneNumber(const PhoneNumberBindingParameters& params, HandlerSet handlers) override;
    bool sendInvitation(const SendInvitationParameters& params, HandlerSet handlers) override;
    bool getTimeZones(const TimeZoneParameters& params, HandlerSet handlers) override;
    bool sendCredentials(const SendCredentialsParameters& params, HandlerSet handlers) override;
    bool searchPhoneNumber(const SearchPhoneNumberParameters& params, HandlerSet handlers) override;
    bool updateWall(const UpdateWallParameters& params, HandlerSet handlers) override;
    bool checkMeetingPassword(const VerifyMeetingPassword& params, HandlerSet handlers) override;
    bool lookupPhoneNumber(const LookupPhoneNumberParameters& params, HandlerSet handlers) override;
    bool getSoftphoneCountries(const CountriesParameters& params, HandlerSet handlers) override;
    bool getContacts(const ContactsParameters& params, HandlerSet handlers) override;
    bool getContactsVersion(const ContactsParameters& params, HandlerSet handlers) override;
    bool getBlockedContacts(const ContactsParameters& params, HandlerSet handlers) override;
    bool blockContact(const BlockContactParameters& params, HandlerSet handlers) override;
    bool blockNumber(const BlockNumberParameters& params, HandlerSet handlers) override;
    bool updateContactPhoneNumber(const ContactPhoneNumberParameters& params, HandlerSet handlers) override;
    bool getAvailableRates(const RatesParameters& params, HandlerSet handlers) override;
    bool getEnabledRates(const RatesParameters& params, HandlerSet handlers) override;
    bool getAdHocSubscription(const GetAdHocSubscriptionParameters& params, HandlerSet handlers) override;
    bool getAdHocReferences(const GetAdHocRefParameters& params, HandlerSet handlers) override;
    bool generateAdHocReferences(const GenerateAdHocRefParameters& params, HandlerSet handlers) override;
    bool sendValidationEmail(const ValidationEmailParameters& params, HandlerSet handlers) override;
    bool uploadFile(const FileResourceUploadParameters& params, HandlerSet handlers) override;
    bool filesList(const FileResourceListParameters& params, HandlerSet handlers) override;
    bool deleteFile(const FileResourceDeleteParameters& params, HandlerSet handlers) override;
    bool getFile(const FileResourceGetParameters& params, HandlerSet handlers) override;
    bool updateFile(const FileResourceUpdateParameters& params, HandlerSet handlers) override;

    bool init(const Configuration& configuration) override;
    void release() override;
    void setProxyAddress(const std::string& address) override;
    Cache& getCache() override;

    bool createPoll(const PollParameters& params, HandlerSet handlers) override;
    const char* moduleName() const override;
    void onSdkTerminate() override;
    void onDeclare(ModuleVersion* version) override;

private:
    template <template <class, class, class> class Wrapper, class P>
    bool wrapped(bool (ServiceMethods::*member)(const P&, HandlerSet), const P& params, const HandlerSet& handlers);

    std::shared_ptr<ServicesAPI_Private> m_impl;  // Null before init and after release.
    boost::asio::io_context& m_io;                // Outlives the object (the SDK's io context never goes).
    const CoreFactory m_factory;
    const WallClock m_clock;
};

}  // namespace rz::web::CVN
