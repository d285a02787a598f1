/*
 * Checks a token cache and the record that copies tokens to and from it. The first three tests
 * drive the cache alone: merging writes, whole replacement and the generation number that tells a
 * real change from a repeated write. The last two run tables of cases, each on a fresh cache,
 * through the record's serialize and deserialize. A missing key and an empty value both read as
 * "", so the expectations do not tell them apart.
 */
#include "cvn_webservices/rz/web/Cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace {

using rz::web::AccessTokenCache;
using rz::web::Cache;
using Pairs = std::map<std::string, std::string>;

// Lists both keys even when the cache holds neither, so an expected map has to name both as well.
// The two reads are separate calls; another thread could write between them.
Pairs contents(const Cache& cache) {
    return {{"access_token", cache.get("access_token")}, {"refresh_token", cache.get("refresh_token")}};
}

AccessTokenCache record(std::string access, std::string refresh, bool useCache = true) {
    AccessTokenCache r;
    r.use_cache = useCache;
    r.access_token = std::move(access);
    r.refresh_token = std::move(refresh);
    return r;
}

TEST(CacheTest, GetSetReset) {
    Cache cache;
    EXPECT_EQ(cache.get("access_token"), "");
    cache.set({});
    EXPECT_EQ(contents(cache), (Pairs{{"access_token", ""}, {"refresh_token", ""}}));
    cache.set({{"access_token", "A"}, {"refresh_token", "R"}});
    // A write merges: only the access token turns from A to B, while R, which is not named here,
    // stays.
    cache.set({{"access_token", "B"}});
    EXPECT_EQ(contents(cache), (Pairs{{"access_token", "B"}, {"refresh_token", "R"}}));
    cache.reset();
    EXPECT_EQ(contents(cache), (Pairs{{"access_token", ""}, {"refresh_token", ""}}));
}

TEST(CacheTest, GenerationCountsRealChangesOnly) {
    Cache cache;
    const uint64_t start = cache.generation();
    cache.set({{"access_token", "A"}});
    const uint64_t afterA = cache.generation();
    EXPECT_NE(afterA, start);
    cache.set({{"access_token", "A"}});
    EXPECT_EQ(cache.generation(), afterA);
    // The number from before the first write is stale, so the write is refused and "A" stays. With
    // the current number the same kind of write goes through.
    EXPECT_FALSE(cache.setIfUnchanged(start, {{"access_token", "old"}}));
    EXPECT_EQ(cache.get("access_token"), "A");
    EXPECT_TRUE(cache.setIfUnchanged(afterA, {{"access_token", "B"}}));
    EXPECT_EQ(cache.get("access_token"), "B");
}

TEST(CacheTest, ReplaceSwapsTheWholeContentAtOnce) {
    Cache cache;
    // "other" is there to tell replace from set: a merging write would leave it behind.
    cache.set({{"access_token", "A0"}, {"refresh_token", "R0"}, {"other", "x"}});
    const uint64_t before = cache.generation();
    cache.replace({{"access_token", ""}, {"refresh_token", ""}});
    EXPECT_EQ(contents(cache), (Pairs{{"access_token", ""}, {"refresh_token", ""}}));
    EXPECT_EQ(cache.get("other"), "") << "keys outside the new content are gone";
    EXPECT_NE(cache.generation(), before);
    const uint64_t same = cache.generation();
    cache.replace({{"access_token", ""}, {"refresh_token", ""}});
    EXPECT_EQ(cache.generation(), same) << "the same content is no change";

    // A reader racing with replacements only ever sees one whole pair or the other, never an empty cache.
    cache.replace({{"access_token", "A1"}, {"refresh_token", "R1"}});
    // A1/R1 must be in place before the reader starts, or it would count the earlier empty token
    // as torn. The reader samples the access token alone; anything but A1 or A2 means it caught
    // the cache halfway through a replacement.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string access = cache.get("access_token");
            if (access != "A1" && access != "A2") ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i)
        cache.replace({{"access_token", i % 2 ? "A1" : "A2"}, {"refresh_token", i % 2 ? "R1" : "R2"}});
    // The reader loops until it sees this flag, so join would never return if it came first.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(CacheTest, Serialize) {
    struct Case {
        const char* name;
        AccessTokenCache record;
        Pairs expected;
    };
    const Case cases[] = {
        {"both", record("A", "R"), {{"access_token", "A"}, {"refresh_token", "R"}}},
        // An empty refresh token never wipes the cached one.
        {"access only", record("A", ""), {{"access_token", "A"}, {"refresh_token", "R0"}}},
        {"refresh only", record("", "R"), {{"access_token", "A0"}, {"refresh_token", "R"}}},
        {"neither", record("", ""), {{"access_token", "A0"}, {"refresh_token", "R0"}}},
        {"use_cache off writes all the same", record("A", "R", false), {{"access_token", "A"}, {"refresh_token", "R"}}},
    };
    // Starting from A0 and R0 shows which half was written: a value ending in 0 afterwards was
    // left alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        cache.set({{"access_token", "A0"}, {"refresh_token", "R0"}});
        c.record.serialize(cache);
        EXPECT_EQ(contents(cache), c.expected);
    }
}

TEST(CacheTest, Deserialize) {
    struct Case {
        const char* name;
        AccessTokenCache record;
        Pairs cached;
        // The access token comes first, the refresh token second.
        std::pair<std::string, std::string> expected;
    };
    // The access token decides. If the record has one, or the cache has none, the record stays as
    // it was. Otherwise both tokens come from the cache, even an empty refresh token: "mine" gives
    // way to "" so that a refresh token is not paired with a foreign access token.
    const Case cases[] = {
        {"use_cache off", record("", "", false), {{"access_token", "A"}, {"refresh_token", "R"}}, {"", ""}},
        {"caller's token wins", record("C", ""), {{"access_token", "A"}, {"refresh_token", "R"}}, {"C", ""}},
        {"filled from cache", record("", ""), {{"access_token", "A"}, {"refresh_token", "R"}}, {"A", "R"}},
        {"cached pair replaces refresh", record("", "mine"), {{"access_token", "A"}}, {"A", ""}},
        {"no cached access token", record("", "mine"), {{"refresh_token", "R"}}, {"", "mine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        cache.set(c.cached);
        // The cases are const and deserialize writes into the record, so it works on a copy.
        AccessTokenCache r = c.record;
        r.deserialize(cache);
        EXPECT_EQ(r.access_token, c.expected.first);
        EXPECT_EQ(r.refresh_token, c.expected.second);
    }
}

}  // namespace
