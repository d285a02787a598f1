/*
 * Drives the phone contacts object by method and property name through the kit, with a real
 * ContactsController behind it and a fake web service answering its requests. The fixture prepares
 * the SDK holder, loads the book and the blocked list and waits for their events, so a test starts
 * with filled lists and an empty event record. Results are read back from returned values,
 * recorded events, recorded modal boxes and the requests that reached the fake service. Tests pump
 * the main loop to let an answer take effect, so a check made before pumping sees the state with
 * the request still out.
 */
#include "OM/Contacts/ContactsOM.h"

#include "Contacts/ContactsController.h"
#include "Screen/Boxes/ModalBox.h"
#include "async/SDK/RURevodore.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"
#include "cvn_webservices/rz/web/Cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace phone_contacts_object_test {

using Contacts::ContactsController;
using cvn::testing::FakeRestService;
using cvn::uikit::Kit;
using sciter::value;

// Only the initializer's side effect matters: it registers the environment during static
// initialization, before the tests run. GoogleTest takes ownership of the pointer, so nothing here
// deletes it.
[[maybe_unused]] ::testing::Environment* const kSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// Listed out of id order; Ann's numbers have no primary one, Dora's second is primary, Carl is blocked.
constexpr char kBook[] = R"({"contacts":[
  {"id":12,"display_name":"Dora","contact_phone_numbers":[
    {"id":1,"phone_number":"555 222 0001","e164_phone_number":"+15552220001","international_format_phone_number":"+1 555-222-0001"},
    {"id":5,"phone_number":"555 222 0005","e164_phone_number":"+15552220005","international_format_phone_number":"+1 555-222-0005","primary":true}]},
  {"id":7,"display_name":"Ann Lee","contact_phone_numbers":[
    {"id":2,"phone_number":"(555) 123-4567","e164_phone_number":"+15551234567","international_format_phone_number":"+1 555-123-4567"},
    {"id":-3,"phone_number":"555 000 1111","e164_phone_number":"+15550001111","international_format_phone_number":"+1 555-000-1111"}]},
  {"id":18446744073709551614,"display_name":"Eve"},
  {"id":9,"display_name":"Carl","blocked":true,"contact_phone_numbers":[
    {"id":4,"phone_number":"555 987 6543","e164_phone_number":"+15559876543","international_format_phone_number":"+1 555-987-6543"}]},
  {"id":3,"display_name":"bob"}]})";
// Repeats contact 9 of kBook with the same number, so Carl is in both the whole book and the
// blocked list.
constexpr char kBlocked[] = R"({"contacts":[{"id":9,"display_name":"Carl","blocked":true,"contact_phone_numbers":[
    {"id":4,"phone_number":"555 987 6543","e164_phone_number":"+15559876543","international_format_phone_number":"+1 555-987-6543"}]}]})";

// Arguments left out stay an empty vector and are not padded here, so a test can check what the
// object makes of missing ones.
value call(const value& object, const char* method, std::vector<value> args = {}) {
    return Kit::callMethod(object.get_asset(), method, args);
}
value get(const value& object, const char* property) { return Kit::getProperty(object.get_asset(), property); }

// Each element's "id", or "number:" and the display name for a typed number.
std::vector<std::string> idsOf(const value& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.length(); ++i) {
        const value item = list.get_item(i);
        const std::string id = item.get_item("id").get_chars();
        // Typed numbers share the id "number", so the display name is added to tell which number
        // came back: "1234" gives "number:1234".
        out.push_back(id == "number" ? "number:" + item.get_item("display_name").get_chars() : id);
    }
    return out;
}

