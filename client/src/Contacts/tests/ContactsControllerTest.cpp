/*
 * Drives a real ContactsController against a fake REST service and checks the events, signals,
 * notifications, requests and contact lists that result. SetUp builds the controller's Env from
 * lambdas that read and write fixture members, so a test can change the account or fire the
 * sign-in signal and see what the controller sent. A typical test sets the fake's answer, calls
 * the controller, pumps the main loop until the expected number of events has come and compares
 * them as text. Clearing events between steps matters, because pumpEvents counts from the start of
 * the vector.
 */
#include "Contacts/ContactsController.h"
#include "Contacts/Lists/TaskLoadPhoneContacts.h"

#include "async/SDK/RURevodore.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"
#include "cvn_webservices/rz/web/Cache.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <boost/lexical_cast.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace contacts_controller_test {

using Contacts::ContactsController;
using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;

// Registered during static initialization, so before the first test starts. gtest owns the
// environment and deletes it; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const kSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// Number 2's e164 text equals number 1's plain text, so choosing "+1 555 123 4567" fits both and
// shows which is tried first. Bob has no numbers at all.
constexpr char kBook[] = R"({"contacts":[{"id":7,"display_name":"Ann","contact_phone_numbers":[
  {"id":1,"phone_number":"+1 555 123 4567","e164_phone_number":"15551234567"},
  {"id":2,"phone_number":"555 999 0000","e164_phone_number":"+1 555 123 4567"}]},
  {"id":8,"display_name":"Bob"}]})";
// Carries no numbers, which is why Ann is later found in the blocked list by id but not by number.
constexpr char kBlockedAnn[] = R"({"retcode":0,"contact":{"id":7,"display_name":"Ann","blocked":true}})";

struct Event {
    std::string name;
    // "load"/"blocking" of a status, the id of a contact, the reason of a login error.
    std::string detail;
};

// The items present decide the kind of event: a bool "load" marks a status, an "id" a contact, a
// "reason" a login error. A status with load false and blocking true reads "step blocking"; a
// contact with id 7 that is not blocked reads "contact 7".
std::string describe(const sciter::value& v) {
    std::string out;
    if (v.get_item("load").is_bool())
        out = std::string(v.get_item("load").get_bool() ? "load" : "step") +
              (v.get_item("blocking").get_bool() ? " blocking" : "");
    std::string text;
    if (v.get_item("id").to_string(&text))
        out = "contact " + text + (v.get_item("blocked").get_bool() ? " blocked" : "");
    if (v.get_item("reason").to_string(&text)) out = text;
    return out;
}

// One member of a request's JSON body, written compactly; empty when absent.
std::string bodyMember(const RestCall& call, const char* name) {
    rapidjson::Document doc;
    doc.Parse(call.http.body.c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember(name)) return {};
    // Strings keep their JSON quotes, so the text "true" and the boolean true give different
    // results, and comparisons with a string must include the quotes.
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    doc[name].Accept(writer);
    return out.GetString();
}

