#include "OM/Phone/Phone.h"

#include "Meeting/Calls/ISoftPhoneCall.h"
#include "Meeting/Calls/PhoneCallControls.h"
#include "OM/ScriptOM.h"
#include "Phone/IPhoneController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/RecordingPhone.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PhoneObjectTest_ {

using cvn::testing::RecordingPhone;
using cvn::uikit::Kit;
using sciter::value;

class Ringing final : public OM::PhoneIncomingCallView {
public:
    bool isSilent() const override { return silent; }
    bool isBlocked() const override { return blocked; }
    uint32_t context() const override { return ctx; }
    int32_t acceptType() const override { return 5; }
    std::pair<std::string, std::string> names() const override { return {"Ann Lee", "+1 555 0100"}; }
    bool silent = true;
    bool blocked = false;
    uint32_t ctx = 2;
};

class Talking final : public OM::PhoneCurrentCallView {
public:
    std::string duration() const override { return seconds; }
    bool isStarted() const override { return true; }
    bool isIncoming() const override { return false; }
    bool isOutgoing() const override { return true; }
    std::string seconds = "01:05";
};

// The meeting that carries the phone's call, with the in-call controls it was made with.
class CarryingMeeting final : public Meeting::ISoftPhoneCall {
public:
    uint64_t getCallId() const override { return 7; }
    void sendDTMFCommand(const std::string&) override {}
    std::shared_ptr<Phone::IMuteController> getMuteController() const override { return mute; }
    std::shared_ptr<Phone::IHoldController> getHoldController() const override { return hold; }
    std::shared_ptr<Phone::IRecordingController> getRecordingController() const override { return recording; }
    std::shared_ptr<Phone::MuteController> mute;
    std::shared_ptr<Phone::HoldController> hold;
    std::shared_ptr<Phone::RecordingController> recording;
};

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
        source->phone = [this]() -> Phone::IPhoneController* { return withPhone ? &phone : nullptr; };
        source->incomingCall = [this]() -> std::shared_ptr<OM::PhoneIncomingCallView> { return ringing; };
        source->currentCall = [this]() -> std::shared_ptr<OM::PhoneCurrentCallView> { return talking; };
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
    std::shared_ptr<OM::PhoneSource> source = std::make_shared<OM::PhoneSource>();
    sciter::om::hasset<OM::Phone> object;
};

TEST_F(PhoneObjectTest, TheStateInItsKeyOrderWithTheLastCallOnlyWhileThereIsOne) {
    phone.state.level = 3;
    phone.state.number = "+1 555 0199";
    phone.state.postCallDialogEnabled = true;
    phone.state.verification = {true, true, 27};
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

    phone.last =
        Phone::IPhoneController::LastCallInfo{"+15550100", "Ann Lee", "+1 555 0100", "02:10", true, "peer-lost"};
    s = call("getState");
    auto withLast = order;
    withLast.push_back("lastCall");
    withLast.push_back("verification");
    EXPECT_EQ(withLast, keysOf(s));
    const value last = s.get_item("lastCall");
    EXPECT_EQ((std::vector<std::string>{"primaryName", "secondaryName", "duration", "number", "blocked", "reason"}),
              keysOf(last));
    EXPECT_EQ(value("peer-lost"), last.get_item("reason"));
    EXPECT_EQ(value("02:10"), last.get_item("duration"));
    EXPECT_EQ(value("+15550100"), last.get_item("number"));
    EXPECT_EQ(value(true), last.get_item("blocked"));
}

TEST_F(PhoneObjectTest, MethodsReachTheControllerAndAnswerBooleansOrUndefined) {
    phone.verified = true;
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
        {"upgradePhone", {}, value(), "upgradePhone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        phone.log.clear();
        const value result = call(c.method, c.args);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.result.is_undefined(), result.is_undefined()) << "never null";
        EXPECT_EQ(c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{}, phone.log);
    }
}