// The real phone book against the fake web service, loaded with kBook and kBlocked; the object over it.
class PhoneContactsObjectTest : public ::testing::Test {
protected:
    // The order matters: the Sdk functions must be in place before init() can use them, the
    // controller needs an initialized holder to get its services, and the fake answers must be
    // registered before the loads ask for them.
    void SetUp() override {
        services = cvn::testing::SdkEnvironment::services();
        ASSERT_TRUE(services);
        services->release();
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        // The base URL is asked for when the configuration is requested, and points the SDK at
        // this test's own fake service.
        sdk.servicesConfiguration = [this] { return cvn::testing::fakeServiceConfiguration(fake.baseUrl()); };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
        // The same access token that env.account hands out below, so the controller and the web
        // services agree on who is signed in.
        services->getCache().set({{"access_token", "A0"}, {"refresh_token", "R0"}});

        ContactsController::Env env;
        env.account = [] { return std::make_pair(std::string("sub0"), std::string("A0")); };
        env.sendEvent = [this](const std::string& name, const value& v) { events.emplace_back(name, v); };
        // Gives out a plain pointer that the holder goes on owning, and null as long as the holder
        // is not initialized.
        env.services = []() -> rz::web::CVN::ServicesAPI* {
            auto& holder = RURevodore::instance();
            return holder.initialized() ? holder.services().get() : nullptr;
        };
        controller = std::make_shared<ContactsController>(env);
        controller->initialize();
        controller->start();
        fake.on("GET", "/api/v4/contacts", FakeRestService::json(kBook));
        fake.on("GET", "/api/v4/contacts/blocked", FakeRestService::json(kBlocked));
        ASSERT_TRUE(controller->loadPhoneContacts());
        ASSERT_TRUE(controller->loadBlockedPhoneContacts());
        // The load calls return before the contacts are there; two events show that both answers
        // have been taken in. Without this wait a test could read a half-filled book. The events
        // are then dropped, so tests count from zero.
        ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
        events.clear();

        // These hooks are static members, shared by all PhoneContacts objects, including one a
        // test makes itself. signedIn is read at each call, so a test can change it midway.
        OM::PhoneContacts::isLoggedIn = [this] { return signedIn; };
        OM::PhoneContacts::showModalBox = [this](Screen::ModalBox box) { boxes.push_back(std::move(box)); };
        // Returns the text unchanged, so box titles and messages can be compared with the
        // untranslated wording.
        OM::PhoneContacts::translate = [](const std::string& text) { return text; };
        // The object under test is taken from the "phone" property of the contacts object, which
        // also covers that property.
        contacts = value::wrap_asset(new OM::Contacts(controller));
        phone = get(contacts, "phone");
    }
    // Takes things down from the outside in: boxes with their callbacks, then the script values,
    // then the controller, then the services. The SDK thread is drained before the loop runs its
    // pending work, so whatever that thread posted last still runs while the fixture's members
    // exist.
    void TearDown() override {
        boxes.clear();
        phone = value();
        contacts = value();
        controller->stop();
        controller->cleanup();
        services->release();
        EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
        loop.runPending();
    }
    // Runs the loop until the condition holds and returns false if it gives up, so callers assert
    // on the result instead of going on with missing data.
    bool pumpUntil(const std::function<bool()>& condition) { return cvn::testing::pumpUntil(loop, condition); }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> out;
        for (const auto& [name, v] : events) out.push_back(name);
        return out;
    }

    // Members are destroyed in reverse order of declaration, so the loop and the fake service
    // outlive the services, controller and values declared after them.
    cvn::mainloop::TestMainLoop loop;
    FakeRestService fake;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    std::shared_ptr<ContactsController> controller;
    std::vector<std::pair<std::string, value>> events;
    std::vector<Screen::ModalBox> boxes;
    bool signedIn = true;
    value contacts;
    value phone;
};