// The real web-services front object against the fake service; the controller's neighbours record what it does.
class ContactsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = cvn::testing::SdkEnvironment::services();
        ASSERT_TRUE(services);
        services->release();
        // The hooks capture this fixture while the holder is shared by the whole process, so each
        // SetUp installs its own set before init.
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        sdk.servicesConfiguration = [this] { return cvn::testing::fakeServiceConfiguration(fake.baseUrl()); };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
        // A0 is also the fixture's account token, so the load tests expect "Bearer A0" until a
        // refresh hands out A1.
        services->getCache().set({{"access_token", "A0"}, {"refresh_token", "R0"}});

        ContactsController::Env env;
        // Reads the members at the time of the call, so a test that assigns token changes what the
        // controller gets next.
        env.account = [this] { return std::make_pair(subscription, token); };
        env.connectLogInChanged = [this](std::function<void(bool)> slot) { return logIn.connect(slot); };
        env.sendEvent = [this](const std::string& name, const sciter::value& v) {
            events.push_back({name, describe(v)});
        };
        env.notify = [this](const std::string& title, const std::string& text) {
            notifications.push_back(title + " / " + text);
        };
        // Asks the holder anew on each call and gives null once it is no longer initialized; the
        // test of a block that cannot be sent depends on this.
        env.services = []() -> rz::web::CVN::ServicesAPI* {
            auto& holder = RURevodore::instance();
            return holder.initialized() ? holder.services().get() : nullptr;
        };
        // The tilde marks text that went through translate, so an untranslated notification would
        // fail the comparison.
        env.translate = [](const std::string& text) { return "~" + text; };
        controller = std::make_shared<ContactsController>(env);
        controller->initialize();
        controller->start();
        controller->contactsLoaded.connect([this](bool ok) { signals.push_back(ok ? "contacts" : "contacts failed"); });
        controller->blockedContactsLoaded.connect(
            [this](bool ok) { signals.push_back(ok ? "blocked" : "blocked failed"); });
    }
    // The controller stops first, then the SDK thread is drained and the loop runs what is still
    // queued, while the members that such calls may touch still exist.
    void TearDown() override {
        controller->stop();
        controller->cleanup();
        services->release();
        EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
        loop.runPending();
    }
    bool pumpUntil(const std::function<bool()>& condition) { return cvn::testing::pumpUntil(loop, condition); }
    bool pumpEvents(size_t count) {
        return pumpUntil([&] { return events.size() >= count; });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.name + ": " + e.detail);
        return out;
    }

    // Members are destroyed in reverse order, so the controller goes before the services, the fake
    // and this loop.
    cvn::mainloop::TestMainLoop loop;
    FakeRestService fake;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    std::string subscription = "sub0";
    std::string token = "A0";
    boost::signals2::signal<void(bool)> logIn;
    std::shared_ptr<ContactsController> controller;
    std::vector<Event> events;
    std::vector<std::string> notifications;
    std::vector<std::string> signals;
};

TEST_F(ContactsControllerTest, LoadsBothListsAndTellsEachOutcome) {
    struct Case {
        bool blockedList;
        HttpResponse answer;
        std::string event;
        std::string signal;
        size_t contacts;
    };
    // A retcode other than 0 fails the load even when contacts come with it, as do status 500 and
    // text that is not JSON. Valid JSON without a "contacts" array, such as [{"id":1}] or {},
    // counts as a successful load of an empty book. The rows share one controller, so their order
    // matters: the second row follows a load of two contacts and expects 0, which shows that a
    // failed load does not leave the former book behind.
    const std::vector<Case> cases = {
        {false, FakeRestService::json(kBook), "phone-contacts-change: load", "contacts", 2},
        {false, FakeRestService::json(R"({"retcode":5,"contacts":[{"id":1}]})"), "phone-contacts-error: load",
         "contacts failed", 0},
        {false, FakeRestService::json(R"([{"id":1}])"), "phone-contacts-change: load", "contacts", 0},
        {false, FakeRestService::json("{}"), "phone-contacts-change: load", "contacts", 0},
        {false, FakeRestService::json("<html>oops</html>"), "phone-contacts-error: load", "contacts failed", 0},
        {false, FakeRestService::json(R"({"contacts":[{"id":1}]})", 500), "phone-contacts-error: load",
         "contacts failed", 0},
        {true, FakeRestService::json(kBook), "phone-contacts-blocked-change: load", "blocked", 2},
        {true, FakeRestService::json(R"({"retcode":5})"), "phone-contacts-blocked-error: load", "blocked failed", 0},
    };
    for (const auto& c : cases) {
        events.clear();
        signals.clear();
        fake.on("GET", c.blockedList ? "/api/v4/contacts/blocked" : "/api/v4/contacts", c.answer);
        const size_t before = fake.calls().size();
        ASSERT_TRUE(c.blockedList ? controller->loadBlockedPhoneContacts() : controller->loadPhoneContacts());
        ASSERT_TRUE(pumpEvents(1)) << c.event;
        EXPECT_EQ(names(), std::vector<std::string>{c.event});
        // Comparing whole vectors also shows that each load reports its outcome once and does not
        // signal the other list.
        EXPECT_EQ(signals, std::vector<std::string>{c.signal});
        auto& list = c.blockedList ? static_cast<phone_contacts::PhoneContacts&>(controller->blockedContacts())
                                   : controller->phoneContacts();
        EXPECT_EQ(list.contactsById.size(), c.contacts) << c.event;
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().param("subscription_id"), "sub0");
        EXPECT_EQ(calls.back().http.header("authorization"), "Bearer A0");
    }
}

