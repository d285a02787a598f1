// The program's wiring of the analytics: every member of the controller's environment is filled or waits for a
// named subsystem.
#include "Composition/AnalyticsWiring.h"

#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>

namespace {

#define CVN_ANALYTICS_ENVIRONMENT(X) \
    X(subscriptionId) X(deviceGuid) X(meetingState) X(platformTag) X(osVersion) X(appVersion) X(now)
CVN_ENVIRONMENT_ROWS(analytics_environment, Controllers::AnalyticsController::Environment, CVN_ANALYTICS_ENVIRONMENT)

TEST(AnalyticsWiringTest, EveryEnvironmentMemberIsFilledOrWaitsForANamedSubsystem) {
    Application::App::Environment application;
    Application::compose(cvn::testing::environmentParts(application));
    cvn::testing::expectFilledOrWaiting(analytics_environment::rows(Controllers::programAnalyticsEnvironment()),
                                        Controllers::analyticsWaiting());
    Application::resetForTesting();
}

}  // namespace
