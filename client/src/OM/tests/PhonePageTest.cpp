// The phone object from page script in WebKitGTK: the phone pages' reads and calls reach the controller and the
// values arrive with their keys in order, undefined where there is nothing.
#include "WebKitFixture.h"

#include "OM/Phone/Phone.h"
#include "Phone/IPhoneController.h"

#include "Composition/Composition.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {
// The page archive as bytes with its size, defined elsewhere and handed to the fixture's
// constructor.
extern const unsigned char phonePages[];
extern const size_t phonePages_size;
}  // namespace cvn::testing

namespace phone_page_test {

using namespace cvn::testing;
using sciter::value;

// The controller behind the page. It logs just the dialling and key sounds that the page script
// triggers, and the test compares that log as a whole.
class PagePhone final : public Phone::IPhoneController {
public:
    State& getState() override { return state; }
    bool isPhoneReady() override { return true; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    void startCall(const std::string& number) override { log.push_back("call " + number); }
    void playDialPadKeySound(const std::string& key) override { log.push_back("key " + key); }
    // There is a last call on every read, so the page sees the state map with its lastCall entry.
    std::optional<LastCallInfo> lastCallInfo() override {
        return LastCallInfo{"+15550100", "Ann Lee", "+1 555 0100", "02:10", true, ""};
    }
    State state;
    std::vector<std::string> log;
};

class PageCall final : public OM::PhoneCurrentCallView {
public:
    std::string duration() const override { return "01:05"; }
    bool isStarted() const override { return true; }
    bool isIncoming() const override { return false; }
    bool isOutgoing() const override { return true; }
};

// A small root with two properties: phone, the object under test, and probe, through which the
// page reports its results. It owns both, so they live as long as the root does.
class PhoneRoot : public sciter::om::asset<PhoneRoot> {
public:
    explicit PhoneRoot(std::shared_ptr<const OM::PhoneSource> source)
        : probe(new Probe()), phone(new OM::Phone(std::move(source))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_phone() { return value::wrap_asset(phone.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Static, so the definition is built once and shared by all instances. Both properties are
        // read-only: the page cannot replace the phone or the probe.
        static passport_def def(
            "ScriptOM", {}, {ro_property<&PhoneRoot::get_probe>("probe"), ro_property<&PhoneRoot::get_phone>("phone")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<OM::Phone> phone;
};

class PhonePageTest : public WebKitFixture {
protected:
    PhonePageTest() : WebKitFixture(phonePages, phonePages_size) {}
};

TEST_F(PhonePageTest, ThePagesReadThePhoneAndItsCallAndReachTheController) {
    PagePhone controller;
    controller.state.ready = true;
    controller.state.level = 3;
    controller.state.number = "+1 555 0199";
    std::vector<std::string> dtmf;
    auto source = std::make_shared<OM::PhoneSource>();
    // Captures the local controller by reference. The test lets go of the root at the end, before
    // controller leaves scope.
    source->phone = [&controller]() -> Phone::IPhoneController* { return &controller; };
    // Makes a new view each time it is asked, so the page always finds a call in progress. No hook
    // for a ringing call is set, which the page checks for undefined.
    source->currentCall = [] { return std::make_shared<PageCall>(); };
    source->sendDTMFCommand = [&dtmf](const std::string& digits) { dtmf.push_back(digits); };

    sciter::om::hasset<PhoneRoot> root(new PhoneRoot(source));
    // Comes before the window is created, so the page finds the root when its script starts.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/index.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe& probe = *root->probe;

    // The page works on its own time; the results are complete only once it has written "done". A
    // page that never gets there fails here at the time limit.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    // rfind with position 0 returns 0 just when the note starts with "fail:", so "ok:the screen"
    // gives npos and passes.
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // Looking for each name matters as well: a step the page never ran writes no "fail:" note and
    // would otherwise go unnoticed. On a miss, all notes are printed.
    for (const char* name : {"one object", "the state in its key order", "no ringing call is undefined",
                             "the call in progress", "calls and their results", "the screen"}) {
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << all;
    }
    EXPECT_EQ(controller.log, (std::vector<std::string>{"call +15550100", "key 5"}));
    EXPECT_EQ(dtmf, std::vector<std::string>{"12#"});

    // Order of the teardown: close the window so that the page stops, take the root out of the
    // global slot, then drop the test's own reference, and reset the application last.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    Application::resetForTesting();
}

}  // namespace phone_page_test