TEST_F(ContactsControllerTest, ALoadRefusedWithA401IsRepeatedWithTheRenewedToken) {
    std::atomic<int> asked{0};
    // The first GET carries A0 and is refused, the token request hands out A1, and the repeated
    // GET carries that. The two GETs end in a single change event, so listeners do not hear of the
    // refused try.
    fake.on("GET", "/api/v4/contacts", [&](const RestCall& call) {
        ++asked;
        return call.http.header("authorization") == "Bearer A1" ? FakeRestService::json(kBook)
                                                                : FakeRestService::json("", 401);
    });
    fake.on("POST", "/api/v4/token",
            FakeRestService::json(R"({"access_token":"A1","refresh_token":"R1","expires_in":3600})"));
    ASSERT_TRUE(controller->loadPhoneContacts());
    ASSERT_TRUE(pumpEvents(1));
    EXPECT_EQ(names(), std::vector<std::string>{"phone-contacts-change: load"});
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(controller->phoneContacts().contactsById.size(), 2u);
}

TEST_F(ContactsControllerTest, BlockingAndUnblockingUpdateTheBookAndNotify) {
    fake.on("GET", "/api/v4/contacts", FakeRestService::json(kBook));
    // An empty object loads an empty blocked list, so a contact found there later can only come
    // from the blocking below.
    fake.on("GET", "/api/v4/contacts/blocked", FakeRestService::json("{}"));
    ASSERT_TRUE(controller->loadPhoneContacts());
    ASSERT_TRUE(controller->loadBlockedPhoneContacts());
    ASSERT_TRUE(pumpEvents(2));
    events.clear();

    fake.on("PATCH", "/api/v4/contacts/7", FakeRestService::json(kBlockedAnn));
    controller->blockPhoneContact(7);
    // Checked before the loop is pumped: blocking is under way as soon as the call returns, not
    // when the answer arrives.
    EXPECT_TRUE(controller->blocking());
    ASSERT_TRUE(pumpEvents(3));
    // The contact's own change lies between the start and the end of the step, and the closing
    // status no longer says blocking.
    EXPECT_EQ(names(), (std::vector<std::string>{"phone-contacts-blocked-change: step blocking",
                                                 "phone-contact-change: contact 7 blocked",
                                                 "phone-contacts-blocked-change: step"}));
    EXPECT_FALSE(controller->blocking());
    EXPECT_TRUE(controller->phoneContacts().findById(7)->blocked);
    EXPECT_TRUE(controller->blockedContacts().findByNumber("+1 555 123 4567") == nullptr);
    EXPECT_TRUE(controller->blockedContacts().findById(7));
    const auto patch = fake.calls().back();
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(patch.param("subscription_id"), "sub0");
    EXPECT_EQ(patch.http.header("authorization"), "Bearer A0");
    EXPECT_EQ(bodyMember(patch, "blocked"), "true");

    events.clear();
    // A bare retcode 0 is enough to unblock, while the same answer makes a block fail, as the test
    // of failed blocks shows.
    fake.on("PATCH", "/api/v4/contacts/7", FakeRestService::json(R"({"retcode":0})"));
    controller->unblockPhoneContact(7);
    ASSERT_TRUE(pumpEvents(3));
    // The missing " blocked" shows that the flag in the reported contact is off again.
    EXPECT_EQ(names()[1], "phone-contact-change: contact 7");
    EXPECT_FALSE(controller->blockedContacts().findById(7));

    // A number outside the book: the contact the service made of it is reported, not the placeholder id.
    events.clear();
    fake.on("POST", "/api/v4/contacts/blocked",
            FakeRestService::json(R"({"contact":{"id":99,"display_name":"","contact_phone_numbers":[
              {"id":1,"phone_number":"+1 222 333 4444","e164_phone_number":"12223334444"}]}})"));
    controller->blockPhoneNumber("+1 222 333 4444");
    // Two events instead of three: the number belongs to no contact of the book, so there is no
    // contact change to report.
    ASSERT_TRUE(pumpEvents(2));
    EXPECT_EQ(names(), (std::vector<std::string>{"phone-contacts-blocked-change: step blocking",
                                                 "phone-contacts-blocked-change: step"}));
    // The searched text lacks the leading 1 and still finds the stored "+1 222 333 4444".
    EXPECT_TRUE(controller->blockedContacts().findByNumber("222 333 4444"));
    EXPECT_EQ(bodyMember(fake.calls().back(), "phone_number"), R"("+1 222 333 4444")");

    // One notification for each of the three successful steps, in their order.
    EXPECT_EQ(notifications, (std::vector<std::string>{"~Number blocked / ~Manage your blocked numbers in settings",
                                                       "~Number unblocked / ~Manage your blocked numbers in settings",
                                                       "~Number blocked / ~Manage your blocked numbers in settings"}));
}