// The expected ids are in numeric order, not in the order of kBook (12, 7, 18446744073709551614,
// 9, 3). Sorting them as text would put "12" before "3", and reading the largest as a signed
// 64-bit number would make it -2 and put it first. They leave the object as text, which keeps all
// their digits.
TEST_F(PhoneContactsObjectTest, ContactValuesKeepTheirKeysOrderAndPrimaryNumber) {
    const value all = get(phone, "all");
    EXPECT_EQ(idsOf(all), (std::vector<std::string>{"3", "7", "9", "12", "18446744073709551614"}));
    // No numbers: an empty list and no "primary".
    EXPECT_EQ(all.get_item(size_t(0)).to_json_literal(),
              R"({"id":"3","display_name":"bob","blocked":false,"contact_phone_numbers":[],"type":"phone"})");
    // No primary number: the lowest id stands in, negative and with its own flag false.
    const std::string minus3 = R"({"id":"-3","phone_number":"555 000 1111","e164_phone_number":"+15550001111",)"
                               R"("international_format_phone_number":"+1 555-000-1111","primary":false})";
    // Comes after -3 in the expected list although kBook has it first: a contact's numbers are
    // ordered by signed id as well.
    const std::string two = R"({"id":"2","phone_number":"(555) 123-4567","e164_phone_number":"+15551234567",)"
                            R"("international_format_phone_number":"+1 555-123-4567","primary":false})";
    EXPECT_EQ(all.get_item(1).to_json_literal(),
              R"({"id":"7","display_name":"Ann Lee","blocked":false,"contact_phone_numbers":[)" + minus3 + "," + two +
                  R"(],"primary":)" + minus3 + R"(,"type":"phone"})");
    // Dora also has a number with id 1. The flag on number 5 wins over the lowest id, which counts
    // only when no number is flagged.
    EXPECT_EQ(all.get_item(3).get_item("primary").get_item("id"), value("5"));
    EXPECT_EQ(all.get_item(3).get_item("primary").get_item("primary"), value(true));

    // Carl, id 9, is the one left out here, and the one the blocked list holds.
    EXPECT_EQ(idsOf(get(phone, "notBlocked")), (std::vector<std::string>{"3", "7", "12", "18446744073709551614"}));
    EXPECT_EQ(idsOf(get(phone, "blocked")), std::vector<std::string>{"9"});
    EXPECT_EQ(get(phone, "blocked").get_item(size_t(0)).get_item("blocked"), value(true));
    EXPECT_EQ(get(phone, "blocking"), value(false));
}

