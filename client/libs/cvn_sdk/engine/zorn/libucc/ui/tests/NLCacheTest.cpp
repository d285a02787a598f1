#include "cvn_libucc_ui/UCC/UI/NLCache.h"

#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_testing/FakeChatServer.h"

#include <map>
#include <string>

namespace cvn::testing {
namespace {

namespace cw = chatwire;

// A cache whose entries the test puts in, pending a lookup; it records each change.
class TestNLCache final : public UCC::UI::ANLCache {
public:
    using ANLCache::ANLCache;
    void add(const std::string& number) {
        RefObj::Ptr<UCC::UI::NLCEntry> entry(new UCC::UI::NLCEntry(number));
        m_entries[keyOf(number)] = entry;
        m_pending[keyOf(number)] = entry;
    }
    const UCC::UI::NLCEntry* find(const std::string& number) const {
        auto it = m_entries.find(keyOf(number));
        return it == m_entries.end() ? nullptr : it->second.get();
    }
    size_t pending() const { return m_pending.size(); }
    std::vector<std::string> changed;

protected:
    void onEntryChanged(UCC::UI::NLCEntry* entry) override { changed.push_back(entry->number); }
};

class CachingClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    UCC::UI::ANLCache* createNLCache() override { return new TestNLCache(netClient(), 0); }
    TestNLCache& cache() { return static_cast<TestNLCache&>(*nlCache()); }
};

TEST(NLCEntryTest, FirstAnswerAlwaysCounts) {
    struct Step {
        uint64_t uid;
        int a, b;
        bool changed;
    };
    const Step steps[] = {
        {0, -1, -1, true}, {0, -1, -1, false}, {42, -1, -1, true}, {42, 1, 2, true}, {42, 1, 2, false}};
    UCC::UI::NLCEntry entry("15550100");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.uid);
        EXPECT_EQ(entry.sync(s.uid, s.a, s.b), s.changed);
        EXPECT_NE(entry.syncTime, 0u);
    }
}

class NLCacheTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override { UCC::Client::setAllowPlainLoginForTesting(true); }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
};

TEST_F(NLCacheTest, PendingNumbersLookedUpWhenReady) {
    team.start();
    team.wait4Run();
    auto caching = std::make_unique<CachingClient>(team.ioService());
    CachingClient& c = *caching;
    client = std::move(caching);
    c.init(0, "", false);
    c.cache().add("15550100");
    c.cache().add("15550199");

    FakeChatServer server(FakeChatServer::Options{});
    server.setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 36 || request.u16At(16) != 3 || request.u16At(18) != 6) return {};
        const auto number = request.find(71);
        if (!number) return {};
        if (number->value == "+15550199") {
            cw::Packet error = cw::make(2, 0, cw::Response | cw::Last, request.requestId);
            error.body = cw::Body().u32(1, 404).str(2, "unknown").bytes();
            return {error};
        }
        cw::Packet ok = cw::make(1, 0, cw::Response | cw::Last, request.requestId);
        std::string signed112;  // a signed 32-bit entry
        cw::putU32(signed112, 112u | (uint32_t(cw::S32) << 24));
        cw::putU32(signed112, 7);
        ok.body = cw::Body().u64(65, 77).str(71, number->value).raw(signed112).u32(900, 1).bytes();
        return {ok};
    });
    UCC::ConnectionInfo info;
    info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
    info.registeredUser = true;
    info.login = "ann";
    info.password = "secret-pw";
    c.connect(info, false);
    ASSERT_TRUE(pumpUntil([&] { return c.netClient()->isConnected(); }));
    c.setReadyTrue();
    ASSERT_TRUE(pumpUntil([&] { return c.cache().changed.size() == 2; }));

    const UCC::UI::NLCEntry* known = c.cache().find("15550100");
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->uid, 77u);
    EXPECT_EQ(known->value112, 7);
    EXPECT_EQ(known->value113, -1);
    const UCC::UI::NLCEntry* failed = c.cache().find("15550199");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->uid, 0u);
    EXPECT_EQ(failed->value112, -1);
    EXPECT_EQ(c.cache().pending(), 0u);
    EXPECT_EQ(c.offMainThread, 0);
}

}  // namespace
}  // namespace cvn::testing
