// The program's wiring of the softphone: the controller set's phone over the program's account and preferences,
// its lists, its settings tab and a call that the program's meeting carries.
#include "Composition/PhoneWiring.h"

#include "Contacts/ContactsController.h"
#include "Meeting/Calls/ISoftPhoneCall.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "OM/Phone/Phone.h"
#include "OM/Phone/PhoneScreen.h"
#include "OM/ScriptOM.h"
#include "OM/Settings/Settings.h"
#include "Phone/Client/PhoneClient.h"
#include "Phone/PhoneController.h"
#include "Phone/Resources/Resources.h"
#include "Phone/Screen/PhoneScreenController.h"
#include "Settings/SettingsController.h"
#include "Update/UpdateManager.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_platform_uikit/Kit.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/RecordingMeetingSession.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::controllersOnly;
using cvn::testing::installEmptyPreferences;

// The program's softphone: made with the controller set (the command line reaches it from then on), started by its
// hook over the program's account and live preferences, it connects to the service the preferences name once the
// signed-in account's number is ready; its stop drops the client and the set's clean-up releases it.
TEST(PhoneWiringTest, TheSetsPhoneConnectsThroughTheProgramsAccountAndPreferencesAndStopsWithItsHook) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    EXPECT_EQ(env.commandLine.phone(), nullptr) << "made with the controller set";
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().phone.url = service.url();

    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone, app.controllers().phone.get());
    env.startPhone();
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "+1 (555) 100-0002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        const auto client = phone->getPhoneClient();
        return client && client->state() == SPC::Ready && phone->isPhoneReady();
    }));
    EXPECT_EQ(service.connections(), 1);

    env.stopPhone();
    EXPECT_FALSE(phone->getPhoneClient());
    const std::weak_ptr<Phone::IPhoneController> held = app.controllers().phone;
    app.controllers().cleanup(app);
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(env.commandLine.phone(), nullptr);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    async::force_clear();
}

// The phone's wait for its service, on the program's scheduler: a held wait calls once, a period after it began; a
// wait whose holder went calls never.
TEST(PhoneWiringTest, AWaitForTheServiceCallsOnceAfterItsPeriodUnlessItsHolderWent) {
    cvn::mainloop::TestMainLoop loop;
    Phone::PhoneServices services;
    Phone::wireServiceLossWait(services, 5000);
    int held = 0, let = 0;
    const std::shared_ptr<void> wait = services.afterServiceLoss([&] { ++held; });
    std::shared_ptr<void> gone = services.afterServiceLoss([&] { ++let; });
    ASSERT_TRUE(wait);
    ASSERT_TRUE(gone);
    gone.reset();
    const auto beatsFor = [&](std::chrono::milliseconds span) {
        for (int i = 0; i < 10; ++i) {
            loop.advance(span / 10);
            async::heartbit();
            loop.runPending();
        }
    };
    // The scheduler's next beat begins the waits.
    async::heartbit();
    beatsFor(std::chrono::milliseconds(4900));
    EXPECT_EQ(held, 0);
    beatsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(held, 1);
    beatsFor(std::chrono::milliseconds(20000));
    EXPECT_EQ(held, 1);
    EXPECT_EQ(let, 0);
    async::force_clear();
}

