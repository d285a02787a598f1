/*
 * Runs the phone screen controller on real resource stores, with a fake phone, a client that just
 * notes requests, and a sink in place of the pages. The fixture wires these together and starts
 * the controller; tests then change the plan, feed the stores or switch panels, and read the
 * screen state, the counters and the sink's log. The controller's connections keep it alive, so it
 * must be stopped before the objects it uses are destroyed.
 */
#include "Phone/IPhoneController.h"
#include "Phone/Resources/Resources.h"
#include "Phone/Screen/PhoneScreenController.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PhoneScreenControllerTest {

// Listeners are ignored because the tests call the stores directly. Requests are noted but not
// carried out, so asking for a deletion leaves the lists as they were.
class AskedClient final : public Phone::IResourceClient {
public:
    void addListener(Phone::PhoneNotificationsListener*) override {}
    void removeListener(Phone::PhoneNotificationsListener*) override {}
    void deleteVoiceMail(const std::string& id) override { asked.push_back("deleteVoiceMail " + id); }
    void deleteAllVoiceMails() override { asked.push_back("deleteAllVoiceMails"); }
    void deleteRecording(const std::string& id) override { asked.push_back("deleteRecording " + id); }
    void deleteAllRecordings() override { asked.push_back("deleteAllRecordings"); }
    void deleteCall(unsigned long long id) override { asked.push_back("deleteCall " + std::to_string(id)); }
    void deleteAllCalls() override { asked.push_back("deleteAllCalls"); }
    void markAllCallsOld() override { asked.push_back("markAllCallsOld"); }
    void markAllVmOld() override { asked.push_back("markAllVmOld"); }

    std::vector<std::string> asked;
};

// Tests edit state directly; the screen takes notice when readyChanged is raised.
class FakePhone final : public ::Phone::IPhoneController {
public:
    State& getState() override { return state; }
    bool isPhoneReady() override { return state.ready; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<::Phone::IncomingCall> getIncomingCall() override { return nullptr; }

    State state;
};

// The three kinds of notice share one log, so the tests also pin their order, such as counters
// before list.
class Sink final : public ::Phone::IUIResourcesNotifications {
public:
    void notifyResourcesChange() override { seen.push_back("list"); }
    void notifyResourceItemChange(const std::string& id) override { seen.push_back("item " + id); }
    void notifyCountersChange() override { seen.push_back("counters"); }

    std::vector<std::string> seen;
};

class PhoneScreenTest : public ::testing::Test {
protected:
    PhoneScreenTest() {
        ::Phone::ResourceEnvironment env;
        env.phoneClient = [this] { return client; };
        // The io context is never run in these tests, so whatever they check has to happen within
        // the calls themselves.
        resources = std::make_shared<::Phone::Resources>(io, env, nullptr, nullptr);
        // Attached here so that requests made through the stores reach the client.
        resources->reset(client);
        ::Phone::PhoneScreenServices services;
        services.phone = [this] { return &phone; };
        services.resources = [this] { return resources; };
        // The answer is held back, not given at once, so a test can change the panel between
        // question and answer.
        services.confirm = [this](const std::string& question, std::function<void(const std::string&)> answer) {
            questions.push_back(question);
            pendingAnswer = std::move(answer);
        };
        screen = std::make_shared<::Phone::PhoneScreenController>(services);
        screen->start(&sink);
    }
    ~PhoneScreenTest() override {
        // The last test gives up the pointer itself, hence the check. Letting go of the pointer
        // would not be enough elsewhere, since a started controller is held by its own
        // connections.
        if (screen) screen->stop();
    }

    // The fields are set before the signal, because the screen reads them while handling it.
    void plan(uint32_t level, bool freePlus) {
        phone.state.level = level;
        phone.state.freePlusEnabled = freePlus;
        phone.readyChanged(true);
    }
    // Each one goes to the front, so after v1, v2 and v3 the list reads v3, v2, v1.
    void addVoiceMail(const std::string& id, bool isNew) {
        SPP::VoiceMail vm;
        vm.id = id;
        vm.caller = "+14155550100";
        vm.url = "https://vm.example/" + id + ".mp3";
        vm.callTime = 1700000000;
        resources->voiceMailStore()->onVoiceMailAdded(&vm, 0, isNew);
    }
    // The id alone identifies the item; position 0 is passed even when it sits elsewhere.
    void removeVoiceMail(const std::string& id) {
        SPP::VoiceMail vm;
        vm.id = id;
        resources->voiceMailStore()->onVoiceMailRemoved(&vm, 0);
    }
    void addCall(uint64_t id, bool isNew) {
        SPP::HistoryItem h;
        h.id = id;
        h.remote = "+1415555" + std::to_string(1000 + id);  // never merged with its neighbour
        h.dir = SPP::DirIn;
        h.startTime = 1700000000 + static_cast<uint32_t>(id);
        resources->historyStore()->onHistoryItemAdded(&h, 0, isNew);
    }