TEST_F(PhoneContactsObjectTest, SearchesAndTheTypedNumber) {
    // The three flags go to the method in this order after the text; ids holds the expected result
    // in the form idsOf gives it.
    struct Case {
        const char* method;
        const char* text;
        bool byName, byNumber, typed;
        std::vector<std::string> ids;
    };
    // Names match in any letter case and numbers by part of their digits: "+1555" finds Ann, Carl
    // and Dora, while bob and Eve have no numbers. A typed number needs 4 to 15 digits, so "123"
    // and the 16-digit row give nothing, and a letter rules it out altogether. In " +1555" the
    // plus is not the first character and is dropped. An empty text searched by name matches
    // everyone the method may return.
    const Case cases[] = {
        {"find", "ANN", true, false, false, {"7"}},
        {"find", "555-222", false, true, false, {"12"}},
        {"find", "+1555", true, true, false, {"7", "9", "12"}},
        {"find", "ann", false, false, false, {}},
        {"find", "123", false, false, true, {}},
        {"find", "1234", false, false, true, {"number:1234"}},
        {"find", "123456789012345", false, false, true, {"number:123456789012345"}},
        {"find", "1234567890123456", false, false, true, {}},
        {"find", "555a1234", false, false, true, {}},
        // Kept after the contact that has the very number; separators go, the first "+" stays.
        {"find", "+1 (555) 123-4567", false, true, true, {"7", "number:+15551234567"}},
        {"find", "1.555.123", false, false, true, {"number:1555123"}},
        {"find", " +1555", false, false, true, {"number:1555"}},
        {"find", "Carl", true, false, false, {"9"}},
        {"findNotBlocked", "Carl", true, false, false, {}},
        {"findNotBlocked", "", true, false, false, {"3", "7", "12", "18446744073709551614"}},
        {"findBlocked", "carl", true, false, true, {"9"}},
        {"findBlocked", "Ann", true, true, false, {}},
        {"findBlocked", "5559876543", false, true, true, {"9", "number:5559876543"}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(std::string(c.method) + " \"" + c.text + "\"");
        const value found = call(phone, c.method, {value(c.text), value(c.byName), value(c.byNumber), value(c.typed)});
        // Rows that expect no ids still demand an array, so a search without a match must give an
        // empty one and not undefined.
        ASSERT_TRUE(found.is_array());
        EXPECT_EQ(idsOf(found), c.ids);
    }
    // The typed number has exactly three keys.
    EXPECT_EQ(call(phone, "find", {value("5551234"), value(false), value(false), value(true)}).to_json_literal(),
              R"([{"id":"number","display_name":"5551234","type":"phone"}])");
    // Arguments left out read as false: no search at all.
    EXPECT_EQ(call(phone, "find", {value("Ann")}).length(), 0u);
}

TEST_F(PhoneContactsObjectTest, LookUpsAnswerUnknownIdsAsNoContact) {
    struct Case {
        const char* method;
        const char* text;
        std::optional<std::string> id;  // none: undefined
    };
    // An id must be a whole unsigned 64-bit number: "7x" and "-1" are refused, and
    // 99999999999999999999 is beyond the largest, 18446744073709551615. Numbers are compared as a
    // whole after their separators go, so "12" finds nobody although those digits occur in Ann's
    // number. The blocked variants leave out contacts that exist but are not blocked, such as 7.
    const Case cases[] = {
        {"byID", "7", "7"},
        {"byID", "+7", "7"},
        {"byID", "18446744073709551614", "18446744073709551614"},
        {"byID", "404", std::nullopt},
        {"byID", "", std::nullopt},
        {"byID", "seven", std::nullopt},
        {"byID", "7x", std::nullopt},
        {"byID", "-1", std::nullopt},
        {"byID", "99999999999999999999", std::nullopt},
        {"byID", "9", "9"},
        {"blockedById", "9", "9"},
        {"blockedById", "7", std::nullopt},
        {"blockedById", "", std::nullopt},
        {"byNumber", "(555) 123-4567", "7"},
        {"byNumber", "+1 555 000 1111", "7"},
        {"byNumber", "", std::nullopt},
        {"byNumber", "12", std::nullopt},
        {"blockedByNumber", "555.987.6543", "9"},
        {"blockedByNumber", "555 123 4567", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " \"" + c.text + "\"");
        const value found = call(phone, c.method, {value(c.text)});
        // No contact must read as undefined, not as null or an empty map. Such a value has no keys
        // to look at, so the row ends here.
        if (!c.id) {
            EXPECT_TRUE(found.is_undefined()) << found.to_json_literal();
            continue;
        }
        EXPECT_EQ(found.get_item("id"), value(*c.id));
        EXPECT_EQ(found.get_item("type"), value("phone"));
    }
}

TEST_F(PhoneContactsObjectTest, APrimaryNumberIsChosenByOneOfItsTexts) {
    // The path ends in 2, the id of the number whose international text the last row passes in.
    fake.on("PATCH", "/api/v4/contacts/7/contact_phone_numbers/2", FakeRestService::json("{}"));
    struct Case {
        const char* id;
        const char* number;
        bool result;
    };
    // The refused rows come first: a number Ann does not have, an unknown id, an empty id and an
    // id that is no number. The single event checked after the loop shows that they announced
    // nothing.
    const Case cases[] = {
        {"7", "+1 555-999-9999", false},   {"404", "+1 555-123-4567", false}, {"", "+1 555-123-4567", false},
        {"ann", "+1 555-123-4567", false}, {"7", "+1 555-123-4567", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.number);
        EXPECT_EQ(call(phone, "setPrimaryPhoneNumberForContact", {value(c.id), value(c.number)}), value(c.result));
    }
    // The pages hear of it with the whole contact value, whose "primary" is the chosen number.
    ASSERT_EQ(eventNames(), std::vector<std::string>{"phone-contact-change"});
    // The loop was not pumped after the call, so the event was sent during the call itself and did
    // not wait for the service's answer.
    EXPECT_EQ(events[0].second.get_item("id"), value("7"));
    EXPECT_EQ(events[0].second.get_item("primary").get_item("id"), value("2"));
    // The book has changed too, not just the value in the event: before the call, number -3 stood
    // in as Ann's primary.
    EXPECT_EQ(call(phone, "byID", {value("7")}).get_item("primary").get_item("id"), value("2"));
}

TEST_F(PhoneContactsObjectTest, BlockingRunsUntilTheServiceAnswers) {
    // The answer describes Ann without any phone numbers, which matters for the check on her
    // primary number below.
    fake.on("PATCH", "/api/v4/contacts/7",
            FakeRestService::json(R"({"retcode":0,"contact":{"id":7,"display_name":"Ann Lee","blocked":true}})"));
    // Nothing is returned; the outcome shows in the events and in "blocking", which is true until
    // the answer is handled.
    EXPECT_TRUE(call(phone, "blockContact", {value("7")}).is_undefined());
    EXPECT_EQ(get(phone, "blocking"), value(true));
    ASSERT_TRUE(pumpUntil([&] { return events.size() >= 3; }));
    EXPECT_EQ(get(phone, "blocking"), value(false));
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"phone-contacts-blocked-change", "phone-contact-change",
                                                      "phone-contacts-blocked-change"}));
    // The changed contact's whole value, as the pages read it.
    const value changed = events[1].second;
    EXPECT_EQ(changed.get_item("blocked"), value(true));
    // Number -3 is still there, so an answer that leaves out the phone numbers does not wipe those
    // already in the book.
    EXPECT_EQ(changed.get_item("primary").get_item("id"), value("-3"));
    EXPECT_EQ(idsOf(get(phone, "notBlocked")), (std::vector<std::string>{"3", "12", "18446744073709551614"}));

    // Ids that are no contact's send nothing; a number no blocked contact has unblocks nothing.
    events.clear();
    // Taken after the first request has been answered, so anything above this count comes from the
    // calls below.
    const size_t calls = fake.calls().size();
    // "7 " is close to a real id, but the trailing blank makes it no id at all.
    for (const char* id : {"", "abc", "7 "}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(call(phone, "blockContact", {value(id)}).is_undefined());
        EXPECT_TRUE(call(phone, "unblockContact", {value(id)}).is_undefined());
    }
    EXPECT_EQ(call(phone, "unblockNumber", {value("555 000 4242")}), value(false));
    EXPECT_TRUE(events.empty());
    // Waits 50 ms for one more request and expects none. The wait is needed because a request
    // arrives at the fake service some time after the call that caused it.
    EXPECT_FALSE(fake.waitForCalls(calls + 1, std::chrono::milliseconds(50)));

    fake.on("PATCH", "/api/v4/contacts/9", FakeRestService::json(R"({"retcode":0})"));
    // True says that a blocked contact with this number was found, not that the service has
    // agreed; the request is waited for separately.
    EXPECT_EQ(call(phone, "unblockNumber", {value("+1 (555) 987-6543")}), value(true));
    ASSERT_TRUE(fake.waitForCalls(calls + 1));
    EXPECT_EQ(fake.calls().back().path, "/api/v4/contacts/9");
}

