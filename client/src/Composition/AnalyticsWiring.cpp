/*
 * Connects the analytics controller to the application by filling its environment with getters and
 * installing the closures that create it, track the start action and wait for it. The getters read
 * preferences, platform and meeting state at each call, so later changes are seen. Tracking and
 * waiting both cope with there being no controller.
 */
#include "Composition/AnalyticsWiring.h"

#include "Analytics/AnalyticsController.h"
#include "Composition/Composition.h"
#include "Meeting/IMeetingController.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"

#include <utility>

namespace Controllers {

namespace {

std::shared_ptr<AnalyticsController> makeAnalytics() {
    return std::make_shared<AnalyticsController>(programAnalyticsEnvironment());
}

}  // namespace

// Over the preferences, the platform and the meeting controller.
AnalyticsController::Environment programAnalyticsEnvironment() {
    AnalyticsController::Environment e;
    e.subscriptionId = [] { return Application::prefs().identity.subscription_id; };
    e.deviceGuid = [] { return Application::prefs().personal_number.guid; };
    e.meetingState = [] {
        // The accessor is tested before it is called, because calling an empty std::function
        // throws. With no accessor or no controller the state reads as 0.
        const auto& meeting = Application::app().environment().meeting;
        const auto controller = meeting ? meeting() : nullptr;
        return controller ? static_cast<int>(controller->getMeetingState()) : 0;
    };
    e.platformTag = [] { return platform().tag(); };
    e.osVersion = [] { return platform().version(); };
    e.appVersion = [] { return platform().getAppVersion(); };
    return e;
}

const std::vector<Application::WaitingMember>& analyticsWaiting() {
    static const std::vector<Application::WaitingMember> waiting = {
        {"now", "none: empty is the controller's own clock"},
    };
    return waiting;
}

void wireAnalytics(Application::WiringContext& context) {
    auto& env = context.env;
    // Creator and address are installed together or not at all; the address is copied into the
    // closure, so it doesn't depend on the context staying alive.
    if (!context.parts.analyticsURL.empty()) {
        env.createAnalytics = makeAnalytics;
        env.analyticsURL = [url = context.parts.analyticsURL] { return url; };
    }
    env.trackAppInitiationEvent = [](const std::string& action) {
        if (auto* analytics = getAnalytics()) analytics->trackAppInitiationEvent(action, "", "", false);
    };
    env.waitForAnalytics = [](std::function<void()> done) {
        auto* analytics = getAnalytics();
        // The callback must run even without a controller, or whoever waits for it would never
        // continue.
        if (!analytics) {
            done();
            return;
        }
        analytics->waitForComplete([done = std::move(done)](unsigned int) { done(); });
    };
}

}  // namespace Controllers
