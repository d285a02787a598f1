/*
 * Runs the real team-chat controller against a fake chat service for tests. The constructor
 * prepares process-wide state, fills the gaps in the controller's environment and waits for the
 * chat thread; a test then starts a server, connects and runs its own loop until signedIn() holds.
 * stop() takes all this down in a fixed order, because the chat thread, the main loop and the
 * controller hold work for one another. The rest are helpers for preferences, the scheduler's
 * beat, page events and chat records.
 */
#include "cvn_testing/chat/SignedInChat.h"

#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"

#include "Preferences/IPreferencesController.h"
#include "Teamchat/Client/TeamClient.h"
#include "async/TaskList.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_platform_uikit/Kit.h"

#include <filesystem>
#include <utility>

namespace cvn::testing {

void MainLoopDispatcher::dispatchCall(std::function<void()> call) { post_to_main_thread(std::move(call)); }

MemoryPreferences::MemoryPreferences() {
    Controllers::IPreferencesController::Environment env;
    // Loading gives an empty text and saving reports success without storing anything, so these
    // preferences touch no file.
    env.loadPreferences = [] { return std::string(); };
    env.savePreferences = [](const std::string&) { return true; };
    env.keepUnreadable = [](const std::string&) { return std::filesystem::path(); };
    m_prefs = Controllers::makePreferencesController(env);
    Controllers::setPreferencesController(m_prefs);
    m_prefs->start();
}

MemoryPreferences::~MemoryPreferences() { Controllers::setPreferencesController(nullptr); }

SchedulerBeat::SchedulerBeat(cvn::mainloop::MainLoop& loop) : m_loop(loop) {
    m_timer = m_loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
        // The timer keeps firing while the scheduler is idle, but passes no beat on until a task
        // is active.
        if (async::active_tasks() != 0) async::heartbit();
    });
}

SchedulerBeat::~SchedulerBeat() { stop(); }

void SchedulerBeat::stop() {
    // Zero marks a timer already removed, so the destructor can follow an explicit stop().
    if (m_timer == 0) return;
    m_loop.removeTimer(m_timer);
    m_timer = 0;
}

void raiseInPages(const std::string& name, const sciter::value& payload) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.cmd = CUSTOM;
    evt.heTarget = nullptr;
    evt.he = nullptr;
    evt.reason = 0;
    evt.data = payload;
    evt.name = sciter::utf8_to_utf16(name);
    bool handled = false;
    SciterFireEvent(&evt, true, &handled);
}

sciter::value call(const sciter::value& object, const char* method, std::vector<sciter::value> args) {
    return cvn::uikit::Kit::callMethod(object.get_asset(), method, args);
}

sciter::value get(const sciter::value& object, const char* property) {
    return cvn::uikit::Kit::getProperty(object.get_asset(), property);
}

SignedInChat::SignedInChat(cvn::mainloop::MainLoop& loop, Controller::Environment env)
    : SignedInChat(loop, std::move(env), Options{}) {}

SignedInChat::SignedInChat(cvn::mainloop::MainLoop& loop, Controller::Environment env, Options options)
    : m_loop(loop), m_beat(loop) {
    Utils::SOM::instance().initAll();
    // This permission and the thread's name are process-wide; stop() resets both.
    UCC::Client::setAllowPlainLoginForTesting(true);
    Team::TeamClientThread::setName("TEAM");
    if (options.manualTeamClock)
        m_teamClock = std::make_unique<ManualTimerQueue>(Team::TeamClientThread::instance()->ioService());
    // Only unset entries are filled, so a test's own callbacks stay. The address is worked out at
    // each call, so a server started or replaced after construction is still found.
    if (!env.presenceServerUrl) env.presenceServerUrl = [this] { return serverUrl(); };
    if (!env.loadConfigWanted) env.loadConfigWanted = [] { return false; };
    if (!env.isLoggedIn) env.isLoggedIn = [] { return true; };
    m_controller = std::make_shared<Controller>(std::move(env));
    m_controller->initialize(&m_dispatcher);
    Team::TeamClientThread::instance()->wait4Run();
}

SignedInChat::~SignedInChat() {
    stop();
    // The service goes last, when the controller and the chat thread that talk to it have ended.
    m_server.reset();
}

FakeChatServer& SignedInChat::startServer(const FakeChatServer::Options& options) {
    m_server = std::make_unique<FakeChatServer>(options);
    return *m_server;
}

std::string SignedInChat::serverUrl() const {
    return m_server ? "ws://127.0.0.1:" + std::to_string(m_server->port()) : std::string();
}

void SignedInChat::connect() {
    Controller::ConnectInfo info;
    info.login = "ann";
    info.token = "secret-token";
    info.withCredentials = true;
    m_controller->connect(info, {});
}

// Reads the controller without a null check, so it must not be called after stop().
bool SignedInChat::signedIn() const { return m_controller->isConnected() && m_controller->chatsList(); }

void SignedInChat::stop() {
    if (m_stopped) return;
    // Set before the work, so that a nested call made while the loop runs below returns at once.
    m_stopped = true;
    m_beat.stop();
    m_controller->stop();
    Team::TeamClientThread::instance()->stop(true);
    // What the chat thread handed to this one before it stopped goes now, while the thread's io context is still
    // there: those functions hold its timers, which the loop's end would release after the context.
    ::post_to_main_thread([this] { m_loop.quit(); });
    // The quit is queued behind the calls already posted, so the loop runs those first and then
    // ends.
    m_loop.run();
    m_teamClock.reset();
    m_controller->cleanup();
    // Unregisters only this object's own controller; another one registered in its place stays.
    // The comparison needs m_controller, so it comes before the reset.
    if (Controllers::getTeamChatController() == m_controller) Controllers::setTeamChatController(nullptr);
    m_controller.reset();
    Team::TeamClientThread::release();
    Team::TeamClientThread::setName("");
    async::force_clear();
    UCC::Client::setAllowPlainLoginForTesting(false);
}

RefObj::Ptr<Team::TeamChatMessage> chatRecord(uint32_t seconds, uint64_t sender, uint64_t me, const std::string& text,
                                              uint32_t type) {
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    RefObj::Ptr<Team::TeamChatMessage> m(new Team::TeamChatMessage(info));
    // The second goes in the upper 32 bits and 1 in the lower: second 10 gives 10 * 4294967296 + 1
    // = 42949672961. Records of the same second get equal stamps.
    m->ts = m->modTs = (uint64_t(seconds) << 32) | 1;
    m->type = type;
    m->senderUid = sender;
    m->text = text;
    m->flags = sender == me ? uint32_t(UCC::UI::AMessage::Mine) : 0u;
    return m;
}

void withMeta(Team::TeamChatMessage& m, const std::string& meta) {
    m.meta = meta;
    m.metaType = UCC::UI::AMetaMessage::decodeType(meta);
}

}  // namespace cvn::testing