TEST_F(ContactsControllerTest, ChoosingAPrimaryNumberChangesItAtOnceAndTellsTheService) {
    fake.on("GET", "/api/v4/contacts", FakeRestService::json(kBook));
    ASSERT_TRUE(controller->loadPhoneContacts());
    ASSERT_TRUE(pumpEvents(1));
    auto& book = controller->phoneContacts();
    const auto ann = book.findById(7);
    ASSERT_TRUE(ann);
    // The service's refusal goes unnoticed: the local choice stands.
    fake.on("PATCH", "/api/v4/contacts/7/contact_phone_numbers/1", FakeRestService::json("", 500));
    fake.on("PATCH", "/api/v4/contacts/7/contact_phone_numbers/2", FakeRestService::json("{}"));
    struct Case {
        unsigned long long contact;
        const char* text;
        bool result;
        int primaryId;        // -1: none
        const char* request;  // the PATCH's path and "primary", or "" for none
    };
    // Each row starts from the primary number the row before it left. "555-999-0000" has the
    // digits of number 2 but not its exact text, so it is refused and number 1 stays. The first
    // empty text clears number 1 and tells the service false for it; the second finds nothing to
    // clear, returns false and sends nothing. Contact 99 is not in the book.
    const Case cases[] = {
        // The plain text of number 1 and the e164 text of number 2: numbers are tried in id order.
        {7, "+1 555 123 4567", true, 1, "/api/v4/contacts/7/contact_phone_numbers/1 true"},
        {7, "555 999 0000", true, 2, "/api/v4/contacts/7/contact_phone_numbers/2 true"},
        {7, "15551234567", true, 1, "/api/v4/contacts/7/contact_phone_numbers/1 true"},
        {7, "555-999-0000", false, 1, ""},
        {7, "", true, -1, "/api/v4/contacts/7/contact_phone_numbers/1 false"},
        {7, "", false, -1, ""},
        {99, "15551234567", false, -1, ""},
    };
    for (const auto& c : cases) {
        events.clear();
        const size_t before = fake.calls().size();
        EXPECT_EQ(book.setPrimaryNumber(c.contact, c.text), c.result) << c.text;
        // The contact was fetched once before the loop, so this also shows that the book changes
        // that same object instead of replacing it.
        EXPECT_EQ(ann->primaryNumber ? ann->primaryNumber->id : -1, c.primaryId) << c.text;
        if (*c.request == 0) {
            EXPECT_TRUE(events.empty()) << c.text;
            // That no request goes out can only be shown by waiting: the call has to time out
            // after 50 ms.
            EXPECT_FALSE(fake.waitForCalls(before + 1, std::chrono::milliseconds(50))) << c.text;
            continue;
        }
        // Compared without pumping the loop, since the change is reported inside setPrimaryNumber;
        // the request leaves on its own time and has to be waited for.
        EXPECT_EQ(names(), std::vector<std::string>{"phone-contact-change: contact 7"}) << c.text;
        ASSERT_TRUE(fake.waitForCalls(before + 1)) << c.text;
        const auto call = fake.calls().back();
        EXPECT_EQ(call.method, "PATCH");
        EXPECT_EQ(call.path + " " + bodyMember(call, "primary"), c.request);
        EXPECT_EQ(call.param("subscription_id"), "sub0");
    }
}