    // Declared first, so the main loop exists before everything else here and is destroyed after
    // it.
    cvn::mainloop::TestMainLoop loop;
    boost::asio::io_context io;
    std::shared_ptr<AskedClient> client = std::make_shared<AskedClient>();
    FakePhone phone;
    Sink sink;
    std::shared_ptr<::Phone::Resources> resources;
    std::vector<std::string> questions;
    std::function<void(const std::string&)> pendingAnswer;
    // Declared last and so destroyed first, while the phone, sink and resources it refers to still
    // exist.
    std::shared_ptr<::Phone::PhoneScreenController> screen;
};

TEST_F(PhoneScreenTest, PlanDecidesWhichPanelsShowTheirListAndWhichAreDisabled) {
    struct Case {
        uint32_t level;
        bool freePlus;
        ::Phone::ResourceType panel;
        bool vmVisible, vmDisabled, recVisible, listVisible, itemsDisabled;
    };
    using namespace ::Phone;
    // Voice mails and recordings show from level 2 on. Voice mail is disabled below level 3 unless
    // freePlus is set, so level 2 lists it but with its items disabled. The history list shows at
    // any of these levels, and items are disabled just on the voice mail panel.
    const Case cases[] = {
        {1, false, ResourceVoiceMail, false, true, false, false, true},
        {1, true, ResourceVoiceMail, false, false, false, false, false},
        {1, false, ResourceRecording, false, true, false, false, false},
        {1, false, ResourceHistory, false, true, false, true, false},
        {2, false, ResourceVoiceMail, true, true, true, true, true},
        {2, true, ResourceVoiceMail, true, false, true, true, false},
        {2, false, ResourceRecording, true, true, true, true, false},
        {3, false, ResourceVoiceMail, true, false, true, true, false},
        {4, true, ResourceVoiceMail, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        // The plan may be known before the panel is picked or arrive while it shows: the same rules hold.
        for (const bool planFirst : {true, false}) {
            SCOPED_TRACE("level " + std::to_string(c.level) + " freePlus " + std::to_string(c.freePlus) + " panel " +
                         std::to_string(c.panel) + (planFirst ? " plan first" : " panel first"));
            // Back to no panel and level 0, so nothing from the previous run can make the next one
            // pass.
            screen->switchPanel(ResourceNone, false);
            plan(0, false);
            if (planFirst) plan(c.level, c.freePlus);
            screen->switchPanel(c.panel, true);
            if (!planFirst) plan(c.level, c.freePlus);
            const auto& s = screen->getState();
            EXPECT_EQ(s.currentResource, c.panel);
            EXPECT_EQ(s.voicemailsVisible, c.vmVisible);
            EXPECT_EQ(s.voicemailsDisabled, c.vmDisabled);
            EXPECT_EQ(s.recordingsVisible, c.recVisible);
            EXPECT_EQ(s.resourcesListVisible, c.listVisible);
            EXPECT_EQ(s.itemsDisabled, c.itemsDisabled);
            EXPECT_EQ(screen->getSelectedResource(), resources->getResourceStore(c.panel));
        }
    }
    // A phone that is not ready keeps the plan it had.
    plan(3, false);
    phone.state.level = 1;
    phone.readyChanged(false);
    // Level 1 would hide the voice mails, so true shows that the new level was not taken over.
    EXPECT_TRUE(screen->getState().voicemailsVisible);
}

// Opening the screen marks calls as old but sends the pages no list notice. Choosing the shown
// panel again does nothing. Recordings have no mark request, so two further switches add two list
// notices but just one request.
TEST_F(PhoneScreenTest, EnteringOpensTheHistoryQuietlyAndPanelsAskOnlyForTheirOldMarks) {
    plan(3, false);
    screen->showScreen(true);
    EXPECT_EQ(screen->getState().currentResource, ::Phone::ResourceHistory);
    EXPECT_EQ(client->asked, std::vector<std::string>{"markAllCallsOld"});
    screen->switchPanel(::Phone::ResourceHistory, true);  // already shown
    EXPECT_EQ(std::count(sink.seen.begin(), sink.seen.end(), "list"), 0);

    screen->switchPanel(::Phone::ResourceRecording, true);
    screen->switchPanel(::Phone::ResourceVoiceMail, true);
    EXPECT_EQ(client->asked, (std::vector<std::string>{"markAllCallsOld", "markAllVmOld"}));
    EXPECT_EQ(std::count(sink.seen.begin(), sink.seen.end(), "list"), 2);
}

TEST_F(PhoneScreenTest, StoreReportsReachThePagesOnlyForTheShownPanelAndCountersAlways) {
    plan(3, false);
    screen->showScreen(true);
    // Each step builds on the lists left by the one before, so their order matters; the counters
    // are the values after the step.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> seen;
        uint32_t all, history, voicemail;
    };
    // With v3, v2, v1 listed, position 1 is v2: opening it takes the voice mail count from 2 to 1,
    // and deleting v1 takes it to 0. A new call on the shown history raises a counters notice
    // although the counts stay 0. Changing the client reports the list alone, while clear reports
    // both, even with the lists already empty.
    const Step steps[] = {
        {"new call on the shown panel", [&] { addCall(1, true); }, {"counters", "list"}, 0, 0, 0},
        {"new voice mail elsewhere", [&] { addVoiceMail("v1", true); }, {"counters"}, 1, 0, 1},
        {"second new voice mail", [&] { addVoiceMail("v2", true); }, {"counters"}, 2, 0, 2},
        {"old voice mail", [&] { addVoiceMail("v3", false); }, {}, 2, 0, 2},
        {"the user opens one",
         [&] { resources->useResource(resources->voiceMailStore()->itemAt(1)); },
         {"counters"},
         1,
         0,
         1},
        {"a new one is deleted", [&] { removeVoiceMail("v1"); }, {"counters"}, 0, 0, 0},
        {"change on the shown panel",
         [&] { resources->notifyItemChanged(resources->historyStore()->itemAt(0)); },
         {"item 1"},
         0,
         0,
         0},
        {"voice mail panel opened",
         [&] { screen->switchPanel(::Phone::ResourceVoiceMail, true); },
         {"counters", "list"},
         0,
         0,
         0},
        {"another client empties the shown list",
         [&] { resources->reset(std::make_shared<AskedClient>()); },
         {"list"},
         0,
         0,
         0},
        {"sign-out clears", [&] { resources->clear(); }, {"counters", "list"}, 0, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Emptied before the step, so the comparison covers its notices alone.
        sink.seen.clear();
        step.act();
        EXPECT_EQ(sink.seen, step.seen);
        const auto& counters = screen->getCounters();
        EXPECT_EQ(counters.all, step.all);
        EXPECT_EQ(counters.history, step.history);
        EXPECT_EQ(counters.voicemail, step.voicemail);
    }
}

TEST_F(PhoneScreenTest, DeleteAllAsksFirstAndEmptiesThePanelShownWhenAsked) {
    struct Case {
        const char* what;
        uint32_t level;
        bool freePlus;
        ::Phone::ResourceType panel;
        const char* answer;  // null: no question is expected
        std::vector<std::string> asked;
        const char* question;
    };
    using namespace ::Phone;
    // The answer must be exactly "yes"; "Yes" deletes nothing. With voice mail disabled by the
    // plan, or no panel chosen, no question is asked at all.
    const Case cases[] = {
        {"history, yes",
         3,
         false,
         ResourceHistory,
         "yes",
         {"deleteAllCalls"},
         "Are you sure you want to clear call history?"},
        {"voice mail, yes",
         3,
         false,
         ResourceVoiceMail,
         "yes",
         {"deleteAllVoiceMails"},
         "Are you sure you want to clear voicemail history?"},
        {"recordings, yes",
         3,
         false,
         ResourceRecording,
         "yes",
         {"deleteAllRecordings"},
         "Are you sure you want to clear recording?"},
        {"voice mail, Yes is not yes",
         3,
         false,
         ResourceVoiceMail,
         "Yes",
         {},
         "Are you sure you want to clear voicemail history?"},
        {"voice mail, no", 3, false, ResourceVoiceMail, "no", {}, "Are you sure you want to clear voicemail history?"},
        {"voice mail disabled by the plan", 2, false, ResourceVoiceMail, nullptr, {}, ""},
        {"no panel", 3, false, ResourceNone, nullptr, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->switchPanel(ResourceNone, false);
        plan(c.level, c.freePlus);
        screen->switchPanel(c.panel, false);
        client->asked.clear();
        questions.clear();
        pendingAnswer = nullptr;
        screen->deleteAll();
        if (!c.answer) {
            EXPECT_TRUE(questions.empty());
            continue;
        }
        // An ASSERT, since the next line reads the first question and the answer below needs a
        // stored callback.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], c.question);
        // The answer comes after the user moved on: the panel asked about is the one emptied.
        screen->switchPanel(c.panel == ResourceHistory ? ResourceRecording : ResourceHistory, false);
        // The switch just made may itself have asked to mark calls old, which would spoil the
        // exact comparison below.
        client->asked.clear();
        pendingAnswer(c.answer);
        EXPECT_EQ(client->asked, c.asked);
    }
}

TEST_F(PhoneScreenTest, StopEndsEveryConnectionAndReleasesTheController) {
    screen->showScreen(true);
    std::weak_ptr<::Phone::PhoneScreenController> weak = screen;
    // Drops the fixture's pointer; the controller must go on working without it until stop.
    screen.reset();
    ASSERT_FALSE(weak.expired());  // its connections hold it
    sink.seen.clear();
    addCall(5, true);
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"counters", "list"}));
    // The locked pointer lives until the end of this statement, so the controller survives its own
    // stop and is gone by the next line.
    weak.lock()->stop();
    EXPECT_TRUE(weak.expired());
    sink.seen.clear();
    // Store, phone and resources each raise something once more; a connection left behind would
    // show up in the sink.
    addCall(6, true);
    phone.readyChanged(true);
    resources->clear();
    EXPECT_TRUE(sink.seen.empty());
}

}  // namespace PhoneScreenControllerTest
