#include "cvn_webservices/rz/web/CacheGuard.h"
#include "cvn_webservices/rz/web/Parameters.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using rz::web::Cache;
using rz::web::CacheGuard;
using rz::web::SubscriptionParameters;
using Pairs = std::map<std::string, std::string>;

Pairs contents(const Cache& cache) {
    return {{"access_token", cache.get("access_token")}, {"refresh_token", cache.get("refresh_token")}};
}

TEST(ParametersTest, GuardTable) {
    struct Case {
        const char* name;
        std::string access;
        std::string refresh;
        bool useCache;
        Pairs cachedBefore;
        std::string builtWith;
        Pairs cachedAfter;
    };
    const Case cases[] = {
        {"caller's pair is sent and cached",
         "A",
         "R",
         true,
         {{"access_token", "X"}, {"refresh_token", "Y"}},
         "A",
         {{"access_token", "A"}, {"refresh_token", "R"}}},
        {"cached pair is used and kept",
         "",
         "",
         true,
         {{"access_token", "A"}, {"refresh_token", "R"}},
         "A",
         {{"access_token", "A"}, {"refresh_token", "R"}}},
        {"use_cache off sends empty tokens",
         "",
         "",
         false,
         {{"access_token", "A"}, {"refresh_token", "R"}},
         "",
         {{"access_token", "A"}, {"refresh_token", "R"}}},
        // Token loss mended: an access token without refresh token keeps the cached refresh token.
        {"access token alone keeps the refresh token",
         "A",
         "",
         true,
         {{"access_token", "X"}, {"refresh_token", "R"}},
         "A",
         {{"access_token", "A"}, {"refresh_token", "R"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        cache.set(c.cachedBefore);
        SubscriptionParameters caller;
        caller.access_token = c.access;
        caller.refresh_token = c.refresh;
        caller.use_cache = c.useCache;
        caller.meeting_url = "m";
        {
            CacheGuard<SubscriptionParameters> guard(cache, caller);
            EXPECT_EQ(guard.params.access_token, c.builtWith);
            EXPECT_EQ(guard.params.meeting_url, "m");
        }
        EXPECT_EQ(caller.access_token, c.access);
        EXPECT_EQ(contents(cache), c.cachedAfter);
    }
}

TEST(ParametersTest, GuardNeverOverwritesAPairRenewedMeanwhile) {
    Cache cache;
    cache.set({{"access_token", "old"}, {"refresh_token", "oldR"}});
    struct Case {
        const char* name;
        std::string access;
        std::string refresh;
    };
    // Whether the guard took the pair from the cache or from its caller, a renewal after its start wins.
    const Case cases[] = {{"from cache", "", ""}, {"from caller", "mine", "mineR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.set({{"access_token", "old"}, {"refresh_token", "oldR"}});
        SubscriptionParameters caller;
        caller.access_token = c.access;
        caller.refresh_token = c.refresh;
        {
            CacheGuard<SubscriptionParameters> guard(cache, caller);
            // The answer arrived and the token was renewed while the call was still being started.
            cache.set({{"access_token", "new"}, {"refresh_token", "newR"}});
        }
        EXPECT_EQ(contents(cache), (Pairs{{"access_token", "new"}, {"refresh_token", "newR"}}));
    }
}

TEST(ParametersTest, GuardWritesBackDuringUnwinding) {
    Cache cache;
    SubscriptionParameters caller;
    caller.access_token = "A";
    try {
        CacheGuard<SubscriptionParameters> guard(cache, caller);
        throw std::runtime_error("not implemented");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(cache.get("access_token"), "A");
}

TEST(ParametersTest, Defaults) {
    const rz::web::ContactPhoneNumber number;
    EXPECT_EQ(number.id, -1);
    EXPECT_EQ(number.id_text, "");
    EXPECT_FALSE(number.primary);
    const rz::web::InvitationParameters invitation;
    EXPECT_TRUE(invitation.use_cache);
    EXPECT_FALSE(invitation.timeout.is_defined());
    const rz::web::BroadcastParameters broadcast;
    EXPECT_FALSE(broadcast.type.is_defined());
    EXPECT_FALSE(broadcast.limit.is_defined());
}

TEST(ParametersTest, OptValueIsDefinedWhenValueDiffersFromMarker) {
    struct Case {
        std::string undefined;
        std::string value;
        bool defined;
    };
    const Case cases[] = {{"x", "x", false}, {"", "x", true}, {"", "", false}, {"ab", "a", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.undefined + "|" + c.value);
        rz::toolkit::opt_value<std::string> v;
        v.undefined = c.undefined;
        v.value = c.value;
        EXPECT_EQ(v.is_defined(), c.defined);
    }
    rz::toolkit::opt_value<uint32_t> timeout;
    timeout.value = 0;
    EXPECT_FALSE(timeout.is_defined());
    timeout.value = 30;
    EXPECT_TRUE(timeout.is_defined());
}

}  // namespace
