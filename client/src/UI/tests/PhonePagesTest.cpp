// The phone screen in the main window under a private X server, over the real screen and phone script objects and
// a phone controller of the test: the lists beside the dialer, the call in progress, the post-call dialog, the
// incoming-call banner and the verification screen on screen, and what their buttons and keys reach.
#include "OM/I18n.h"
#include "OM/Phone.h"
#include "OM/PhoneResourceItem.h"
#include "OM/PhoneScreen.h"
#include "OM/Screen.h"
#include "OM/Settings.h"
#include "Phone/IPhoneController.h"
#include "Phone/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"
#include "Platform/linux/Composition.h"
#include "Preferences/Preferences.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "WebAPI/WebData.h"

#include "WebKitFixture.h"
#include "XHints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {
// The array and its length travel together to the WebKitFixture constructor below. Both are only
// declared here, so names, types and namespace must match their definitions or the test does not
// link.
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace phone_pages_test {

using namespace cvn::testing;
using sciter::value;

// Stands in for the phone under the script objects: commands are written to the log as short texts
// instead of being carried out. The state is public and handed out by reference, so a change made
// by the test is what the script objects read next.
class TestPhone final : public Phone::IPhoneController {
public:
    State& getState() override { return state; }
    bool isPhoneReady() override { return state.ready; }
    bool isPhoneVerified() override { return verified; }
    void showDialer(const std::string&) override {}
    // Null even while a call rings in these tests; the ringing call reaches the script through
    // PhoneSource::incomingCall instead.
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    void startCall(const std::string& number) override { log.push_back("call " + number); }
    // Logs the answer type as a number, so type 6 gives "accept 6". Accepting does not end the
    // ringing here; the test's own actions do that.
    bool acceptIncomingCall(int32_t type) override {
        log.push_back("accept " + std::to_string(type));
        return true;
    }
    bool declineIncomingCall() override {
        log.push_back("decline");
        return true;
    }
    // Leaves state.currentCall as it is. The call disappears for the page when the "post-call"
    // action clears that flag and fires the event.
    bool dropCall() override {
        log.push_back("drop");
        return true;
    }
    // Besides logging, this flips the flag that lastCallInfo depends on, so closing the dialog
    // also withdraws the last call's details. It fires no event; the "post-call-closed" action
    // does that.
    void setPostCallPopupState(bool shown) override {
        log.push_back(std::string("post-call ") + (shown ? "shown" : "closed"));
        state.postCallDialogEnabled = shown;
    }
    void sendValidationEmail(bool again) override {
        log.push_back(std::string("validation ") + (again ? "again" : "first"));
    }
    void playDialPadKeySound(const std::string& key) override { log.push_back("key " + key); }
    // The details exist just as long as the post-call dialog is enabled. They are fixed, whichever
    // number was called before, so the page's check can compare against known texts.
    std::optional<LastCallInfo> lastCallInfo() override {
        if (!state.postCallDialogEnabled) return std::nullopt;
        return LastCallInfo{"+15550100", "+1 555-0100", "Springfield, US", "02:10", false};
    }
    State state;
    bool verified = true;
    std::vector<std::string> log;
};

// One object serves all the ringing stages: the test changes silent and type on it and then fires
// an event, and the page reads the new values through the getters.
class RingingCall final : public OM::PhoneIncomingCallView {
public:
    bool isSilent() const override { return silent; }
    bool isBlocked() const override { return false; }
    uint32_t context() const override { return 1; }
    int32_t acceptType() const override { return type; }
    std::pair<std::string, std::string> names() const override { return {"Bob Stone", "+1 555-0142"}; }
    bool silent = false;
    int32_t type = 1;
};

// An outgoing call with a fixed duration. Setting started separates the two stages the page has to
// show, first ringing at the other end and then running.
class RunningCall final : public OM::PhoneCurrentCallView {
public:
    std::string duration() const override { return "01:05"; }
    bool isStarted() const override { return started; }
    bool isIncoming() const override { return false; }
    bool isOutgoing() const override { return true; }
    bool started = false;
};

// One class for all three lists, with the type given as a number: the test uses 1 for history, 2
// for voice mails and 3 for recordings. The direction and status are plain numbers too and stand
// next to each other in the constructor, so swapping them compiles without complaint.
class HistoryEntry final : public Phone::ResourceItem {
public:
    HistoryEntry(std::string id, std::string name, std::string number, int dir, int st, int type = 1)
        : Phone::ResourceItem(std::make_shared<Phone::ResourceEnvironment>()),
          m_direction(dir),
          m_status(st),
          m_type(type) {
        resourceId = std::move(id);
        primaryIdentifier = std::move(name);
        // The number is copied here and moved on the next line. In the other order phoneNumber
        // would be filled from a string already moved from.
        phoneNumber = number;
        phoneNumberFormatted = std::move(number);
        secondaryIdentifier = "Springfield, US";
        startTime = 1700000000;
    }
    Phone::ResourceType getType() const override { return Phone::ResourceType(m_type); }
    void deleteItem() override {}
    int direction() const override { return m_direction; }
    int status() const override { return m_status; }
    unsigned durationSeconds() const override { return 65; }
    // Only type 2 has a transcript; history entries and recordings return null. The pointer leads
    // into this entry, so it is valid no longer than the entry itself, and a caller that does not
    // check it must know it holds a voice mail.
    Phone::Transcript* getTranscript() override { return m_type == 2 ? &transcript : nullptr; }
    Phone::Transcript transcript{Phone::Transcript::Available, "https://files.example/t/1", ""};

private:
    int m_direction;
    int m_status;
    int m_type;
};

// The meeting point of the page's script and the C++ test. The script writes its results with
// note, asks for the next stage with act, and reads what its clicks caused with calls; the test
// reads the notes and supplies the actions.
class PhoneProbe : public sciter::om::asset<PhoneProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // An unknown name returns false instead of failing hard, so a name spelt differently in the
    // page and in the test shows up there as a refused action. The end check must come first,
    // since the iterator is not usable without it.
    bool act(std::string name) {
        auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    // What reached the phone controller since the last read, joined by "|".
    std::string calls() {
        std::string out;
        for (const auto& c : *log) out += (out.empty() ? "" : "|") + c;
        log->clear();
        return out;
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Static, so all probes share one description, built at the first request. The quoted
        // names are what the script calls; has() is left out and serves the C++ side alone.
        static passport_def def("PhoneProbe",
                                {method<&PhoneProbe::note>("note"), method<&PhoneProbe::act>("act"),
                                 method<&PhoneProbe::shotTaken>("shotTaken"), method<&PhoneProbe::calls>("calls")},
                                {});
        return def.get();
    }
    // The tests look for three forms: "ok:" followed by a check's name, "fail:" at the start of a
    // problem, and "done" when the script has finished.
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
    // Not owned: it points at the log inside the test's TestPhone, which therefore has to outlive
    // every use by the page.
    std::vector<std::string>* log = nullptr;
};

// The object installed as the global asset, from which the page's script reaches the probe and the
// script objects under test. Its hasset members hold a reference to each of them for as long as
// the root lives.
class PhoneWindowRoot : public sciter::om::asset<PhoneWindowRoot> {
public:
    PhoneWindowRoot(std::shared_ptr<Screen::ScreenController> controller,
                    std::shared_ptr<const OM::PhoneSource> source) {
        probe = new PhoneProbe();
        screen = new OM::Screen(std::move(controller));
        i18n = new OM::I18n();
        phone = new OM::Phone(std::move(source));
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_phone() { return value::wrap_asset(phone.ptr()); }
    std::string get_appName() { return "Corvana"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        // Everything is exposed as a read-only property, so the script can use these objects but
        // cannot put others in their place.
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&PhoneWindowRoot::get_probe>("probe"), ro_property<&PhoneWindowRoot::get_screen>("screen"),
             ro_property<&PhoneWindowRoot::get_i18n>("i18n"), ro_property<&PhoneWindowRoot::get_phone>("phone"),
             ro_property<&PhoneWindowRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<PhoneProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    sciter::om::hasset<OM::Phone> phone;
};

// The Preferences window's root: the settings object with its phone tab, and the phone the window asks whether to
// offer it.
class PhoneTabRoot : public sciter::om::asset<PhoneTabRoot> {
public:
    PhoneTabRoot(std::shared_ptr<Settings::SettingsController> controller,
                 std::shared_ptr<const OM::PhoneSource> source) {
        probe = new PhoneProbe();
        settings = new OM::Settings(std::move(controller));
        phone = new OM::Phone(std::move(source));
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_settings() { return value::wrap_asset(settings.ptr()); }
    value get_phone() { return value::wrap_asset(phone.ptr()); }
    std::string get_appName() { return "Corvana"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        // Presents itself under the same name as the main window's root. The static belongs to
        // this class alone, so the two property lists do not mix even though both tests run in one
        // process.
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&PhoneTabRoot::get_probe>("probe"), ro_property<&PhoneTabRoot::get_settings>("settings"),
             ro_property<&PhoneTabRoot::get_phone>("phone"), ro_property<&PhoneTabRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<PhoneProbe> probe;
    sciter::om::hasset<OM::Settings> settings;
    sciter::om::hasset<OM::Phone> phone;
};

// The second argument asks Sciter to post the event rather than send it, and the null says that
// nobody wants to know whether it was handled. Callers change the state first and fire afterwards,
// so that a handler reading the state finds the new values.
void firePhoneEvent(const char16_t* name, value data = value()) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = name;
    evt.data = data;
    SciterFireEvent(&evt, true, nullptr);
}

class PhonePagesTest : public WebKitFixture {
protected:
    PhonePagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}
    // Runs after every test, also when an ASSERT has left the body early. The application's shared
    // state is reset while the base fixture is still up, and the base goes last.
    void TearDown() override {
        Application::resetForTesting();
        WebKitFixture::TearDown();
    }

    // Joins the notes one per line for failure messages, so a failed wait shows how far the script
    // got.
    static std::string notes(const PhoneProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }
};

// The page's script leads and this body answers: the script calls an action, the action changes
// the local state and fires an event, and the script checks what the page then shows. Many lambdas
// capture locals by reference, so the window has to go before those locals do.
TEST_F(PhonePagesTest, DialerCallPostCallBannerAndVerification) {
    TestPhone controller;
    controller.state.phoneEnabled = true;
    controller.state.ready = true;
    controller.state.level = 3;
    controller.state.canStartCall = true;
    controller.state.number = "+1 555-0199";
    auto ringing = std::make_shared<RingingCall>();
    auto running = std::make_shared<RunningCall>();
    bool hasRinging = false;
    std::vector<std::string> dtmf;

    // The first entry counts as the last call: lastHistoryItem returns front(), so an empty dialer
    // is expected to take +1 555-0100. Reordering the list changes that number.
    std::vector<std::shared_ptr<Phone::ResourceItem>> history{
        std::make_shared<HistoryEntry>("3", "Ann Lee", "+1 555-0100", 1, 2),
        std::make_shared<HistoryEntry>("2", "Bob Stone", "+1 555-0142", 2, 1),
        std::make_shared<HistoryEntry>("1", "Cy Young", "+1 555-0177", 1, 1)};
    std::vector<std::shared_ptr<Phone::ResourceItem>> voicemails{
        std::make_shared<HistoryEntry>("v2", "Ann Lee", "+1 555-0100", 1, 1, 2),
        std::make_shared<HistoryEntry>("v1", "Dee Park", "+1 555-0123", 1, 1, 2)};
    std::vector<std::shared_ptr<Phone::ResourceItem>> recordings{
        std::make_shared<HistoryEntry>("r1", "Bob Stone", "+1 555-0142", 2, 1, 3)};
    // The selected list, shared by shown(), switchPanel and the reported state: 2 is voice mails,
    // 3 is recordings and any other value falls back to the history.
    int32_t current = 1;
    // The return type is spelt out to keep the reference; without it the lambda would return a
    // copy of the whole list at each call.
    const auto shown = [&]() -> std::vector<std::shared_ptr<Phone::ResourceItem>>& {
        return current == 2 ? voicemails : current == 3 ? recordings : history;
    };
    auto screenSource = std::make_shared<OM::PhoneScreenSource>();
    screenSource->hasList = [] { return true; };
    screenSource->totalItems = [shown] { return uint32_t(shown().size()); };
    // An index past the end gives a null item. That can happen when a row is asked for after a
    // switch, for example index 2 of the history's three entries once the recordings with their
    // single entry are selected.
    screenSource->itemAt = [shown](uint32_t i) {
        return i < shown().size() ? shown()[i] : std::shared_ptr<Phone::ResourceItem>();
    };
    screenSource->lastHistoryItem = [&history] { return history.front(); };
    std::vector<int32_t> panels;
    // The selection changes before the event, since the page answers the event by reading the list
    // again. Each switch is also recorded for the "panels" check.
    screenSource->switchPanel = [&](int32_t type) {
        panels.push_back(type);
        current = type;
        firePhoneEvent(u"phone-resources-change");
    };
    screenSource->state = [&current] {
        OM::PhoneScreenSource::State s;
        s.currentResource = current;
        s.resourcesListVisible = true;
        s.voicemailsVisible = true;
        s.recordingsVisible = true;
        return s;
    };
    screenSource->counters = [] { return OM::PhoneScreenSource::Counters{2, 2, 0}; };

    auto source = std::make_shared<OM::PhoneSource>();
    source->phone = [&controller]() -> Phone::IPhoneController* { return &controller; };
    source->incomingCall = [&]() -> std::shared_ptr<OM::PhoneIncomingCallView> {
        return hasRinging ? ringing : nullptr;
    };
    // The view of the call exists exactly while the controller's state says there is a call, so
    // the two sources the page reads cannot contradict each other.
    source->currentCall = [&]() -> std::shared_ptr<OM::PhoneCurrentCallView> {
        return controller.state.currentCall ? running : nullptr;
    };
    // Tones go to a list of their own and not to the controller's log, so calls() does not report
    // them; the "dtmf" action compares them.
    source->sendDTMFCommand = [&dtmf](const std::string& digits) { dtmf.push_back(digits); };
    source->screen = screenSource;
    auto actions = std::make_shared<OM::PhoneResourceActions>();
    // Playing and a transcript's download as the resource set reports them: the entry changes, then its event.
    actions->togglePlayback = [&controller](const std::shared_ptr<Phone::ResourceItem>& item) {
        controller.log.push_back("play " + item->resourceId);
        item->playbackStatus = Audio::Playing;
        firePhoneEvent(u"phone-resource-item-change", value(item->resourceId));
    };
    actions->transcriptDownload = [&controller](const std::shared_ptr<Phone::ResourceItem>& item) {
        // The transcript is used without a null check, which holds for entries of type 2 only. A
        // request for a recording's transcript would break here.
        controller.log.push_back("transcript " + item->resourceId);
        item->getTranscript()->update("Hello, please call me back.");
        firePhoneEvent(u"phone-resource-item-change", value(item->resourceId));
    };
    source->actions = actions;

    Screen::ScreenServices services;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    // The phone screen is selected before the window exists, so the page starts on it and needs no
    // event to get there.
    screen->updateScreen(Screen::ScreenController::phone);
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, source));
    PhoneProbe& probe = *root->probe;
    // Set before the window is created, as the page's script may call calls() as soon as it runs.
    probe.log = &controller.log;
    probe.actions["call-error"] = [] {
        firePhoneEvent(u"phone-outgoing-call-error", value("pstn-error"));
        return true;
    };
    // Resets started as well, so the call begins in its ringing stage; "call-started" then moves
    // it on.
    probe.actions["in-call"] = [&] {
        controller.state.currentCall = true;
        controller.state.peerName = "Ann Lee";
        running->started = false;
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["call-started"] = [&] {
        running->started = true;
        firePhoneEvent(u"phone-call-start");
        return true;
    };
    // The call ends and the dialog opens under a single event, so the page never gets an event
    // with neither of them in the state.
    probe.actions["post-call"] = [&] {
        controller.state.currentCall = false;
        controller.state.postCallDialogEnabled = true;
        firePhoneEvent(u"phone-change");
        return true;
    };
    // Changes nothing itself. The flag was already cleared by setPostCallPopupState, and this
    // supplies the event that makes the page read it again.
    probe.actions["post-call-closed"] = [&] {
        firePhoneEvent(u"phone-change");
        return true;
    };
    // Two parties change, so two events follow: one for the screen controller, which now shows the
    // incoming call, and one for the phone. Type 6 is the case in which the page offers its accept
    // menu.
    probe.actions["ringing"] = [&] {
        hasRinging = true;
        ringing->type = 6;
        screen->showPhoneIncomingCall(true, false);
        firePhoneEvent(u"screen-change");
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["ringing-over"] = [&] {
        hasRinging = false;
        screen->closeIncomingCall();
        firePhoneEvent(u"screen-change");
        firePhoneEvent(u"phone-change");
        return true;
    };
    // Unlike "ringing", this does not ask the screen controller to show the call, so the page is
    // left with the notice. The type goes back to 1, since the same call object still carries 6
    // from the earlier stage.
    probe.actions["silent-ringing"] = [&] {
        hasRinging = true;
        ringing->silent = true;
        ringing->type = 1;
        firePhoneEvent(u"phone-change");
        return true;
    };
    // Ends the silenced call in the same step, so that the verification screen is not shown with a
    // call still ringing.
    probe.actions["unverified"] = [&] {
        hasRinging = false;
        controller.verified = false;
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["verification-sent"] = [&] {
        controller.state.verification.initiated = true;
        controller.state.verification.timeout = 30;
        firePhoneEvent(u"phone-change");
        return true;
    };
    // Expects exactly voice mails, recordings and back to history, in this order. A doubled switch
    // would give "2231" and fail as well.
    probe.actions["panels"] = [&] {
        std::string out;
        for (auto p : panels) out += std::to_string(p);
        return out == "231";
    };
    // Compares command by command: "1" and "#" sent separately pass, while one command "1#" does
    // not.
    probe.actions["dtmf"] = [&] { return dtmf == std::vector<std::string>{"1", "#"}; };

    // Installed before the window is created, so the script finds its objects when the page loads.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb white{255, 255, 255};
    const Rgb green{45, 164, 78};
    const Rgb red{224, 60, 49};
    // The lists' grey column beside the white dialer with its round green call button and grey keys.
    expectColours(hwnd, probe, "dialer",
                  {{"resources", {244, 245, 247}},
                   {"dialer", white},
                   {"start-call", green},
                   {"key", {238, 240, 242}},
                   {"missed", red}});
    // The call in progress: its red end-call button under the controls.
    expectColours(hwnd, probe, "in-call", {{"end-call", red}, {"panel", white}});
    // The banner of the ringing call: dark, with its green Accept and red Decline.
    expectColours(hwnd, probe, "banner", {{"banner", {35, 39, 43}}, {"accept", green}, {"decline", red}});
    // The verification screen: its blue button on white.
    expectColours(hwnd, probe, "verification", {{"send", {61, 143, 216}}, {"page", white}});

    // The limit is in seconds and generous, because the script waits in real time; the post-call
    // dialog alone takes 7 s to close.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    // rfind with position 0 returns 0 just for a text that starts with "fail:", and npos for the
    // others. EXPECT rather than ASSERT lists all failures in one run.
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    // Each check is also required by name, because one that never ran leaves no "fail:" note. The
    // texts must match the page's notes letter for letter.
    for (const char* name :
         {"the lists beside the dialer: headers with counters, entries with their signs",
          "an empty number takes the last call's, then calls it",
          "pad keys and typed keys go in at the caret with their tones; 0 held gives +",
          "a failed call marks the number", "a failed call or message pops up its error's texts",
          "a history entry fills the number",
          "the headers switch the list: voice mails play and open their transcript, recordings have neither "
          "call-back nor transcript",
          "the call rings, then runs with its controls", "the keypad sends tones and End call drops the call",
          "the post-call dialog shows the last call and closes after 7 s",
          "the banner shows the caller and the accept menu for type 6", "a silenced call is answered from the notice",
          "the verification screen offers the e-mail, then counts down"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    // The page goes first and the global asset next, while the root and the locals captured by its
    // actions are still alive.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The Preferences window's Phone tab over the real settings object and controller: the sections a level-3
// international plan and a level-1 line show, the countries view, and what the tab's buttons reach.
TEST_F(PhonePagesTest, PhoneTabAtLevelsThreeAndOne) {
    TestPhone controller;
    controller.state.phoneEnabled = true;
    controller.state.ready = true;
    controller.state.level = 3;
    controller.state.rate = "international";
    controller.state.number = "+1 555-0199";
    // Starts enabled, so that turning it off from the page is a real change and logs "ringing
    // off".
    bool ringing = true;
    auto countries = std::make_shared<web::SoftphoneCountries>();
    countries->international.push_back({{49, "Germany", "DE"}, "all"});
    countries->international.push_back({{44, "United Kingdom", "GB"}, "mobile"});
    auto panel = std::make_shared<OM::PhonePanelSource>();
    panel->phone = [&controller]() -> Phone::IPhoneController* { return &controller; };
    panel->copyToClipboard = [&controller](const std::string& text) { controller.log.push_back("copy " + text); };
    panel->ringingEnabled = [&ringing] { return ringing; };
    panel->enableRinging = [&](bool on) {
        ringing = on;
        controller.log.push_back(std::string("ringing ") + (on ? "on" : "off"));
    };
    panel->upgradePhone = [&controller] { controller.log.push_back("upgrade"); };
    panel->loadCountryList = [&controller] { controller.log.push_back("load countries"); };
    // Null until the "countries-loaded" action fills it. The panel's lambda captures the variable
    // and not its value, so the page first meets the state without lists and later the loaded
    // ones.
    std::shared_ptr<const web::SoftphoneCountries> loaded;
    panel->countryList = [&loaded] { return loaded; };
    panel->settingURL = [] { return std::string("https://site.example/signed/phone"); };
    panel->termsOfServiceURL = [] { return std::string("https://www.site.example/terms-of-service"); };
    // A static member, shared by the whole process, whose lambdas refer to locals of this test. It
    // is set before the settings object is built and has to be cleared before the test ends.
    OM::Settings::programPhonePanel = panel;

    Application::Preferences prefs;
    Settings::Services s;
    s.preferences = [&prefs]() -> Application::Preferences& { return prefs; };
    s.proxyURL = [] { return std::string(); };
    s.webSiteBase = "https://www.site.example";
    auto settings = std::make_shared<Settings::SettingsController>(std::move(s));
    settings->initialize();
    settings->show(Settings::SettingsController::phone);
    auto source = std::make_shared<OM::PhoneSource>();
    source->phone = [&controller]() -> Phone::IPhoneController* { return &controller; };

    sciter::om::hasset<PhoneTabRoot> root(new PhoneTabRoot(settings, source));
    PhoneProbe& probe = *root->probe;
    probe.log = &controller.log;
    // The lists arrive after the tab asked for them; the settings controller tells the window.
    probe.actions["countries-loaded"] = [&] {
        loaded = countries;
        firePhoneEvent(u"settings-change");
        return true;
    };
    // The rate is cleared along with the level, otherwise the level-1 line would still carry the
    // international plan.
    probe.actions["level-1"] = [&] {
        controller.state.level = 1;
        controller.state.rate.clear();
        firePhoneEvent(u"settings-change");
        return true;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-tab.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb accent{39, 115, 167};
    // The current tab and the copy button in the accent colour on the white page.
    expectColours(hwnd, probe, "level-3", {{"tab", accent}, {"copy", accent}, {"page", {255, 255, 255}}});
    // The upgrade offer's button.
    expectColours(hwnd, probe, "level-1", {{"upgrade", accent}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 120)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"level 3 international: the plan, its countries button, blocked numbers and account settings",
          "copying the number and turning ringing off reach the phone",
          "the countries view lists the international plan's countries",
          "level 1: the upgrade offer, no blocked numbers nor account settings"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    // The root is released while the panel is still installed, so the settings object does not
    // outlive it. Clearing the panel last keeps references to this test's locals from reaching
    // later tests.
    root = nullptr;
    OM::Settings::programPhonePanel = nullptr;
}

// The incoming-call window: the caller and the answer buttons in a window of its own, centred, at its size and kept
// above the others by the window manager; its accept reaches the phone.
TEST_F(PhonePagesTest, IncomingCallWindowIsCentredTopmostAndAccepts) {
    // Plays the window manager's part on the private X server. It has to listen before the window
    // appears, and it answers only when serve() is called, which is why the waits below call it in
    // their conditions.
    XNetWmStateKeeper windowManager(xvfb.display());
    ASSERT_TRUE(windowManager.listening());
    TestPhone controller;
    controller.state.ready = true;
    controller.state.incomingCall = true;
    auto ringing = std::make_shared<RingingCall>();
    auto source = std::make_shared<OM::PhoneSource>();
    source->phone = [&controller]() -> Phone::IPhoneController* { return &controller; };
    // Captures the call by value and returns it every time, so the window sees a ringing call from
    // its first read to its last.
    source->incomingCall = [ringing]() -> std::shared_ptr<OM::PhoneIncomingCallView> { return ringing; };
    Screen::ScreenServices services;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, source));
    PhoneProbe& probe = *root->probe;
    probe.log = &controller.log;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(
        new PageWindow(u"this://app/phone/incoming-call-window/checked-incoming-call-window.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil(
        [&] {
            windowManager.serve();
            return probe.has("done");
        },
        kColourWaitSeconds))
        << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the caller above the answer buttons, at 280 x 400 centred and topmost", "Accept Call answers with type 1"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // On screen: the dark frame with the green Accept and the red Decline.
    std::string seen;
    // Captures again on each try, since the window may not be painted yet. The counts start from
    // zero per capture, and the last ones stay in seen for the failure message.
    EXPECT_TRUE(runUntil(
        [&] {
            const auto capture = kit->captureWindowForTesting(hwnd);
            long frame = 0, accept = 0, decline = 0;
            for (int y = 0; y < capture.height; ++y) {
                for (int x = 0; x < capture.width; ++x) {
                    const Rgb p = pixelAt(capture, x, y);
                    frame += near(p, Rgb{35, 39, 43});
                    accept += near(p, Rgb{45, 164, 78});
                    decline += near(p, Rgb{224, 60, 49});
                }
            }
            const long area = long(capture.width) * capture.height;
            seen = "frame " + std::to_string(frame) + ", accept " + std::to_string(accept) + ", decline " +
                   std::to_string(decline) + " of " + std::to_string(area);
            // At 280 x 400 the area is 112000 pixels, so more than 56000 must be the dark frame,
            // and each button needs over 200 pixels of its colour. An empty capture has area 0 and
            // counts as not drawn yet.
            return area > 0 && frame * 2 > area && accept > 200 && decline > 200;
        },
        kColourWaitSeconds))
        << seen;
    const unsigned long xid = kit->nativeWindowIdForTesting(hwnd);
    // An id of 0 means there is no native window, and the X queries below would have nothing to
    // ask about, so the test stops here.
    ASSERT_NE(xid, 0u);
    EXPECT_TRUE(runUntil(
        [&] {
            windowManager.serve();
            // Reads the property from the X server rather than asking the page, so it proves that
            // the request for staying on top reached the window manager.
            const auto state = xNetWmState(xvfb.display(), xid);
            return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
        },
        kColourWaitSeconds))
        << testing::PrintToString(xNetWmState(xvfb.display(), xid));
    // The expected x, y, width and height on a screen of 1024 x 768: (1024 - 280) / 2 = 372 and
    // (768 - 400) / 2 = 184. Another screen size in the fixture would need new numbers here.
    const std::vector<int> centred{(1024 - 280) / 2, (768 - 400) / 2, 280, 400};
    EXPECT_TRUE(runUntil([&] { return xWindowPlace(xvfb.display(), xid) == centred; }, kColourWaitSeconds))
        << testing::PrintToString(xWindowPlace(xvfb.display(), xid));

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace phone_pages_test
