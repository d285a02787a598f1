/*
 * Checks what script sees of the phone object: the maps, objects and results it hands out, and
 * which controller calls its methods cause. The fixture wires an OM::PhoneSource whose hooks point
 * back into the fixture, so a test steers the object by changing fixture fields and reads the
 * effect from one shared log. Methods and properties are called by name through Kit, the way
 * script would reach them. The hooks are asked again while a test runs, so a phone or call that
 * comes or goes midway shows in later reads. The last test goes through the ScriptOM root, whose
 * phoneSource hook is static and has to be cleared again.
 */
#include "OM/Phone.h"

#include "OM/ScriptOM.h"
#include "Phone/IPhoneController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PhoneObjectTest_ {

using cvn::uikit::Kit;
using sciter::value;

// Writes the calls it gets as short texts into log, in order of arrival, so a test compares whole
// vectors and notices an extra or misplaced call as well as a missing one. Plain questions such as
// isPhoneVerified leave no entry.
class RecordingPhone final : public Phone::IPhoneController {
public:
    // Returned by reference, so a test can change state between two getState calls and the next
    // map shows the new values.
    State& getState() override { return state; }
    bool isPhoneReady() override { return state.ready; }
    bool isPhoneVerified() override { return verified; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    void startCall(const std::string& number) override { log.push_back("startCall " + number); }
    bool acceptIncomingCall(int32_t type) override {
        log.push_back("accept " + std::to_string(type));
        // False here while decline, drop and upgrade answer true: a test that expects false from
        // accept therefore needs the log entry to tell a refused call from one that never arrived.
        return false;
    }
    bool declineIncomingCall() override {
        log.push_back("decline");
        return true;
    }
    bool dropCall() override {
        log.push_back("drop");
        return true;
    }
    bool upgradeCurrentCall() override {
        log.push_back("upgrade");
        return true;
    }
    void setPostCallPopupState(bool show) override { log.push_back(show ? "popup on" : "popup off"); }
    void sendValidationEmail(bool again) override { log.push_back(again ? "email again" : "email"); }
    void playDialPadKeySound(const std::string& key) override { log.push_back("key " + key); }
    std::optional<LastCallInfo> lastCallInfo() override { return last; }

    State state;
    std::optional<LastCallInfo> last;
    bool verified = false;
    std::vector<std::string> log;
};

// A ringing call with fixed names and accept type, and with public fields that a test may change
// after the script object was made, to see whether the object reads its view again.
class Ringing final : public OM::PhoneIncomingCallView {
public:
    bool isSilent() const override { return silent; }
    bool isBlocked() const override { return blocked; }
    uint32_t context() const override { return ctx; }
    int32_t acceptType() const override { return 5; }
    std::pair<std::string, std::string> names() const override { return {"Ann Lee", "+1 555 0100"}; }
    bool silent = true;
    bool blocked = false;
    // 2 is the context that script reads as "call"; the other values are tried in the ringing call
    // test.
    uint32_t ctx = 2;
};

// A started outgoing call. It overrides just the duration and the three flags; whatever else the
// view offers keeps its base class behaviour, which the in-call control checks rely on.
class Talking final : public OM::PhoneCurrentCallView {
public:
    std::string duration() const override { return seconds; }
    bool isStarted() const override { return true; }
    bool isIncoming() const override { return false; }
    bool isOutgoing() const override { return true; }
    std::string seconds = "01:05";
};

// Lists the keys in the order the map holds them, which a lookup by name would not show. A value
// that has no map items gives an empty list instead of a crash, so a wrong result type fails as a
// plain mismatch.
std::vector<std::string> keysOf(const value& map) {
    std::vector<std::string> out;
    if (map.map_items()) {
        for (const auto& [k, v] : *map.map_items()) out.push_back(k);
    }
    return out;
}

class PhoneObjectTest : public ::testing::Test {
protected:
    PhoneObjectTest() {
        // The condition is evaluated at each call, not when the fixture is built: setting
        // withPhone to false later makes the controller vanish for objects that already exist.
        source->phone = [this]() -> Phone::IPhoneController* { return withPhone ? &phone : nullptr; };
        // Hands out a copy of the shared pointer, so a script object can keep the call alive after
        // the test resets its own one.
        source->incomingCall = [this]() -> std::shared_ptr<OM::PhoneIncomingCallView> { return ringing; };
        source->currentCall = [this]() -> std::shared_ptr<OM::PhoneCurrentCallView> { return talking; };
        // Digits and copied text go into the same log as the controller's calls, so one comparison
        // covers the order between them.
        source->sendDTMFCommand = [this](const std::string& digits) { phone.log.push_back("dtmf " + digits); };
        source->copyToClipboard = [this](const std::string& text) { phone.log.push_back("copy " + text); };
        object = new OM::Phone(source);
    }
    value call(const char* name, std::vector<value> args = {}) {
        return Kit::callMethod(object.ptr(), name, std::move(args));
    }
    value get(const char* name) { return Kit::getProperty(object.ptr(), name); }

