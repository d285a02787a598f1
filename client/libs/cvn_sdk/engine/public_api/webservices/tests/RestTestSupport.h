#pragma once

#include "cvn_webservices/rz/web/Configuration.h"
#include "cvn_webservices/rz/web/Entities.h"
#include "cvn_webservices/rz/web/Entity.h"

#include "TestSupport.h"

#include "cvn_testing/FakeRestService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>

namespace cvn::testing {

using RestHandlerSet = rz::web::Entity<rz::web::string_entity>::HandlerSet;

// A REST client's world: the fake service, the io thread of the requests and the configuration with the fake's
// credentials. Each call is run to its end: the fake saw it and the handler set got its one result.
class RestFixture : public ::testing::Test {
protected:
    RestFixture() {
        fake.otherwise([](const RestCall&) { return FakeRestService::json(R"({"retcode":0})"); });
    }

    rz::web::Configuration configuration(int32_t apiVersion) const {
        rz::web::Configuration c;
        c.apiVersion = apiVersion;
        c.baseUrl = fake.baseUrl();
        c.clientId = FakeRestService::kClientId;
        c.clientSecret = FakeRestService::kClientSecret;
        return c;
    }

    RestHandlerSet handlers(bool withProgress = false) {
        RestHandlerSet set;
        set.result = [this](boost::shared_ptr<rz::web::string_entity>) { ++results; };
        if (withProgress)
            set.progress = [this](unsigned long long, unsigned long long, RefObj::Ptr<rz::HTTPRequest>) {
                ++progressReports;
            };
        return set;
    }

    // Runs a call that must start; the request as the fake received it.
    std::optional<RestCall> sent(const std::function<bool(RestHandlerSet)>& call, bool withProgress = false) {
        const size_t before = fake.calls().size();
        const int resultsBefore = results.load();
        if (!call(handlers(withProgress))) {
            ADD_FAILURE() << "the call did not start";
            return std::nullopt;
        }
        if (!fake.waitForCalls(before + 1)) {
            ADD_FAILURE() << "the fake saw no request";
            return std::nullopt;
        }
        EXPECT_TRUE(waitUntil([&] { return results.load() > resultsBefore; })) << "no result";
        EXPECT_TRUE(io.drain());
        return fake.calls().at(before);
    }

    // Runs a call that must be refused: false, nothing reaches the fake, no callback.
    void refused(const std::function<bool(RestHandlerSet)>& call) {
        const size_t before = fake.calls().size();
        const int resultsBefore = results.load();
        EXPECT_FALSE(call(handlers()));
        EXPECT_TRUE(io.drain());
        EXPECT_EQ(fake.calls().size(), before);
        EXPECT_EQ(results.load(), resultsBefore);
    }

    FakeRestService fake;
    IoThread io;
    std::atomic<int> results{0};
    std::atomic<int> progressReports{0};
};

// The raw query or form text with the values that change from run to run replaced: "_t" by T, "sig" by SIG,
// "rand" by R and "restriction_sig" by RSIG.
inline std::string stable(const std::string& raw) {
    static const std::regex t("(^|&)_t=[^&]*"), sig("(^|&)sig=[^&]*"), rnd("(^|&)rand=[^&]*"),
        rsig("(^|&)restriction_sig=[^&]*");
    std::string out = std::regex_replace(raw, t, "$1_t=T");
    out = std::regex_replace(out, sig, "$1sig=SIG");
    out = std::regex_replace(out, rnd, "$1rand=R");
    return std::regex_replace(out, rsig, "$1restriction_sig=RSIG");
}

// An adapter of the given API version against the fake, with its token cache seeded and read back as a pair.
template <class Adapter, int32_t ApiVersion>
class AdapterFixture : public RestFixture {
protected:
    AdapterFixture() : adapter(configuration(ApiVersion), io.io()) {}

    void seed(const std::string& access, const std::string& refresh) {
        adapter.getCache().reset();
        adapter.getCache().set({{"access_token", access}, {"refresh_token", refresh}});
    }
    std::pair<std::string, std::string> cached() {
        return {adapter.getCache().get("access_token"), adapter.getCache().get("refresh_token")};
    }

    Adapter adapter;
};

// A parameters record carrying the given token pair.
template <class P>
P tokens(const std::string& access, const std::string& refresh) {
    P p;
    p.access_token = access;
    p.refresh_token = refresh;
    return p;
}

}  // namespace cvn::testing
