#include "Account/Plan/SubscriptionRates.h"

#include "WebAPI/Data/WebData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

web::Rate rate(const std::string& product, const std::string& bundle, bool promotion = false, int days = 0,
               float fee = 0.0f, float perUnit = 0.0f) {
    web::Rate r;
    r.product = product;
    r.attributes.bundle = bundle;
    r.promotion = promotion;
    r.promotion_days = days;
    r.recurrent_fee = fee;
    r.price_per_unit = perUnit;
    return r;
}

std::shared_ptr<web::Subscription> withEnabled(std::vector<web::Rate> rates, const std::string& trialEnded = "") {
    auto s = std::make_shared<web::Subscription>();
    s->enabled_rates = std::make_shared<web::Rates>();
    s->enabled_rates->rates = std::move(rates);
    s->customizations.bundle_trial_ended_message = trialEnded;
    return s;
}

TEST(SubscriptionRatesTest, CurrentBundleIsTheFirstExactBundleProduct) {
    struct Case {
        const char* name;
        std::shared_ptr<web::Subscription> subscription;
        std::string expectedBundle;
        std::string expectedProduct;
    };
    auto noList = std::make_shared<web::Subscription>();
    const std::vector<Case> cases{
        {"null subscription", nullptr, "", ""},
        {"null list", noList, "", ""},
        {"empty list", withEnabled({}), "", ""},
        {"first of two bundles",
         withEnabled({rate("softphone", "x"), rate("bundle", "complete_larpu"), rate("bundle", "free_larpu")}),
         "complete_larpu", "bundle"},
        {"product in other case", withEnabled({rate("Bundle", "free_larpu"), rate("BUNDLE", "free_larpu")}), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const web::Rate current = SubscriptionRates::currentBundle(c.subscription);
        EXPECT_EQ(current.attributes.bundle, c.expectedBundle);
        EXPECT_EQ(current.product, c.expectedProduct);
        if (c.expectedProduct.empty()) {
            EXPECT_EQ(current.id, 0);
            EXPECT_FALSE(current.promotion);
            EXPECT_TRUE(current.rates.empty());
        }
    }
}

TEST(SubscriptionRatesTest, SomeRatesEnabledMatchesNonEmptyBundleNamesOfEnabledRatesOnly) {
    auto onlyAvailable = std::make_shared<web::Subscription>();
    onlyAvailable->available_rates = std::make_shared<web::Rates>();
    onlyAvailable->available_rates->rates = {rate("bundle", "free_larpu")};
    onlyAvailable->enabled_rates = std::make_shared<web::Rates>();

    struct Case {
        const char* name;
        std::shared_ptr<web::Subscription> subscription;
        std::vector<std::string> names;
        bool expected;
    };
    const std::vector<Case> cases{
        {"any product carries it", withEnabled({rate("softphone", "free_larpu")}), {"free_larpu"}, true},
        {"empty names", withEnabled({rate("bundle", "free_larpu")}), {}, false},
        {"only available carries it", onlyAvailable, {"free_larpu"}, false},
        {"empty bundle never matches", withEnabled({rate("bundle", "")}), {""}, false},
        {"case differs", withEnabled({rate("bundle", "Free_larpu")}), {"free_larpu"}, false},
        {"second name", withEnabled({rate("x", "a"), rate("y", "complete_plenaro")}), {"q", "complete_plenaro"}, true},
        {"null subscription", nullptr, {"free_larpu"}, false},
        {"null list", std::make_shared<web::Subscription>(), {"free_larpu"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SubscriptionRates::isSomeRatesEnabled(c.subscription, c.names), c.expected);
    }
}

TEST(SubscriptionRatesTest, PaymentIsAPromotionOrAFeeOtherThanZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<web::Rate> rates;
        bool expected;
    };
    const std::vector<Case> cases{
        {"all free", {rate("a", ""), rate("b", "")}, false},
        {"price per unit 0.01", {rate("a", ""), rate("b", "", false, 0, 0.0f, 0.01f)}, true},
        {"promotion with zero fees", {rate("a", "", true)}, true},
        {"recurrent fee", {rate("a", "", false, 0, 4.5f)}, true},
        {"negative fee", {rate("a", "", false, 0, -1.0f)}, true},
        {"NaN fee", {rate("a", "", false, 0, nan)}, true},
        {"no rates", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SubscriptionRates::isPaymentFound(withEnabled(c.rates)), c.expected);
    }
    EXPECT_FALSE(SubscriptionRates::isPaymentFound(nullptr));
    EXPECT_FALSE(SubscriptionRates::isPaymentFound(std::make_shared<web::Subscription>()));
}

TEST(SubscriptionRatesTest, LowARPUStateFollowsTheCurrentBundleOnly) {
    using S = LowARPUState;
    struct Case {
        const char* name;
        std::shared_ptr<web::Subscription> subscription;
        S state;
        int days;
    };
    const std::vector<Case> cases{
        {"free, trial ended on", withEnabled({rate("bundle", "free_larpu")}, "on"), S::ReactivationNeeded, 0},
        {"free, trial ended ON", withEnabled({rate("bundle", "free_larpu")}, "ON"), S::AudioOnly, 0},
        {"free, other word", withEnabled({rate("bundle", "free_larpu")}, "yes"), S::AudioOnly, 0},
        {"free, empty message", withEnabled({rate("bundle", "free_larpu")}), S::AudioOnly, 0},
        {"complete on promotion", withEnabled({rate("bundle", "complete_larpu", true, 5)}), S::ExpireXDays, 5},
        {"complete without promotion", withEnabled({rate("bundle", "complete_larpu", false, 5)}), S::None, 0},
        {"not the current bundle", withEnabled({rate("bundle", "basic"), rate("bundle", "free_larpu")}, "on"), S::None,
         0},
        {"free bundle not a bundle product", withEnabled({rate("addon", "free_larpu")}, "on"), S::None, 0},
        {"null subscription", nullptr, S::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LowARPUInfo info = SubscriptionRates::getLowARPUInfo(c.subscription);
        EXPECT_EQ(info.lowARPUState, static_cast<int32_t>(c.state));
        EXPECT_EQ(info.days, c.days);
    }
}

}  // namespace