TEST_F(PhoneContactsObjectTest, BlockNumberAsksFirstAndBlocksOnlyOnYes) {
    // The rows share one controller and one set of answers. A contact is blocked by PATCH on its
    // own path, a bare number by POST to the blocked list.
    fake.on("PATCH", "/api/v4/contacts/7", FakeRestService::json(R"({"retcode":0,"contact":{"id":7}})"));
    fake.on("POST", "/api/v4/contacts/blocked", FakeRestService::json(R"({"contact":{"id":99}})"));
    struct Case {
        const char* what;
        bool signedIn;
        const char* number;
        bool askFirst, lookUp;
        const char* answer;   // the box's answer; null: no box expected
        const char* request;  // the request's method and path; "" for none
    };
    // An answer of "" is a box closed without a choice, while null means that no box may appear.
    // Of the answers only "yes" leads to a request. lookUp picks the kind of request: 555 123 4567
    // is Ann's, so it gives a PATCH on contact 7 with lookUp and a POST without it. A number no
    // contact has is posted even with lookUp.
    const Case cases[] = {
        {"signed out, asking", false, "555 123 4567", true, true, nullptr, ""},
        {"signed out", false, "555 123 4567", false, false, nullptr, ""},
        {"cancelled", true, "555 123 4567", true, true, "cancel", ""},
        {"closed", true, "555 123 4567", true, true, "", ""},
        {"yes, the contact", true, "555 123 4567", true, true, "yes", "PATCH /api/v4/contacts/7"},
        {"yes, the bare number", true, "555 123 4567", true, false, "yes", "POST /api/v4/contacts/blocked"},
        {"the contact at once", true, "(555) 123-4567", false, true, nullptr, "PATCH /api/v4/contacts/7"},
        {"no contact has it", true, "555 444 3333", false, true, nullptr, "POST /api/v4/contacts/blocked"},
        {"the number at once", true, "555 123 4567", false, false, nullptr, "POST /api/v4/contacts/blocked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        boxes.clear();
        signedIn = c.signedIn;
        const size_t calls = fake.calls().size();
        EXPECT_TRUE(call(phone, "blockNumber", {value(c.number), value(c.askFirst), value(c.lookUp)}).is_undefined());
        // The sign-in check comes before the question: with askFirst set, a signed-out user still
        // gets the login event and no box.
        if (!c.signedIn) {
            EXPECT_TRUE(boxes.empty());
            ASSERT_EQ(eventNames(), std::vector<std::string>{"login-error"});
            EXPECT_EQ(events[0].second.to_json_literal(), R"({"reason":"login-required"})");
        }
        if (c.answer) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, "Block number");
            EXPECT_EQ(boxes[0].message,
                      "You will no longer receive calls or texts from this number. Are you sure "
                      "you want to block this number?");
            EXPECT_EQ(boxes[0].commonBoxType, Screen::ModalBox::yes_cancel);
            // Nothing goes before the answer.
            EXPECT_TRUE(events.empty());
            // The pages may have let go of the object by the time the user answers.
            const auto answer = boxes[0].callback;
            // The callback was copied out first, because clearing the list destroys the box that
            // holds it.
            boxes.clear();
            answer(c.answer);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // An empty request text means that nothing may be sent. These rows have nothing to wait
        // for afterwards, so they end here.
        if (*c.request == 0) {
            EXPECT_FALSE(fake.waitForCalls(calls + 1, std::chrono::milliseconds(50)));
            EXPECT_EQ(get(phone, "blocking"), value(false));
            continue;
        }
        ASSERT_TRUE(fake.waitForCalls(calls + 1));
        EXPECT_EQ(fake.calls().back().method + " " + fake.calls().back().path, c.request);
        // Lets the request finish before the next row, which would otherwise start while the
        // controller is still blocking.
        ASSERT_TRUE(pumpUntil([&] { return !controller->blocking(); }));
    }
}