// The settings window's phone tab over the program's phone: it is offered once the phone is wired, its ringing
// switch reads and writes the program's preference by the phone's rule, and no country list shows before one loaded.
TEST(PhoneWiringTest, TheSettingsPhoneTabReadsAndSetsTheProgramsRingingPreference) {
    cvn::mainloop::TestMainLoop loop;
    auto& app = Application::compose(controllersOnly());
    const auto& env = app.environment();
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    const auto controller = Settings::getSettingsController();
    ASSERT_TRUE(controller);
    // The tab reads the program's phone through the panel source compose installs (OM::Settings::programPhonePanel).
    {
        sciter::om::hasset<OM::Settings> settings(new OM::Settings(controller));
        som_asset_t* tab = cvn::uikit::Kit::callMethod(settings.ptr(), "panel", {sciter::value("phone")}).get_asset();
        ASSERT_NE(tab, nullptr);
        struct Row {
            const char* preference;
            uint32_t level;
            bool ringing;
        };
        for (const Row& r : {Row{"on", 1, true}, Row{"off", 3, false}, Row{"auto", 3, true}, Row{"auto", 2, false},
                             Row{"sometimes", 3, false}}) {
            SCOPED_TRACE(std::string(r.preference) + " " + std::to_string(r.level));
            Application::prefs().phone.accept_incoming_calls = r.preference;
            phone->getState().level = r.level;
            EXPECT_EQ(cvn::uikit::Kit::getProperty(tab, "ringingEnabled"), sciter::value(r.ringing));
            EXPECT_EQ(cvn::uikit::Kit::getProperty(tab, "level"), sciter::value(int(r.level)));
        }
        cvn::uikit::Kit::callMethod(tab, "enableRinging", {sciter::value(true)});
        EXPECT_EQ(Application::prefs().phone.accept_incoming_calls, "on");
        EXPECT_EQ(cvn::uikit::Kit::getProperty(tab, "ringingEnabled"), sciter::value(true));
        EXPECT_TRUE(cvn::uikit::Kit::getProperty(tab, "countryList").is_undefined());
        // The account's phone settings page on the program's web site (whose base this build leaves empty).
        std::string settingURL;
        ASSERT_TRUE(cvn::uikit::Kit::getProperty(tab, "settingURL").to_string(&settingURL));
        const std::string page = "/profile/settings?anchor=softphone&tab=upgrades";
        EXPECT_EQ(settingURL.substr(settingURL.size() - std::min(settingURL.size(), page.size())), page) << settingURL;
    }
    app.controllers().cleanup(app);
    loop.runPending();
    Application::resetForTesting();
    // After the reset there is no program phone to make a tab of.
    {
        sciter::om::hasset<OM::Settings> settings(new OM::Settings(controller));
        EXPECT_EQ(cvn::uikit::Kit::callMethod(settings.ptr(), "panel", {sciter::value("phone")}).get_asset(), nullptr);
    }
    Controllers::setPreferencesController(nullptr);
    async::force_clear();
}

namespace PhoneListsRows {

std::string newCall(uint64_t id, uint32_t startTime) {
    return cvn::testing::FakeSoftphoneService::element("history-item", {{"id", std::to_string(id)},
                                                                        {"mtime", "100"},
                                                                        {"new", "yes"},
                                                                        {"dir", "in"},
                                                                        {"status", "4"},
                                                                        {"local", "1001"},
                                                                        {"remote", "2002"},
                                                                        {"remoteName", "Bob"},
                                                                        {"destination", ""},
                                                                        {"startTime", std::to_string(startTime)},
                                                                        {"answerMS", "0"},
                                                                        {"stopMS", "0"}});
}

std::string newVoiceMail(const std::string& id) {
    return cvn::testing::FakeSoftphoneService::element("voice-mail", {{"id", id},
                                                                      {"callTime", "1700000500"},
                                                                      {"duration", "20"},
                                                                      {"new", "yes"},
                                                                      {"url", "https://vm.test/box/" + id + ".wav"},
                                                                      {"callId", "1"},
                                                                      {"caller", "2002"},
                                                                      {"callerName", "Bob"},
                                                                      {"transcriptStatus", "none"}});
}

}  // namespace PhoneListsRows