TEST_F(ContactsControllerTest, AFailedBlockChangesNothingAndShowsNoNotification) {
    struct Case {
        const char* what;
        HttpResponse answer;
    };
    // A block counts as done only with a good status, no retcode other than 0 and a "contact"
    // object with an integer id. The first two rows do carry a contact with id 7, so they show
    // that the contact alone is not enough; in the last row the id is text and is not accepted.
    const std::vector<Case> cases = {
        {"retcode 5", FakeRestService::json(R"({"retcode":5,"contact":{"id":7}})")},
        {"error status", FakeRestService::json(R"({"contact":{"id":7}})", 500)},
        {"error page", FakeRestService::json("<html>busy</html>", 503)},
        {"no JSON", FakeRestService::json("not json")},
        {"array root", FakeRestService::json("[1]")},
        {"no contact", FakeRestService::json(R"({"retcode":0})")},
        {"empty contact", FakeRestService::json(R"({"contact":{}})")},
        {"contact without an integer id", FakeRestService::json(R"({"contact":{"id":"7"}})")},
    };
    fake.on("GET", "/api/v4/contacts/blocked", FakeRestService::json("{}"));
    ASSERT_TRUE(controller->loadBlockedPhoneContacts());
    ASSERT_TRUE(pumpEvents(1));
    for (const auto& c : cases) {
        events.clear();
        fake.on("PATCH", "/api/v4/contacts/7", c.answer);
        controller->blockPhoneContact(7);
        // Two events, start and error: a failed block reports no change of the contact.
        ASSERT_TRUE(pumpEvents(2)) << c.what;
        EXPECT_EQ(names(), (std::vector<std::string>{"phone-contacts-blocked-change: step blocking",
                                                     "phone-contacts-blocked-error: step"}))
            << c.what;
        EXPECT_FALSE(controller->blocking());
        EXPECT_TRUE(controller->blockedContacts().contactsById.empty()) << c.what;
    }
    // Checked once after the loop, which covers every row, because nothing clears notifications in
    // between.
    EXPECT_TRUE(notifications.empty());
}

TEST_F(ContactsControllerTest, ABlockThatCannotBeSentFailsAtOnce) {
    services->release();
    // From here on env.services gives null. The fixture's own pointer keeps the services object
    // alive for TearDown.
    RURevodore::instance().destroy();
    controller->blockPhoneNumber("555 000 1111");
    // No pumping here: with nothing to send, start and error are both reported before
    // blockPhoneNumber returns.
    EXPECT_EQ(names(), (std::vector<std::string>{"phone-contacts-blocked-change: step blocking",
                                                 "phone-contacts-blocked-error: step"}));
    EXPECT_FALSE(controller->loadBlockedPhoneContacts());
}