TEST_F(PhoneContactsObjectTest, WithoutAPhoneBookTheListsAreEmptyAndNothingIsSent) {
    // Made directly with a null controller, while the fixture's hooks stay in place. A box would
    // therefore still be recorded if one were shown.
    const value bare = value::wrap_asset(new OM::PhoneContacts(nullptr));
    for (const char* list : {"all", "blocked", "notBlocked"}) {
        SCOPED_TRACE(list);
        EXPECT_EQ(get(bare, list).to_json_literal(), "[]");
    }
    EXPECT_EQ(get(bare, "blocking"), value(false));
    // The typed number is built from the text alone, so it is offered even when there are no
    // contacts to search.
    EXPECT_EQ(idsOf(call(bare, "find", {value("5551234"), value(true), value(true), value(true)})),
              std::vector<std::string>{"number:5551234"});
    EXPECT_TRUE(call(bare, "byID", {value("7")}).is_undefined());
    EXPECT_EQ(call(bare, "unblockNumber", {value("5559876543")}), value(false));
    EXPECT_EQ(call(bare, "setPrimaryPhoneNumberForContact", {value("7"), value("+1 555-123-4567")}), value(false));
    // The user is signed in here and asking is on, yet no box may appear: without a controller
    // there is nothing a "yes" could start.
    call(bare, "blockNumber", {value("5559876543"), value(true), value(true)});
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(events.empty());
}

}  // namespace phone_contacts_object_test