// The program's phone lists: made when the phone starts, filled by the service through the program's client, counted
// by the phone screen (which opens on the call history when the screen controller enters it), emptied
// by a sign-out; the phone's stop ends the phone screen.
TEST(PhoneWiringTest, TheProgramsPhoneListsFillFromTheServiceAndEmptyAtSignOut) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    service.setHistory({PhoneListsRows::newCall(21, 1700000300)});
    service.setVoiceMails({PhoneListsRows::newVoiceMail("v7")});
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().phone.url = service.url();

    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->getResources(), nullptr) << "made when the phone starts";
    env.startPhone();
    const auto resources = phone->getResources();
    ASSERT_NE(resources, nullptr);
    // The phone screen as the pages' phone object reaches it.
    ASSERT_TRUE(ScriptOM::phoneSource && ScriptOM::phoneSource());
    const auto screen = ScriptOM::phoneSource()->screen;
    ASSERT_TRUE(screen && screen->counters && screen->state);
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "+1 (555) 100-0002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return resources->historyStore()->totalItems() == 1 && resources->voiceMailStore()->totalItems() == 1;
    }));
    EXPECT_EQ(screen->counters().all, 2u);
    ASSERT_TRUE(env.showPhoneScreen);
    env.showPhoneScreen(true);
    EXPECT_EQ(screen->state().currentResource, Phone::ResourceHistory);
    EXPECT_EQ(screen->counters().history, 0u);
    EXPECT_EQ(screen->counters().voicemail, 1u);

    // The pages see the same lists through the root's phone object.
    using cvn::uikit::Kit;
    sciter::om::hasset<ScriptOM> root = new ScriptOM();
    const sciter::value phoneObject = Kit::getProperty(root.ptr(), "phone");
    ASSERT_TRUE(phoneObject.is_asset());
    EXPECT_TRUE(Kit::getProperty(phoneObject.get_asset(), "incomingCall").is_undefined());
    EXPECT_TRUE(Kit::getProperty(phoneObject.get_asset(), "currentCall").is_undefined());
    EXPECT_EQ(sciter::value(phone->getState().phoneEnabled),
              Kit::callMethod(phoneObject.get_asset(), "getState", {}).get_item("phoneEnabled"));
    const sciter::value screenObject = Kit::getProperty(phoneObject.get_asset(), "screen");
    ASSERT_TRUE(screenObject.is_asset());
    EXPECT_EQ(sciter::value("history"), Kit::getProperty(screenObject.get_asset(), "currentResource"));
    EXPECT_EQ(sciter::value(1), Kit::callMethod(screenObject.get_asset(), "totalItems", {}));
    const sciter::value entry = Kit::callMethod(screenObject.get_asset(), "itemAt", {sciter::value(0)});
    ASSERT_TRUE(entry.is_asset());
    EXPECT_EQ(sciter::value("21"), Kit::getProperty(entry.get_asset(), "resourceId"));
    EXPECT_EQ(sciter::value(1), Kit::callMethod(screenObject.get_asset(), "getCounters", {}).get_item("voicemail"));
    Kit::callMethod(screenObject.get_asset(), "switchPanel", {sciter::value("voicemail")});
    EXPECT_EQ(screen->state().currentResource, Phone::ResourceVoiceMail);
    EXPECT_EQ(sciter::value(1), Kit::callMethod(screenObject.get_asset(), "totalItems", {}));
    const sciter::value mail = Kit::callMethod(screenObject.get_asset(), "itemAt", {sciter::value(0)});
    ASSERT_TRUE(mail.is_asset());
    EXPECT_EQ(sciter::value("v7"), Kit::getProperty(mail.get_asset(), "resourceId"));
    const sciter::value newest = Kit::getProperty(screenObject.get_asset(), "lastHistoryItem");
    ASSERT_TRUE(newest.is_asset());
    EXPECT_EQ(sciter::value("21"), Kit::getProperty(newest.get_asset(), "resourceId"));

    account->loggedIn = false;
    account->logInChanged(false);
    EXPECT_EQ(resources->historyStore()->totalItems(), 0u);
    EXPECT_EQ(resources->voiceMailStore()->totalItems(), 0u);
    EXPECT_EQ(screen->counters().all, 0u);
    EXPECT_EQ(sciter::value(0), Kit::callMethod(screenObject.get_asset(), "totalItems", {}));
    EXPECT_EQ(sciter::value("21"), Kit::getProperty(entry.get_asset(), "resourceId"))
        << "a held entry outlives its list";

    EXPECT_EQ(screen->state().currentResource, Phone::ResourceVoiceMail);
    env.stopPhone();
    EXPECT_EQ(screen->state().currentResource, Phone::ResourceNone) << "the phone's stop ends the phone screen";
    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    async::force_clear();
}

