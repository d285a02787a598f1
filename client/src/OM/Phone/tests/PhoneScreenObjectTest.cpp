#include "OM/Phone/PhoneScreen.h"

#include "OM/Phone/PhoneResourceItem.h"
#include "Phone/Resources/ResourceItem.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace PhoneScreenObjectTest_ {

using sciter::value;

class Call : public Phone::ResourceItem {
public:
    explicit Call(std::string id) : Phone::ResourceItem(std::make_shared<Phone::ResourceEnvironment>()) {
        resourceId = std::move(id);
    }
    Phone::ResourceType getType() const override { return Phone::ResourceHistory; }
    void deleteItem() override {}
};

class PhoneScreenObjectTest : public ::testing::Test {
protected:
    PhoneScreenObjectTest() {
        auto s = std::make_shared<OM::PhoneScreenSource>();
        s->hasList = [this] { return state.currentResource != 0; };
        s->totalItems = [this] { return uint32_t(list.size()); };
        s->itemAt = [this](uint32_t i) { return i < list.size() ? list[i] : nullptr; };
        s->lastHistoryItem = [this] { return history.empty() ? nullptr : history.front(); };
        s->switchPanel = [this](int32_t type) { switched.push_back(type); };
        s->deleteAll = [this] { ++deletions; };
        s->state = [this] { return state; };
        s->counters = [this] { return counters; };
        object = new OM::PhoneScreen(s, nullptr);
    }
    value call(const char* name, std::vector<value> args = {}) {
        return cvn::uikit::Kit::callMethod(object.ptr(), name, args);
    }
    value get(const char* name) { return cvn::uikit::Kit::getProperty(object.ptr(), name); }
    static std::vector<std::string> keys(const value& map) {
        std::vector<std::string> out;
        if (map.map_items()) {
            for (const auto& [k, v] : *map.map_items()) out.push_back(k);
        }
        return out;
    }

    cvn::mainloop::TestMainLoop loop;
    std::vector<std::shared_ptr<Phone::ResourceItem>> list;
    std::vector<std::shared_ptr<Phone::ResourceItem>> history;
    std::vector<int32_t> switched;
    int deletions = 0;
    OM::PhoneScreenSource::State state;
    OM::PhoneScreenSource::Counters counters;
    sciter::om::hasset<OM::PhoneScreen> object;
};

TEST_F(PhoneScreenObjectTest, TheListServesItsEntriesAndNothingWithoutAPanel) {
    list = {std::make_shared<Call>("1"), std::make_shared<Call>("2")};
    // No panel chosen: no list at all.
    EXPECT_EQ(value(0), call("totalItems"));
    EXPECT_TRUE(call("itemAt", {value(0)}).is_undefined());
    EXPECT_TRUE(get("currentResource").is_undefined());

    state.currentResource = 1;
    EXPECT_EQ(value(2), call("totalItems"));
    const value first = call("itemAt", {value(0)});
    const value again = call("itemAt", {value(0)});
    ASSERT_TRUE(first.is_asset());
    EXPECT_NE(first.get_asset(), again.get_asset()) << "each call makes its own object";
    EXPECT_EQ(value("1"), cvn::uikit::Kit::getProperty(first.get_asset(), "resourceId"));
    EXPECT_EQ(value("2"), cvn::uikit::Kit::getProperty(call("itemAt", {value(1)}).get_asset(), "resourceId"));
    for (const value& index : {value(2), value(-1), value("first")}) {
        SCOPED_TRACE(index.to_json_literal());
        const value past = call("itemAt", {index});
        if (index.is_string()) {
            // Text reads as index 0.
            EXPECT_TRUE(past.is_asset());
        } else {
            EXPECT_TRUE(past.is_undefined());
        }
    }
    for (const value& item : {first, value(5), value()}) EXPECT_EQ(value(0), call("indexOf", {item}));

    // An entry handed out outlives the list it came from.
    list.clear();
    EXPECT_EQ(value("1"), cvn::uikit::Kit::getProperty(first.get_asset(), "resourceId"));
    EXPECT_TRUE(call("itemAt", {value(0)}).is_undefined());
}

TEST_F(PhoneScreenObjectTest, PanelsByTheirExactNames) {
    const struct {
        value text;
        int32_t type;
    } cases[] = {{value("history"), 1},   {value("voicemail"), 2}, {value("recording"), 3},
                 {value("Voicemail"), 0}, {value(""), 0},          {value(2), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.to_json_literal());
        switched.clear();
        EXPECT_TRUE(call("switchPanel", {c.text}).is_undefined());
        EXPECT_EQ(std::vector<int32_t>{c.type}, switched);
        state.currentResource = c.type;
        EXPECT_EQ(c.type ? c.text : value(), get("currentResource"));
    }
}

TEST_F(PhoneScreenObjectTest, StateCountersAndTheLastCallInTheirKeyOrder) {
    state.currentResource = 2;
    state.voicemailsVisible = true;
    state.itemsDisabled = true;
    counters = {5, 3, 2};
    const value s = call("getState");
    EXPECT_EQ((std::vector<std::string>{"resourcesListVisible", "voicemailsVisible", "voicemailsDisabled",
                                        "recordingsVisible", "itemsDisabled"}),
              keys(s));
    EXPECT_EQ(value(true), s.get_item("voicemailsVisible"));
    EXPECT_EQ(value(false), s.get_item("resourcesListVisible"));
    EXPECT_EQ(value(true), s.get_item("itemsDisabled"));
    const value c = call("getCounters");
    EXPECT_EQ((std::vector<std::string>{"all", "history", "voicemail"}), keys(c));
    EXPECT_EQ("{\"all\":5,\"history\":3,\"voicemail\":2}", c.to_json_literal());

    EXPECT_TRUE(get("lastHistoryItem").is_undefined());
    history = {std::make_shared<Call>("9"), std::make_shared<Call>("8")};
    EXPECT_EQ(value("9"), cvn::uikit::Kit::getProperty(get("lastHistoryItem").get_asset(), "resourceId"));

    call("deleteAll");
    EXPECT_EQ(1, deletions);

    // A screen without its controller answers empty.
    sciter::om::hasset<OM::PhoneScreen> bare(new OM::PhoneScreen(nullptr, nullptr));
    EXPECT_EQ(value(0), cvn::uikit::Kit::callMethod(bare.ptr(), "totalItems", {}));
    EXPECT_TRUE(cvn::uikit::Kit::getProperty(bare.ptr(), "lastHistoryItem").is_undefined());
    EXPECT_EQ(value(false), cvn::uikit::Kit::callMethod(bare.ptr(), "getState", {}).get_item("itemsDisabled"));
}

}  // namespace PhoneScreenObjectTest_