TEST_F(PhoneObjectTest, CopyingNoNumberCopiesTheOwnOneAndNothingWithoutAPhone) {
    phone.state.number = "+1 555 0199";
    call("copyPhoneNumber", {value("")});
    EXPECT_EQ(std::vector<std::string>{"copy +1 555 0199"}, phone.log);

    withPhone = false;
    phone.log.clear();
    EXPECT_EQ(value(false), call("startCall", {value("1")}));
    EXPECT_EQ(value(false), call("dropCall"));
    EXPECT_EQ(value(false), call("isPhoneVerified"));
    call("copyPhoneNumber", {value("")});
    EXPECT_TRUE(phone.log.empty());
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
    EXPECT_NE(first.get_asset(), second.get_asset());
    const value names = Kit::getProperty(first.get_asset(), "names");
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), keysOf(names));
    EXPECT_EQ(value("Ann Lee"), names.get_item("first"));
    EXPECT_EQ(names, Kit::getProperty(second.get_asset(), "names"));
    EXPECT_EQ(value(true), Kit::getProperty(first.get_asset(), "isSilent"));
    EXPECT_EQ(value(false), Kit::getProperty(first.get_asset(), "isBlocked"));

    const struct {
        uint32_t context;
        value expected;
    } contexts[] = {{0, value()}, {1, value("meeting")}, {2, value("call")}, {7, value()}};
    for (const auto& c : contexts) {
        SCOPED_TRACE(c.context);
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
    const struct {
        value type;
        const char* logged;
    } cases[] = {{value(1), "accept 1"}, {value(4), "accept 4"}, {value("merge"), "accept 0"}, {value(), "accept 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        phone.log.clear();
        EXPECT_EQ(value(false), Kit::callMethod(held.get_asset(), "accept", {c.type}));
        EXPECT_EQ(std::vector<std::string>{c.logged}, phone.log);
    }
    phone.log.clear();
    EXPECT_EQ(value(true), Kit::callMethod(held.get_asset(), "decline", {}));
    EXPECT_EQ(std::vector<std::string>{"decline"}, phone.log);

    withPhone = false;
    EXPECT_EQ(value(false), Kit::callMethod(held.get_asset(), "decline", {}));
}

TEST_F(PhoneObjectTest, TheCallInProgressAnswersAfterItEndedAndHasNoInCallControlsHere) {
    EXPECT_TRUE(get("currentCall").is_undefined());
    talking = std::make_shared<Talking>();
    const value held = get("currentCall");
    ASSERT_TRUE(held.is_asset());
    EXPECT_NE(held.get_asset(), get("currentCall").get_asset());
    talking.reset();
    EXPECT_TRUE(get("currentCall").is_undefined());

    EXPECT_EQ(value("01:05"), Kit::getProperty(held.get_asset(), "duration"));
    EXPECT_EQ(value(true), Kit::getProperty(held.get_asset(), "isStarted"));
    EXPECT_EQ(value(false), Kit::getProperty(held.get_asset(), "isIncoming"));
    EXPECT_EQ(value(true), Kit::getProperty(held.get_asset(), "isOutgoing"));
    for (const char* state : {"muteState", "holdState", "recordingState"}) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(Kit::getProperty(held.get_asset(), state).is_undefined());
    }
    for (const char* toggle : {"toggleMute", "toggleHold", "toggleRecording"}) {
        SCOPED_TRACE(toggle);
        EXPECT_TRUE(Kit::callMethod(held.get_asset(), toggle, {}).is_undefined());
    }
    EXPECT_TRUE(phone.log.empty());
    EXPECT_TRUE(Kit::callMethod(held.get_asset(), "meet", {}).is_undefined());
    EXPECT_TRUE(Kit::callMethod(held.get_asset(), "sendDTMFCommand", {value("12#")}).is_undefined());
    EXPECT_EQ((std::vector<std::string>{"upgrade", "dtmf 12#"}), phone.log);
}