    cvn::mainloop::TestMainLoop loop;
    RecordingPhone phone;
    bool withPhone = true;
    std::shared_ptr<Ringing> ringing;
    std::shared_ptr<Talking> talking;
    // Declared before object and thus destroyed after it. The hooks capture the fixture, and the
    // other fields they use are declared earlier still, so these outlive the object too.
    std::shared_ptr<OM::PhoneSource> source = std::make_shared<OM::PhoneSource>();
    sciter::om::hasset<OM::Phone> object;
};

TEST_F(PhoneObjectTest, TheStateInItsKeyOrderWithTheLastCallOnlyWhileThereIsOne) {
    phone.state.level = 3;
    phone.state.number = "+1 555 0199";
    phone.state.postCallDialogEnabled = true;
    phone.state.verification = {true, true, 27};
    // The fixed part of the key order. The optional lastCall and the closing verification are
    // appended per case below.
    const std::vector<std::string> order = {
        "phoneEnabled",    "ready",    "connecting",   "level",        "number",       "peerNumber",
        "peerName",        "rate",     "canStartCall", "audioEnabled", "smsEnabled",   "contactsEnabled",
        "freePlusEnabled", "progress", "incomingCall", "currentCall",  "outgoingCall", "postCallDialogEnabled"};

    value s = call("getState");
    auto withVerification = order;
    withVerification.push_back("verification");
    EXPECT_EQ(withVerification, keysOf(s)) << "no lastCall key without a last call";
    EXPECT_EQ(value(3), s.get_item("level"));
    EXPECT_EQ(value("+1 555 0199"), s.get_item("number"));
    EXPECT_EQ(value(true), s.get_item("postCallDialogEnabled"));
    const value v = s.get_item("verification");
    EXPECT_EQ((std::vector<std::string>{"initiated", "disabled", "timeout"}), keysOf(v));
    EXPECT_EQ(value(27), v.get_item("timeout"));

    // The struct starts with the number, but the map puts it fourth, after primaryName,
    // secondaryName and duration. Checking number and duration by name catches a mix-up between
    // the two orders.
    phone.last = Phone::IPhoneController::LastCallInfo{"+15550100", "Ann Lee", "+1 555 0100", "02:10", true};
    s = call("getState");
    auto withLast = order;
    // The lastCall key goes in between outgoing state and verification, so verification stays the
    // final key in both cases.
    withLast.push_back("lastCall");
    withLast.push_back("verification");
    EXPECT_EQ(withLast, keysOf(s));
    const value last = s.get_item("lastCall");
    EXPECT_EQ((std::vector<std::string>{"primaryName", "secondaryName", "duration", "number", "blocked"}),
              keysOf(last));
    EXPECT_EQ(value("02:10"), last.get_item("duration"));
    EXPECT_EQ(value("+15550100"), last.get_item("number"));
    EXPECT_EQ(value(true), last.get_item("blocked"));
}

TEST_F(PhoneObjectTest, MethodsReachTheControllerAndAnswerBooleansOrUndefined) {
    phone.verified = true;
    // Each row gives a method, its arguments, the result script gets and the one log entry
    // expected, with nullptr for no entry. The popup and email rows fix how arguments turn into
    // booleans: the string "yes" counts as false, giving "popup off", while the number 1 counts as
    // true, giving "email again". startCall answers true although the controller's method returns
    // nothing, so that result comes from the object.
    const struct {
        const char* method;
        std::vector<value> args;
        value result;
        const char* logged;
    } cases[] = {
        {"startCall", {value("+15550100")}, value(true), "startCall +15550100"},
        {"dropCall", {}, value(true), "drop"},
        {"isPhoneVerified", {}, value(true), nullptr},
        {"playDialPadKeySound", {value("#")}, value(), "key #"},
        {"setPostCallPopupState", {value(true)}, value(), "popup on"},
        {"setPostCallPopupState", {value("yes")}, value(), "popup off"},
        {"sendValidationEmail", {value(false)}, value(), "email"},
        {"sendValidationEmail", {value(1)}, value(), "email again"},
        {"copyPhoneNumber", {value("+15550123")}, value(), "copy +15550123"},
        {"upgradePhone", {}, value(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Without this a row would also see the entries of the rows before it and the exact
        // comparison would fail.
        phone.log.clear();
        const value result = call(c.method, c.args);
        EXPECT_EQ(c.result, result);
        // Asks for the kind apart from equality, so a method without a result passes only when it
        // gives undefined itself.
        EXPECT_EQ(c.result.is_undefined(), result.is_undefined()) << "never null";
        EXPECT_EQ(c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{}, phone.log);
    }
}

TEST_F(PhoneObjectTest, CopyingNoNumberCopiesTheOwnOneAndNothingWithoutAPhone) {
    phone.state.number = "+1 555 0199";
    call("copyPhoneNumber", {value("")});
    // The copied text is state.number, read from the controller at the time of the call.
    EXPECT_EQ(std::vector<std::string>{"copy +1 555 0199"}, phone.log);

    // From here the phone hook returns nullptr, while copyToClipboard stays set. An empty log
    // therefore shows that the object gave up before reaching the clipboard hook.
    withPhone = false;
    phone.log.clear();
    EXPECT_EQ(value(false), call("startCall", {value("1")}));
    EXPECT_EQ(value(false), call("dropCall"));
    EXPECT_EQ(value(false), call("isPhoneVerified"));
    call("copyPhoneNumber", {value("")});
    EXPECT_TRUE(phone.log.empty());
    // getState still answers with a map when there is no controller, so a page can read ready
    // without testing for undefined first.
    EXPECT_EQ(value(false), call("getState").get_item("ready"));
}

TEST_F(PhoneObjectTest, TheRingingCallIsANewObjectOnEveryReadAndUndefinedWithoutOne) {
    const value none = get("incomingCall");
    EXPECT_TRUE(none.is_undefined());
    EXPECT_FALSE(none.is_null());

    ringing = std::make_shared<Ringing>();
    const value first = get("incomingCall");
    const value second = get("incomingCall");
    ASSERT_TRUE(first.is_asset());
    ASSERT_TRUE(second.is_asset());
    // Both values are still held, so the two objects live at the same time and different addresses
    // do prove different objects.
    EXPECT_NE(first.get_asset(), second.get_asset());
    const value names = Kit::getProperty(first.get_asset(), "names");
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), keysOf(names));
    EXPECT_EQ(value("Ann Lee"), names.get_item("first"));
    // Two objects over one view: their names maps are equal in content even though the objects
    // differ.
    EXPECT_EQ(names, Kit::getProperty(second.get_asset(), "names"));
    EXPECT_EQ(value(true), Kit::getProperty(first.get_asset(), "isSilent"));
    EXPECT_EQ(value(false), Kit::getProperty(first.get_asset(), "isBlocked"));

    // Only 1 and 2 have a text. 0 and the unknown 7 read as undefined, yet the context key itself
    // must stay in the map, as the key check in the loop shows.
    const struct {
        uint32_t context;
        value expected;
    } contexts[] = {{0, value()}, {1, value("meeting")}, {2, value("call")}, {7, value()}};
    for (const auto& c : contexts) {
        SCOPED_TRACE(c.context);
        // Changed on the view after first was made: options must be built from the view on each
        // read, not stored when the object is created.
        ringing->ctx = c.context;
        const value options = Kit::getProperty(first.get_asset(), "options");
        EXPECT_EQ((std::vector<std::string>{"context", "acceptType"}), keysOf(options));
        EXPECT_EQ(c.expected, options.get_item("context"));
        EXPECT_EQ(c.expected.is_undefined(), options.get_item("context").is_undefined());
        EXPECT_EQ(value(5), options.get_item("acceptType"));
    }

    // The held object outlives the ring and keeps describing its call.
    ringing.reset();
    EXPECT_TRUE(get("incomingCall").is_undefined());
    EXPECT_EQ(value("Ann Lee"), Kit::getProperty(first.get_asset(), "names").get_item("first"));
}

TEST_F(PhoneObjectTest, AcceptAndDeclineActOnTheControllersCallWithTheTypeOrZero) {
    ringing = std::make_shared<Ringing>();
    const value held = get("incomingCall");
    ASSERT_TRUE(held.is_asset());
    // A number passes through unchanged, so 4 logs "accept 4". A string or undefined is not an
    // error but becomes type 0.
    const struct {
        value type;
        const char* logged;
    } cases[] = {{value(1), "accept 1"}, {value(4), "accept 4"}, {value("merge"), "accept 0"}, {value(), "accept 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        phone.log.clear();
        // False is the recorder's own answer handed back; the log line after it proves that the
        // call got there.
        EXPECT_EQ(value(false), Kit::callMethod(held.get_asset(), "accept", {c.type}));
        EXPECT_EQ(std::vector<std::string>{c.logged}, phone.log);
    }
    phone.log.clear();
    EXPECT_EQ(value(true), Kit::callMethod(held.get_asset(), "decline", {}));
    EXPECT_EQ(std::vector<std::string>{"decline"}, phone.log);

    // The held object looks up the controller at the time of the call, so decline now answers
    // false where the recorder would have said true.
    withPhone = false;
    EXPECT_EQ(value(false), Kit::callMethod(held.get_asset(), "decline", {}));
}

TEST_F(PhoneObjectTest, TheCallInProgressAnswersAfterItEndedAndHasNoInCallControlsHere) {
    EXPECT_TRUE(get("currentCall").is_undefined());
    talking = std::make_shared<Talking>();
    const value held = get("currentCall");
    ASSERT_TRUE(held.is_asset());
    // held keeps the first object alive during this read, so its address cannot be reused for the
    // second one.
    EXPECT_NE(held.get_asset(), get("currentCall").get_asset());
    talking.reset();
    EXPECT_TRUE(get("currentCall").is_undefined());

    EXPECT_EQ(value("01:05"), Kit::getProperty(held.get_asset(), "duration"));
    EXPECT_EQ(value(true), Kit::getProperty(held.get_asset(), "isStarted"));
    EXPECT_EQ(value(false), Kit::getProperty(held.get_asset(), "isIncoming"));
    EXPECT_EQ(value(true), Kit::getProperty(held.get_asset(), "isOutgoing"));
    // Talking supplies none of these states. They have to read as undefined, not as false, which a
    // page could take for "not muted".
    for (const char* state : {"muteState", "holdState", "recordingState"}) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(Kit::getProperty(held.get_asset(), state).is_undefined());
    }
    for (const char* toggle : {"toggleMute", "toggleHold", "toggleRecording"}) {
        SCOPED_TRACE(toggle);
        EXPECT_TRUE(Kit::callMethod(held.get_asset(), toggle, {}).is_undefined());
    }
    // The three toggles must not have touched the controller. This has to be checked before meet
    // and sendDTMFCommand, which do log.
    EXPECT_TRUE(phone.log.empty());
    // meet ends up in upgradeCurrentCall. The recorder answers true there, but script gets
    // undefined.
    EXPECT_TRUE(Kit::callMethod(held.get_asset(), "meet", {}).is_undefined());
    EXPECT_TRUE(Kit::callMethod(held.get_asset(), "sendDTMFCommand", {value("12#")}).is_undefined());
    EXPECT_EQ((std::vector<std::string>{"upgrade", "dtmf 12#"}), phone.log);
}

TEST_F(PhoneObjectTest, TheScreenIsANewObjectOnEveryReadEvenWithoutLists) {
    const value first = get("screen");
    const value second = get("screen");
    ASSERT_TRUE(first.is_asset());
    ASSERT_TRUE(second.is_asset());
    EXPECT_NE(first.get_asset(), second.get_asset());
    // No list is set up in this fixture, and the count is then 0 rather than undefined.
    EXPECT_EQ(value(0), Kit::callMethod(first.get_asset(), "totalItems", {}));
}

TEST_F(PhoneObjectTest, TheRootHandsOutOnePhoneAndUndefinedWithoutASource) {
    // phoneSource is static and the hook set below captures this fixture. Clearing it in a
    // destructor also covers the case where a failed ASSERT leaves the test early.
    struct Restore {
        ~Restore() { ScriptOM::phoneSource = nullptr; }
    } restore;
    ScriptOM::phoneSource = nullptr;
    {
        // A root of its own for the case without a source, gone before the hook is set, so nothing
        // it may have kept can affect the second half.
        sciter::om::hasset<ScriptOM> root = new ScriptOM();
        EXPECT_TRUE(Kit::getProperty(root.ptr(), "phone").is_undefined());
    }
    ScriptOM::phoneSource = [this] { return source; };
    sciter::om::hasset<ScriptOM> root = new ScriptOM();
    const value first = Kit::getProperty(root.ptr(), "phone");
    ASSERT_TRUE(first.is_asset());
    // Unlike incomingCall, currentCall and screen, the phone keeps its identity between reads of
    // the root.
    EXPECT_EQ(first.get_asset(), Kit::getProperty(root.ptr(), "phone").get_asset());
    // Set after the phone object was handed out: the object reads the state anew for each map.
    phone.state.ready = true;
    EXPECT_EQ(value(true), Kit::callMethod(first.get_asset(), "getState", {}).get_item("ready"));
}

}  // namespace PhoneObjectTest_
