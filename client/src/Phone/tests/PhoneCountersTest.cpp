/*
 * Runs short scripts of add, remove, change and select steps against the phone's unseen-item
 * counters and checks the totals, the number of notifications and the marks left on the items.
 * Each script plays on its own items, counters and counting sink, so no case inherits state from
 * another. The counters alter the items themselves by setting the new mark, which is why marks are
 * read back from the items at the end. A second test covers what the add and change calls return
 * and what clearing leaves alone.
 */
#include "Phone/Screen/PhoneCounters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace PhoneCountersTest {

class Item final : public Phone::ResourceItem {
public:
    Item(Phone::ResourceType type, bool isNewItem)
        : Phone::ResourceItem(std::make_shared<Phone::ResourceEnvironment>()), m_type(type) {
        // This is the flag an item arrives with. The shown mark, isNewUI, is separate and set by
        // the counters: in the first case g is new too, but only the added h ends up marked.
        isNew = isNewItem;
    }
    Phone::ResourceType getType() const override { return m_type; }
    void deleteItem() override {}

private:
    Phone::ResourceType m_type;
};

class Sink final : public Phone::IUIResourcesNotifications {
public:
    void notifyResourcesChange() override {}
    void notifyResourceItemChange(const std::string&) override {}
    void notifyCountersChange() override { ++count; }
    int count = 0;
};

// Items by letter: h and g new calls, o an old call, v and w new voice mails, r a new recording.
struct Step {
    char op;   // a add, d removed, u used (new mark cleared, then changed), s select
    // For s this is the number itself, not a digit character: {'s', 2} is cast straight to the
    // resource type.
    char arg;  // the item's letter, or for s the panel: 0 none, 1 history, 2 voice mail, 3 recordings
};

struct CounterCase {
    const char* name;
    std::vector<Step> steps;
    uint32_t all, history, voicemail;
    // Counts calls to the sink, not changed totals: selecting recordings after one added call
    // leaves the totals at 1, 1, 0 but still brings this to 2.
    int notifications;
    const char* markedNew;  // the letters of the items shown as new, in letter order
};

TEST(PhoneCountersTest, CountsUnseenNewItemsPerPanel) {
    // Numbers run all, history, voicemail, notifications. In the leaving case two adds notify once
    // each and selecting 0 accounts for the other three, giving 5. In the out-of-step case the
    // second removal of h and the use of g, which was never added, notify nothing, so the total
    // stays at 4.
    const CounterCase cases[] = {
        {"a new call while voice mails are shown", {{'s', 2}, {'a', 'h'}}, 1, 1, 0, 2, "h"},
        {"a new call while calls are shown", {{'s', 1}, {'a', 'h'}}, 0, 0, 0, 2, "h"},
        {"selecting calls keeps their marks",
         {{'a', 'h'}, {'a', 'g'}, {'a', 'h'}, {'a', 'v'}, {'a', 'w'}, {'s', 1}},
         2,
         0,
         2,
         6,
         "ghvw"},
        {"leaving the screen clears everything", {{'a', 'h'}, {'a', 'v'}, {'s', 0}}, 0, 0, 0, 5, ""},
        {"a merged call counts again, its removal once", {{'a', 'h'}, {'a', 'h'}, {'d', 'h'}}, 1, 1, 0, 3, ""},
        {"a voice mail used while its panel is shown", {{'a', 'v'}, {'s', 2}, {'u', 'v'}}, 0, 0, 0, 2, ""},
        {"a voice mail used elsewhere", {{'a', 'v'}, {'a', 'h'}, {'u', 'v'}}, 1, 1, 0, 3, "h"},
        {"old calls and recordings count nothing", {{'a', 'o'}, {'a', 'r'}, {'d', 'o'}, {'u', 'r'}}, 0, 0, 0, 0, ""},
        {"out-of-step removals never go below zero",
         {{'a', 'h'}, {'s', 1}, {'s', 2}, {'d', 'h'}, {'d', 'h'}, {'u', 'g'}},
         0,
         0,
         0,
         4,
         ""},
        {"a change of an item still marked new", {{'a', 'v'}, {'u', 'x'}}, 1, 0, 1, 1, "v"},
        {"recordings selected change nothing", {{'a', 'h'}, {'s', 3}}, 1, 1, 0, 2, "h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A letter's position here is its item's index below, so both lists must keep the same
        // order; alphabetical order also makes the marked string come out sorted.
        const std::string letters = "ghorvwx";
        std::vector<std::shared_ptr<Item>> items = {
            std::make_shared<Item>(Phone::ResourceHistory, true),
            std::make_shared<Item>(Phone::ResourceHistory, true),
            std::make_shared<Item>(Phone::ResourceHistory, false),
            std::make_shared<Item>(Phone::ResourceRecording, true),
            std::make_shared<Item>(Phone::ResourceVoiceMail, true),
            std::make_shared<Item>(Phone::ResourceVoiceMail, true),
            std::make_shared<Item>(Phone::ResourceVoiceMail, true),
        };
        // Declared before the counters, which hold a plain pointer to it, so that it outlives
        // them.
        Sink sink;
        Phone::PhoneCounters counters;
        counters.notifications = &sink;
        for (const auto& step : c.steps) {
            if (step.op == 's') {
                counters.selectResource(static_cast<Phone::ResourceType>(step.arg));
                continue;
            }
            const size_t at = letters.find(step.arg);
            // Stops a mistyped letter from indexing past the items; x passes because a seventh
            // item stands in its place.
            ASSERT_NE(at, std::string::npos);
            Phone::ResourceItemPtr item = items[at];
            if (step.op == 'a') {
                counters.onItemAdded(item);
            } else if (step.op == 'd') {
                counters.onItemRemoved(item);
            } else if (step.arg == 'x') {
                counters.onItemChanged(items[letters.find('v')]);  // not used: its mark stays
            } else {
                // The mark has to go first: a change reported for an item still marked new leaves
                // the counts as they are.
                item->setIsNewUI(false);
                counters.onItemChanged(item);
            }
        }
        EXPECT_EQ(counters.all, c.all);
        EXPECT_EQ(counters.history, c.history);
        EXPECT_EQ(counters.voicemail, c.voicemail);
        EXPECT_EQ(sink.count, c.notifications);
        std::string marked;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i]->isNewUI) marked += letters[i];
        }
        EXPECT_EQ(marked, c.markedNew);
        const size_t inSets = counters.newHistoryItems.size() + counters.newVoiceMails.size();
        EXPECT_EQ(inSets, marked.size()) << "the sets hold exactly the items marked new";
    }
}

TEST(PhoneCountersTest, ResultsAndClear) {
    // No sink is set here, so the calls below must also work without one.
    Phone::PhoneCounters counters;
    auto call = std::make_shared<Item>(Phone::ResourceHistory, true);
    auto old = std::make_shared<Item>(Phone::ResourceHistory, false);
    auto rec = std::make_shared<Item>(Phone::ResourceRecording, true);
    EXPECT_TRUE(counters.onItemAdded(call));
    EXPECT_FALSE(counters.onItemAdded(old));
    EXPECT_FALSE(counters.onItemAdded(rec));
    // A recording is refused and stays unmarked even though it arrived as new.
    EXPECT_FALSE(rec->isNewUI);
    EXPECT_FALSE(counters.onItemChanged(call)) << "still marked new";
    counters.clear();
    EXPECT_EQ(counters.all + counters.history + counters.voicemail, 0u);
    EXPECT_TRUE(counters.newHistoryItems.empty());
    EXPECT_TRUE(call->isNewUI) << "clear keeps the items' marks";
}

}  // namespace PhoneCountersTest
