#include "Meeting/Broadcaster/BroadcasterNotificationController.h"

#include "Composition/Composition.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Meeting::BroadcasterNotificationController;
using Note = BroadcasterNotificationController::Notification;

// "id:type:filename:progress" per entry, in list order.
std::vector<std::string> describeNotes(const std::list<Note>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) {
        out.push_back(n.id + ":" + Meeting::toString(n.type) + ":" + n.filename + ":" + std::to_string(n.progress));
    }
    return out;
}

class BroadcasterNotificationControllerTest : public ::testing::Test {
protected:
    BroadcasterNotificationControllerTest() {
        host = std::make_shared<cvn::testing::FakeUIHost>(log);
        registry.set(&Application::Registry::uiHost, host);
    }
    ~BroadcasterNotificationControllerTest() override { registry.restore(); }

    size_t changeEvents() const {
        size_t n = 0;
        for (const auto& e : host->events) n += e.first == "broadcaster-notifications-change" ? 1 : 0;
        return n;
    }

    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeUIHost> host;
    cvn::testing::ScopedRegistry registry;
};

TEST_F(BroadcasterNotificationControllerTest, ListsFollowTheirOperations) {
    using Op = std::function<void(BroadcasterNotificationController&)>;
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::vector<std::string> shown;
        std::vector<std::string> closed;
        size_t events;
    };
    const Op upA = [](auto& c) { c.notify("/tmp/a.pdf", Note::uploading, "/tmp/a.pdf", 10); };
    const Op upB = [](auto& c) { c.notify("/tmp/b.mov", Note::uploading, "/tmp/b.mov", 0); };
    const Op upC = [](auto& c) { c.notify("/tmp/c.wav", Note::uploading, "/tmp/c.wav", 0); };
    const Op upA50 = [](auto& c) { c.notify("/tmp/a.pdf", Note::uploading, "/tmp/a.pdf", 50); };
    const Op procA = [](auto& c) { c.notify("/tmp/a.pdf", Note::processing, "/tmp/a.pdf", 0); };
    const Op closeA = [](auto& c) { c.close("/tmp/a.pdf"); };
    const Case cases[] = {
        {"three uploads newest first; progress does not reorder",
         {upA, upB, upC, upA50},
         {"/tmp/c.wav:uploading:c.wav:0", "/tmp/b.mov:uploading:b.mov:0", "/tmp/a.pdf:uploading:a.pdf:50"},
         {},
         4},
        {"closed entry stays hidden while its type stays",
         {upA, upB, closeA, upA50},
         {"/tmp/b.mov:uploading:b.mov:0"},
         {"/tmp/a.pdf:uploading:a.pdf:10"},
         3},
        {"closed entry comes back at the top when its type changes",
         {upA, upB, closeA, procA},
         {"/tmp/a.pdf:processing:a.pdf:0", "/tmp/b.mov:uploading:b.mov:0"},
         {},
         4},
        {"remove of an id only in the closed list does nothing",
         {upA, closeA, [](auto& c) { c.remove("/tmp/a.pdf"); }},
         {},
         {"/tmp/a.pdf:uploading:a.pdf:10"},
         2},
        {"remove and close of unknown ids send nothing",
         {upA, [](auto& c) { c.remove("x"); }, [](auto& c) { c.close("x"); }},
         {"/tmp/a.pdf:uploading:a.pdf:10"},
         {},
         1},
        {"remove drops the shown entry",
         {upA, upB, [](auto& c) { c.remove("/tmp/a.pdf"); }},
         {"/tmp/b.mov:uploading:b.mov:0"},
         {},
         3},
        {"a service name without separators is shown whole",
         {[](auto& c) { c.notify("r1", Note::fail, "Quarterly report", 40); }},
         {"r1:fail:Quarterly report:40"},
         {},
         1},
        {"clear empties both lists silently", {upA, upB, closeA, [](auto& c) { c.clear(); }}, {}, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->events.clear();
        BroadcasterNotificationController controller;
        for (const auto& op : c.ops) op(controller);
        EXPECT_EQ(describeNotes(controller.shownNotifications()), c.shown);
        EXPECT_EQ(describeNotes(controller.closedNotifications()), c.closed);
        EXPECT_EQ(changeEvents(), c.events);
        EXPECT_EQ(host->events.size(), c.events) << "no other event";
    }
}

TEST_F(BroadcasterNotificationControllerTest, ScriptFormNamesTheType) {
    struct Case {
        Note::Type type;
        const char* name;
    };
    for (const Case c :
         {Case{Note::success, "success"}, Case{Note::uploading, "uploading"}, Case{Note::processing, "processing"},
          Case{Note::fail, "fail"}, Case{static_cast<Note::Type>(9), "none"}}) {
        const Note note{"id1", c.type, "talk.mov", 42};
        const sciter::value value = note.toScript();
        EXPECT_EQ(value.get_item("type").get_chars(), c.name);
        EXPECT_EQ(value.get_item("id").get_chars(), "id1");
        EXPECT_EQ(value.get_item("filename").get_chars(), "talk.mov");
        EXPECT_EQ(value.get_item("progress").get_int64(), 42);
    }
}

}  // namespace