// A call between the program's softphone and a second one: the program answers, its meeting controller carries the
// call in a softphone meeting, and the far end's hang-up stops that meeting.
TEST(PhoneWiringTest, AnAnsweredCallIsCarriedByTheProgramsMeetingUntilTheFarEndHangsUp) {
    cvn::testing::LogCapture capture;
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    // The answer's update check asks the web configuration, which requires no update.
    std::atomic<int> checks{0};
    cvn::testing::HttpTestServer config([&checks](const cvn::testing::HttpRequest& request) {
        if (request.target.find("query_action=join_meeting") != std::string::npos) ++checks;
        return cvn::testing::HttpResponse::ok("{}", "application/json");
    });
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    // A plan with the softphone: the phone book counts for the phone.
    account->subscription = std::make_shared<web::Subscription>();
    account->subscription->products = {"softphone"};
    Application::ProgramParts parts = controllersOnly();
    // The update check reaches the test's server.
    parts.configServer = base;
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    // The meeting SDK's session that the call's meeting starts; never active, so its stop drops the call at once.
    const auto session = boost::make_shared<cvn::testing::RecordingMeetingSession>(log);
    session->active = false;
    const auto meetingClient = boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    meetingClient->session = session;
    ASSERT_TRUE(cvn::testing::installMeetingSdk(meetingClient));
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().phone.url = service.url();
    Application::prefs().phone.accept_incoming_calls = "on";
    Application::prefs().identity.access_token = "at";
    Application::prefs().identity.refresh_token = "rt";
    Application::prefs().identity.subscription_id = "sub-1";

    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    env.startPhone();
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "15551000002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();

    // The far end, a phone of its own.
    const auto farAccount = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::Preferences farPrefs;
    farPrefs.phone.url = service.url();
    Phone::PhoneServices farServices;
    farServices.account = [farAccount] { return std::static_pointer_cast<Controllers::IAccount>(farAccount); };
    farServices.prefs = [&farPrefs]() -> Application::Preferences& { return farPrefs; };
    farServices.defaultServerURL.clear();
    auto far = std::make_shared<Phone::PhoneController>(std::move(farServices));
    far->start(nullptr);
    farAccount->loggedIn = true;
    farAccount->logInChanged(true);
    farAccount->personalNumber.number = "15551000001";
    farAccount->personalNumber.guid = "guid-1";
    farAccount->personalNumber.hasNumber = true;
    farAccount->personalNumberChanged();
    const auto settle = [&](const std::function<bool()>& condition) {
        return cvn::testing::pumpUntil(loop, [&] {
            async::heartbit();
            return condition();
        });
    };
    ASSERT_TRUE(settle([&] { return phone->isPhoneReady() && far->isPhoneReady(); }));

    // The caller is in the program's phone book, and among its blocked numbers.
    const auto contacts = Contacts::getContacts();
    ASSERT_TRUE(contacts);
    rapidjson::Document book;
    book.Parse(
        R"({"id":8,"display_name":"Dana Far","contact_phone_numbers":[{"id":1,"phone_number":"+1 555 100-0001"}]})");
    ASSERT_TRUE(contacts->phoneContacts().addContactFromJSON(book));
    ASSERT_TRUE(contacts->blockedContacts().addContactFromJSON(book));

    far->startCall("15551000002");
    ASSERT_TRUE(settle([&] { return phone->getIncomingCall() != nullptr; }));
    EXPECT_EQ(phone->getIncomingCall()->getNames().first, "Dana Far");
    phone->acceptIncomingCall(1);
    ASSERT_TRUE(settle([&] { return phone->getState().currentCall; }));
    EXPECT_EQ(service.received("accept-call").size(), 1u);
    EXPECT_EQ(checks.load(), 1);
    const auto meetings = Meeting::getMeetingController();
    ASSERT_TRUE(meetings);
    auto* carried = meetings->getSoftPhoneCall();
    ASSERT_NE(carried, nullptr);
    const uint64_t id = phone->getCurrentCall()->id();
    EXPECT_EQ(carried->getCallId(), id);
    // The meeting joins the service's session for the call by the call's own border controller and number.
    const auto credentials = phone->getCurrentCall()->getMeetingCredentials();
    EXPECT_EQ(session->parameters.wsURL, credentials.first);
    EXPECT_EQ(session->parameters.phoneNumber, credentials.second);
    EXPECT_EQ(credentials.first, "sbc.test:5061");
    EXPECT_EQ(phone->getPeerName(), "Dana Far");
    // Talking begins once the running session shows a second attendee with audio. The user's own join comes as the
    // session starts, before it runs; the far end's joins without audio, which comes a moment later.
    session->attendeeFeature.mediaFlags = {{5, 1}, {6, 0}};
    Meeting::getMeetingEvents().attendee.onAttendeeJoined(rz::types::SessionId(5));
    session->active = true;
    for (const uint32_t attendee : {6u, 99u}) {
        Meeting::getMeetingEvents().attendee.onAttendeeJoined(rz::types::SessionId(attendee));
    }
    loop.runPending();
    EXPECT_FALSE(phone->getCurrentCall()->isStarted()) << "one attendee with audio, one without, one unknown";
    session->attendeeFeature.mediaFlags[6] = 1;
    Meeting::getMeetingEvents().bundledAttendee.onAttendeeMediaChanged(rz::types::SessionId(6), 1);
    loop.runPending();
    EXPECT_TRUE(phone->getCurrentCall()->isStarted()) << "the far end's audio has come";
    session->active = false;

    far->dropCall();
    ASSERT_TRUE(settle([&] { return !phone->getState().currentCall && meetings->getSoftPhoneCall() == nullptr; }));
    EXPECT_TRUE(capture.contains(Log::EVT, "[phone] Stop meeting session for call: " + std::to_string(id)));
    // The dialog's last call names the caller's number as blocked.
    ASSERT_TRUE(phone->lastCall());
    EXPECT_TRUE(phone->lastCall()->blocked);

    far->stop();
    env.stopPhone();
    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    cvn::testing::uninstallMeetingSdk();
    async::force_clear();
}