TEST_F(ContactsControllerTest, AnswersAfterStopAreDropped) {
    // The delay leaves time to call stop before this answer comes.
    fake.on("GET", "/api/v4/contacts", FakeRestService::late(std::chrono::milliseconds(300)));
    fake.on("PATCH", "/api/v4/contacts/7", FakeRestService::json(kBlockedAnn));
    ASSERT_TRUE(controller->loadPhoneContacts());
    controller->blockPhoneContact(7);
    controller->stop();
    // Drops the "step blocking" event sent before stop, so the vector shows only what comes
    // afterwards.
    events.clear();
    ASSERT_TRUE(fake.waitForCalls(2));
    EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
    // Fifty rounds of 10 ms add up to at least 500 ms, longer than the 300 ms delay, so the late
    // answer has its chance to do harm before the vectors are checked.
    for (int i = 0; i < 50; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(signals.empty());
    // The answer that would have ended the step was dropped, so the flag stays set.
    EXPECT_TRUE(controller->blocking());
    controller->start();
}

TEST_F(ContactsControllerTest, SignOutEmptiesBothListsAndSignInDoesNot) {
    fake.on("GET", "/api/v4/contacts", FakeRestService::json(kBook));
    fake.on("GET", "/api/v4/contacts/blocked", FakeRestService::json(kBook));
    ASSERT_TRUE(controller->loadPhoneContacts());
    ASSERT_TRUE(controller->loadBlockedPhoneContacts());
    ASSERT_TRUE(pumpEvents(2));
    // The signal calls its slots directly, so the lists can be checked without pumping the loop.
    logIn(true);
    EXPECT_EQ(controller->phoneContacts().contactsById.size(), 2u);
    logIn(false);
    EXPECT_TRUE(controller->phoneContacts().contactsById.empty());
    EXPECT_TRUE(controller->blockedContacts().contactsById.empty());
    EXPECT_TRUE(controller->blockedContacts().accessToken.empty());
    controller->notifyLoginRequired();
    // Only the last event is compared, as those of the two loads are still in the vector.
    EXPECT_EQ(names().back(), "login-error: login-required");
}

TEST_F(ContactsControllerTest, TheLoadingTaskWaitsForTheBookOrEndsAtOnceWhenNoLoadStarts) {
    fake.on("GET", "/api/v4/contacts", FakeRestService::json(R"({"retcode":5})"));
    struct Case {
        std::string token;
        bool withController;
        bool waits;
    };
    // The first row starts a load and waits. An empty token keeps loadPhoneContacts from starting
    // one, and without a controller there is nothing to ask, so both of these end in their first
    // step.
    const Case cases[] = {{"A0", true, true}, {"", true, false}, {"A0", false, false}};
    for (const auto& c : cases) {
        token = c.token;
        const size_t before = fake.calls().size();
        // Must be made as a shared_ptr, since run takes weak_from_this; otherwise the first row
        // would wait in vain.
        auto task = std::make_shared<Contacts::TaskLoadPhoneContacts>(c.withController ? controller : nullptr);
        (*task)();
        EXPECT_EQ(task->is_done(), !c.waits) << c.token;
        if (!c.waits) {
            // A task that ends at once must not have sent a request.
            EXPECT_EQ(fake.calls().size(), before);
            continue;
        }
        // A failed load ends the task as well.
        EXPECT_TRUE(pumpUntil([&] { return task->is_done(); }));
        EXPECT_EQ(signals.back(), "contacts failed");
        EXPECT_EQ(fake.calls().size(), before + 1);
    }
}

// Conversion follows boost::lexical_cast for unsigned types: a sign is accepted and "-1" wraps to
// the largest value. 18446744073709551616 is one above that value and throws, as do empty text,
// stray letters and a leading blank.
TEST(ContactsControllerIds, ReadsIdsWrittenAsText) {
    EXPECT_EQ(ContactsController::str2id<unsigned long long>("42"), 42u);
    EXPECT_EQ(ContactsController::str2id<unsigned long long>("+42"), 42u);
    EXPECT_EQ(ContactsController::str2id<unsigned long long>("-1"), 18446744073709551615ull);
    for (const char* bad : {"", "4a2", "18446744073709551616", " 42"})
        EXPECT_THROW(ContactsController::str2id<unsigned long long>(bad), boost::bad_lexical_cast) << bad;
}

}  // namespace contacts_controller_test
