/*
 * Supplies the settings controller with callables that reach the account, preferences, home
 * screen, phone and updater. wireSettings installs a maker, which builds a fresh set of services
 * for each controller it makes. Lookups happen when a callable runs, so a part that is absent then
 * gives an empty result or no action. Signal connections hold the controller weakly and are
 * returned to the caller.
 */
#include "Composition/SettingsWiring.h"

#include "Account/IAccount.h"
#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/Center/Notification.h"
#include "Notifications/INotificationController.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/Home/HomeScreenController.h"
#include "Settings/SettingsController.h"
#include "Settings/Updater/UpdaterSignals.h"
#include "Update/UpdateManager.h"

#include <boost/locale/message.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#ifndef CVN_ACCOUNT_WEB_SITE
#define CVN_ACCOUNT_WEB_SITE ""
#endif

namespace Settings {

namespace {

// Null before the home screen is made and after it is released; login, logout and forgotPassword
// then do nothing.
std::shared_ptr<Screen::HomeScreenController> homeScreen() { return Application::registry().homeScreen.lock(); }

// This user's attendee in the meeting controller's conference; null outside one.
std::shared_ptr<Meeting::Attendee::ConferenceAttendee> ownAttendee(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    // Accepts an empty function as well as one that returns null, so parts without a meeting need
    // no special case.
    const auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? Meeting::Attendee::getOwnConferenceAttendee(*conference) : nullptr;
}

}  // namespace

Services programSettingsServices(std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting) {
    Services s;
    s.account = [] { return Controllers::getAccount(); };
    // Copied, not moved, because renameSelf and setSelfCallingNumber below capture the same
    // function.
    s.meeting = meeting;
    s.preferences = []() -> Application::Preferences& { return Application::prefs(); };
    s.savePreferences = [] { Application::prefs().save(); };
    s.proxyURL = [] { return platform().getProxyURL(); };
    s.setProxy = [](const std::string& url) { Application::app().setProxy(url); };
    // Handed on for the platforms whose screen capture has methods to choose from; this one's has a single one, so
    // the application keeps nothing and the stored choice is the settings controller's alone.
    s.setScreenCaptureMethod = [](const std::string& method) { Application::app().setScreenCaptureMethod(method); };
    s.login = [](const HostCredentials& credentials) {
        if (auto home = homeScreen()) home->loginWithCredentials(credentials);
    };
    s.logout = [] {
        if (auto home = homeScreen()) home->logout();
    };
    s.forgotPassword = [] {
        if (auto home = homeScreen()) home->forgotPassword();
    };
    s.showNotification = [](const std::string& text) {
        auto* notifications = Notifications::getNotifications();
        if (!notifications) return;
        Notifications::Notification n;
        // The text serves as the message key: it is translated here, and shown unchanged if the
        // catalogue has no entry, so callers pass the untranslated message.
        n.text = boost::locale::translate(text).str();
        n.sound = true;
        notifications->show(std::move(n));
    };
    s.webSiteBase = CVN_ACCOUNT_WEB_SITE;
    s.webConfigAction = [] {
        const auto updater = Update::getUpdater();
        return updater ? updater->webConfig->config.action : std::string();
    };
    s.connectUpdater = [](std::weak_ptr<SettingsController> controller) {
        const auto updater = Update::getUpdater();
        return updater ? connectUpdaterSignals(*updater, std::move(controller))
                       : std::vector<boost::signals2::connection>();
    };
    // The phone's signals may outlive the settings controller, so each slot locks a weak reference
    // and does nothing once the controller is gone. The caller keeps the returned connections to
    // disconnect them; without a phone the list is empty.
    s.connectPhone = [](std::weak_ptr<SettingsController> weak) {
        std::vector<boost::signals2::connection> out;
        auto* phone = Phone::getPhone();
        if (!phone) return out;
        out.push_back(phone->readyChanged.connect([weak](bool ready) {
            if (auto c = weak.lock()) c->onPhoneStatus(ready);
        }));
        out.push_back(phone->phoneEnabledChanged.connect([weak](bool enabled) {
            if (auto c = weak.lock()) c->onPhoneEnabled(enabled);
        }));
        out.push_back(phone->countryListChanged.connect([weak] {
            if (auto c = weak.lock()) c->onPhoneCountryListChange();
        }));
        return out;
    };
    s.renameSelf = [meeting](const std::string& name) {
        // The attendee is looked up at the time of the change, so the name goes to the conference
        // running now; outside one it is dropped.
        if (const auto self = ownAttendee(meeting)) self->actionSetCustomName(name);
    };
    s.setSelfCallingNumber = [meeting](const std::string& number) {
        if (const auto self = ownAttendee(meeting)) self->actionSetCallingNumber(number);
    };
    return s;
}

void wireSettings(Application::WiringContext& context) {
    // The meeting function is copied out of the context, so the maker can run after the context is
    // gone.
    context.env.createSettings = [meeting = context.parts.meeting] {
        return std::make_shared<SettingsController>(programSettingsServices(meeting));
    };
}

}  // namespace Settings
