/*
 * Supplies the account controller with its surroundings and hooks the account module into the rest
 * of the program. Each closure looks up the service it needs when it is called, not when it is
 * installed, so wiring can run before those services exist, and a missing account, phone or
 * conference gives an empty result or no action. Life-cycle steps reach the account through a
 * shared weak pointer, while the process-wide hooks stay set until resetAccountWiring clears them.
 */
#include "Composition/AccountWiring.h"

#include "Account/AccountController.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Tasks/SSOController.h"
#include "Application/Controllers/ControllersStruct.h"
#include "Composition/Composition.h"
#include "Contacts/ContactsController.h"
#include "I18n/II18nController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/INotificationController.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "UI/UIHost.h"
#include "Utils/Messages/ErrorMessages.h"
#include "Utils/Signals/SignalSlots.h"

#include <optional>
#include <string>
#include <utility>

#ifndef CVN_ACCOUNT_WEB_SITE
// A value defined by the build wins; the fallback only lets the file compile without one.
#define CVN_ACCOUNT_WEB_SITE ""
#endif
#ifndef CVN_SERVICES_CLIENT_ID
#define CVN_SERVICES_CLIENT_ID ""
#endif

namespace Controllers {

namespace {

std::shared_ptr<AccountController> makeAccount() {
    return std::make_shared<AccountController>(programAccountEnvironment());
}

}  // namespace

AccountController::Environment programAccountEnvironment() {
    AccountController::Environment env;
    env.webSite = CVN_ACCOUNT_WEB_SITE;
    // The host is looked up for each event, so an event raised while there is no host is dropped,
    // not queued.
    env.sendDataChangedEvent = [](const std::string& name, const sciter::value& value) {
        if (auto host = getUIHost()) host->sendDataChangedEvent(name, value);
    };
    env.showNotification = [](int32_t action, const std::string& text) {
        Notifications::Notification n;
        n.action = action;
        n.text = text;
        n.sound = true;
        Notifications::getNotifications()->show(std::move(n));
    };
    env.language = [] {
        auto i18n = I18n::getI18nController();
        return i18n ? i18n->getLang() : std::string();
    };
    // Without the language controller the caller gets a default connection, which is attached to
    // nothing and harmless to disconnect. Nothing here retries, so that controller must exist
    // before the account connects, or its slot never runs.
    env.connectLanguageChanged = [](std::function<void()> slot) -> boost::signals2::connection {
        if (auto i18n = I18n::getI18nController()) return i18n->connectLangChanged(slot);
        return {};
    };
    env.connectPhoneSubscriptionChanged = [](std::function<void()> slot) -> boost::signals2::connection {
        auto& app = Application::registry().app;
        const auto phone = app ? app->controllers().phone : nullptr;
        if (phone) return phone->subscriptionChanged.connect(slot);
        return {};
    };
    // The remote files serve the avatars: the own one is marked, and their changes reach the account.
    env.connectAvatarChanged = [](std::function<void(uint64_t)> slot) -> boost::signals2::connection {
        if (auto* files = RemoteFile::getContainer()) return files->signals.avatarChanged.connect(slot);
        return {};
    };
    // Both the container and the avatar may be absent; then the mark is skipped and not remembered
    // for later.
    env.setupAvatar = [](uint64_t uid, bool isSelf) {
        auto* files = RemoteFile::getContainer();
        if (const auto avatar = files ? files->getAvatar(uid) : nullptr) avatar->setIsSelf(isSelf);
    };
    env.loadBlockedPhoneContacts = [] {
        if (auto contacts = Contacts::getContacts()) contacts->loadBlockedPhoneContacts();
    };
    return env;
}

void wireAccount(Application::WiringContext& context) {
    auto& env = context.env;
    // The account this composition made, for its life-cycle steps; the controller set holds it.
    const auto made = std::make_shared<std::weak_ptr<AccountController>>();
    // The closures share one weak pointer cell, which is filled only when this one runs. The
    // caller gets the owning pointer, so the wiring doesn't prolong the account's life. Before
    // creation, or once the owners let go, lock() gives null and the initialize, start and stop
    // steps do nothing.
    env.createAccount = [made]() -> std::shared_ptr<IAccount> {
        auto account = makeAccount();
        *made = account;
        return account;
    };
    env.initializeAccount = [made] {
        if (auto account = made->lock()) account->initialize();
    };
    env.startAccount = [made] {
        if (auto account = made->lock()) account->start();
    };
    env.stopAccount = [made] {
        if (auto account = made->lock()) account->stop();
    };
    RemoteFile::AvatarFile::selfHeartBadge() = [] {
        const auto account = getAccount();
        return account && account->showHeartsBadge();
    };
    SSO::setBrowserOpener([](const std::string& url) { platform().openURL(url); }, CVN_SERVICES_CLIENT_ID);
    SubscriptionQuery::setConferenceSecurityCode([]() -> std::optional<std::string> {
        const auto meetings = Meeting::getMeetingController();
        // No conference yields nullopt, which a reader can tell apart from a conference whose code
        // is an empty string.
        Meeting::IConference* conference = meetings ? meetings->getConference() : nullptr;
        if (conference == nullptr) return std::nullopt;
        return conference->securityCode;
    });
    // The suspended account's start error links to the account's web site.
    Validation::setWebURLSource([](const std::string& path) {
        const auto account = getAccount();
        return account ? account->webURL(path) : std::string();
    });
}

// Clears the process-wide hooks, the heart badge included; the closures already placed in a
// context's environment are left as they are.
void resetAccountWiring() {
    RemoteFile::AvatarFile::selfHeartBadge() = nullptr;
    SSO::setBrowserOpener({}, {});
    SubscriptionQuery::setConferenceSecurityCode({});
    Validation::setWebURLSource(nullptr);
}

}  // namespace Controllers