// The call in progress as the test's meeting carries it: the digits it was handed, in order.
class CarriedCall final : public Meeting::ISoftPhoneCall {
public:
    uint64_t getCallId() const override { return 7; }
    void sendDTMFCommand(const std::string& digits) override { sent.push_back(digits); }
    std::shared_ptr<Phone::IMuteController> getMuteController() const override { return nullptr; }
    std::shared_ptr<Phone::IHoldController> getHoldController() const override { return nullptr; }
    std::shared_ptr<Phone::IRecordingController> getRecordingController() const override { return nullptr; }
    std::vector<std::string> sent;
};

// The pages' phone as the program makes it: a key of the in-call keypad hands its digits to the meeting that carries
// the call, as they were pressed and once each press; without a carried call they go nowhere.
TEST(PhoneWiringTest, TheKeypadsDigitsReachTheCarriedCallOncePerPress) {
    cvn::testing::CallLog log;
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Phone::PhoneSourceParts parts;
    parts.meeting = [meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
    const auto source = Phone::makePhoneSource(std::move(parts));
    ASSERT_TRUE(source && source->sendDTMFCommand);
    source->sendDTMFCommand("5");
    CarriedCall call;
    meeting->softPhoneCall = &call;
    EXPECT_EQ(source->softPhoneCall(), &call);
    std::vector<std::string> pressed;
    for (const std::string digits : {"1", "#", "1", "*0"}) {
        SCOPED_TRACE(digits);
        pressed.push_back(digits);
        source->sendDTMFCommand(digits);
        EXPECT_EQ(call.sent, pressed) << "phone source sendDTMFCommand: not the carried call's, once per press";
    }
    meeting->softPhoneCall = nullptr;
}

}  // namespace