// The toggles reach the carrying meeting's controllers, whose states change only once the session confirms; the
// maps read what the controllers hold now, and a meeting without a control, or no meeting, answers undefined.
TEST_F(PhoneObjectTest, TheInCallControlsActOnTheMeetingThatCarriesTheCall) {
    const rz::types::SessionId self(5);
    std::vector<std::string> reached;
    auto services = std::make_shared<Phone::InCallServices>();
    services->self = [](rz::types::SessionId) { return std::optional<Phone::SelfAttendee>({false, false, 1}); };
    services->sessionActive = [] { return true; };
    services->holdSelf = [&reached](bool hold) { reached.push_back(hold ? "hold" : "unhold"); };
    services->muteSelf = [&reached](rz::types::SessionId, bool mute) { reached.push_back(mute ? "mute" : "unmute"); };
    services->audioDevicesPresent = [] { return std::optional<bool>(true); };
    services->loggedIn = [] { return true; };
    services->currentCall = [] { return std::optional<Phone::RecordedCall>({7, "+15550100", "Ann Lee"}); };
    services->notify = [](const std::string&) {};
    services->translate = [](const std::string& text) { return text; };
    CarryingMeeting meeting;
    meeting.mute = std::make_shared<Phone::MuteController>(services);
    meeting.hold = std::make_shared<Phone::HoldController>(services);
    meeting.recording = std::make_shared<Phone::RecordingController>(services);
    meeting.mute->start(self);
    meeting.hold->start(self);
    meeting.recording->start(self);
    bool carried = true;
    source->softPhoneCall = [&]() -> Meeting::ISoftPhoneCall* { return carried ? &meeting : nullptr; };
    talking = std::make_shared<Talking>();
    const value held = get("currentCall");
    ASSERT_TRUE(held.is_asset());
    const auto state = [&held](const char* name) { return Kit::getProperty(held.get_asset(), name); };

    EXPECT_EQ((std::vector<std::string>{"muted", "progress", "enabled", "audioEnabled", "hasAudio"}),
              keysOf(state("muteState")));
    EXPECT_EQ((std::vector<std::string>{"hold", "progress", "heldByOther"}), keysOf(state("holdState")));
    EXPECT_EQ((std::vector<std::string>{"on", "progress", "enabled"}), keysOf(state("recordingState")));
    EXPECT_EQ(value(true), state("muteState").get_item("enabled"));
    EXPECT_EQ(value(true), state("recordingState").get_item("enabled"));

    const struct {
        const char* toggle;
        const char* state;
        const char* key;
        const char* reached;  // null: nothing reaches the session
        std::function<void()> confirm;
    } steps[] = {
        {"toggleMute", "muteState", "muted", "mute",
         [&] { meeting.mute->onAttendeeMuteStateChanged(self, {}, {}, {}, true); }},
        {"toggleHold", "holdState", "hold", "hold",
         [&] { meeting.hold->onAttendeeHoldStateChanged(self, true, false, true); }},
        {"toggleRecording", "recordingState", "on", nullptr, [&] { meeting.recording->spcRecordingStarted(self); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.toggle);
        reached.clear();
        EXPECT_TRUE(Kit::callMethod(held.get_asset(), step.toggle, {}).is_undefined());
        EXPECT_EQ(step.reached ? std::vector<std::string>{step.reached} : std::vector<std::string>{}, reached);
        EXPECT_EQ(value(false), state(step.state).get_item(step.key)) << "changed before the session confirmed";
        EXPECT_EQ(value(true), state(step.state).get_item("progress"));
        step.confirm();
        EXPECT_EQ(value(true), state(step.state).get_item(step.key));
    }
    EXPECT_EQ(value(false), state("muteState").get_item("progress"));
    EXPECT_EQ(value(false), state("holdState").get_item("progress"));

    // A second toggle of the mute goes the other way.
    reached.clear();
    Kit::callMethod(held.get_asset(), "toggleMute", {});
    EXPECT_EQ(std::vector<std::string>{"unmute"}, reached);

    meeting.hold = nullptr;
    reached.clear();
    Kit::callMethod(held.get_asset(), "toggleHold", {});
    EXPECT_TRUE(reached.empty());
    EXPECT_TRUE(state("holdState").is_undefined());
    EXPECT_TRUE(state("muteState").is_map());

    carried = false;
    for (const char* name : {"muteState", "holdState", "recordingState"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(state(name).is_undefined());
        EXPECT_FALSE(state(name).is_null());
    }
    EXPECT_EQ(value("01:05"), state("duration"));
    meeting.mute->stop();
    meeting.recording->stop();
}

TEST_F(PhoneObjectTest, TheScreenIsANewObjectOnEveryReadEvenWithoutLists) {
    const value first = get("screen");
    const value second = get("screen");
    ASSERT_TRUE(first.is_asset());
    ASSERT_TRUE(second.is_asset());
    EXPECT_NE(first.get_asset(), second.get_asset());
    EXPECT_EQ(value(0), Kit::callMethod(first.get_asset(), "totalItems", {}));
}

TEST_F(PhoneObjectTest, TheRootHandsOutOnePhoneAndUndefinedWithoutASource) {
    struct Restore {
        ~Restore() { ScriptOM::phoneSource = nullptr; }
    } restore;
    ScriptOM::phoneSource = nullptr;
    {
        sciter::om::hasset<ScriptOM> root = new ScriptOM();
        EXPECT_TRUE(Kit::getProperty(root.ptr(), "phone").is_undefined());
    }
    ScriptOM::phoneSource = [this] { return source; };
    sciter::om::hasset<ScriptOM> root = new ScriptOM();
    const value first = Kit::getProperty(root.ptr(), "phone");
    ASSERT_TRUE(first.is_asset());
    EXPECT_EQ(first.get_asset(), Kit::getProperty(root.ptr(), "phone").get_asset());
    phone.state.ready = true;
    EXPECT_EQ(value(true), Kit::callMethod(first.get_asset(), "getState", {}).get_item("ready"));
}

}  // namespace PhoneObjectTest_
