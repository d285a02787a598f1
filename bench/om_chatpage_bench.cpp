// The conversation page on WebKitGTK over a real chat object of the team-chat controller at the fake chat service:
// messages rendered per second as 1,000 arrive from the service while the chat is open, and as the list scrolls
// through 10,000 loaded records, beside plain elements of the same texts on the same page (the same 1,000 texts
// appended as they arrive as host events, 10,000 of them scrolled in the same steps through a box of the list's
// height). Reports both rates and their ratios, with the web process's PSS once the 10,000 records are loaded.
#include "BenchDisplay.h"
#include "BenchSupport.h"

#include "OM/Chat/Chat.h"
#include "OM/Chat/ChatEventValues.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_testing/FakeChatServer.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace cvn::testing {
// A World signs a real controller in at an in-process fake service and opens one chat; the page
// gets that chat and a Probe through the global Root asset and reports back by calling the Probe.
// Everything on the main thread advances only while World::runUntil runs the loop, so each phase
// starts work and then pumps until a Probe field or the chat's state shows that it is done. The
// phases build on each other: the page starts, the arrivals are timed, the history is loaded,
// memory is read and both sides scroll. The World must exist before the window, because it opens
// the display, the toolkit and the page archive.
extern const unsigned char chatPagePages[];
extern const size_t chatPagePages_size;
}  // namespace cvn::testing

namespace {

namespace cw = cvn::testing::chatwire;
using Controller = Controllers::TeamChatController;
using Clock = std::chrono::steady_clock;

const cvn::bench::Peer kPeer(
    "plain elements of the same texts on the same page: appended from host events as they "
    "arrive, and scrolled in the same steps through a viewport of the chat list's size");

// The signed-in user. The server's uid, the receiver set in bobSays and the chat id built in World
// all use this value and have to agree.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;

// The seconds sit in the upper 32 bits and a constant 1 in the lower, so stamps grow strictly with
// i: stampOf(5) is below stampOf(6). historyAnswer relies on that order to turn an anchor back
// into an index.
uint64_t stampOf(uint32_t i) { return (uint64_t(1700000000u + i) << 32) | 1; }

// With the default flags and request id this is a push from the service; historyAnswer passes both
// to make the same message part of an answer.
cw::Packet bobSays(uint64_t stamp, const std::string& text, uint32_t flags = 0, uint32_t requestId = 0) {
    cw::Packet m = cw::make(18, 80, flags, requestId);
    cw::setU64(m, 16, kMe);
    cw::setU64(m, 24, kBob);
    cw::setU64(m, 48, kBob);
    cw::setU64(m, 56, stamp);
    cw::setU64(m, 64, stamp);
    m.body = cw::Body().str(15, text).bytes();
    return m;
}

// Loads before an anchor from a history of `size` messages "h<i>", answered at once on the request's channel.
std::vector<cw::Packet> historyAnswer(const cw::Packet& request, uint32_t size) {
    // An anchor left at 0 means no upper bound, so the answer is then taken from the newest end of
    // the history.
    uint64_t anchor = 0;
    uint32_t count = 0;
    for (const auto& e : request.entries()) {
        if (e.key == 19) anchor = e.asU64();
        if (e.key == 21) count = e.asU32();
    }
    // The channel goes into the top byte of the flags, beside the Response, History and Last bits,
    // so the answer travels on the channel of its request.
    const uint32_t channel = request.channel() << 24;
    // The end is exclusive and moves down past each stamp at or above the anchor, so the anchor
    // message itself is not sent again. With a size of 10,100, an anchor of stampOf(10050) and a
    // count of 50, end becomes 10,050 and begin 10,000, which gives h10000 to h10049.
    uint32_t end = size;
    while (anchor != 0 && end > 0 && stampOf(end - 1) >= anchor) --end;
    // The values are unsigned, so a count larger than what is left is cut to begin at 0 instead of
    // wrapping around.
    const uint32_t begin = end > count ? end - count : 0;
    std::vector<cw::Packet> out;
    for (uint32_t i = begin; i < end; ++i)
        out.push_back(
            bobSays(stampOf(i), "h" + std::to_string(i), channel | cw::Response | cw::History, request.requestId));
    // The closing packet is sent even when no message matched; it then carries a count of 0 and a
    // first stamp of 0. Otherwise it names the number of messages and the oldest stamp among them.
    cw::Packet ok = cw::make(1, 0, channel | cw::Response | cw::Last, request.requestId);
    ok.body = cw::Body().u32(1, end - begin).u64(11, end > begin ? stampOf(begin) : 0).bytes();
    out.push_back(ok);
    return out;
}

// Calls handed over by the controller are posted to the main thread rather than run in place, so
// they take effect only while the loop is being run.
class MainLoopDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// The page's way to report back. Times are taken here, on the native side, when the page's call
// arrives, so the 5 ms polling of runUntil does not enter the measured spans.
class Probe : public sciter::om::asset<Probe> {
public:
    void ready() { isReady = true; }
    void chatShown() { chatAt = Clock::now(); }
    void plainShown() { plainAt = Clock::now(); }
    void scrolled(int chatMs, int plainMs, int chatSteps, int plainSteps, int total, int present) {
        // The order is fixed by the readers in the benchmark: 0 and 1 are the milliseconds of chat
        // and plain, 2 and 3 their steps, 4 the record total, 5 the chat elements present. A
        // non-empty vector is also the sign that the scroll has ended.
        scroll = {double(chatMs),     double(plainMs), double(chatSteps),
                  double(plainSteps), double(total),   double(present)};
    }
    sciter::value get_chat() { return chat; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Built once, on the first call, and shared by all instances; a method missing from this
        // table cannot be called from the page.
        static passport_def def("Probe",
                                {method<&Probe::ready>("ready"), method<&Probe::chatShown>("chatShown"),
                                 method<&Probe::plainShown>("plainShown"), method<&Probe::scrolled>("scrolled")},
                                {ro_property<&Probe::get_chat>("chat")});
        return def.get();
    }
    bool isReady = false;
    // Empty until the page reports, which is what the waits test.
    std::optional<Clock::time_point> chatAt, plainAt;
    std::vector<double> scroll;
    sciter::value chat;
};

// The global asset through which page script finds the probe. It holds a counted reference, so the
// probe lives as long as the root does.
class Root : public sciter::om::asset<Root> {
public:
    Root() : probe(new Probe()) {}
    sciter::value get_probe() { return sciter::value::wrap_asset(probe.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("ScriptOM", {}, {ro_property<&Root::get_probe>("probe")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
};

class PageWindow : public sciter::window {
public:
    PageWindow() : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        // The address is resolved in the archive that World opens, so a window made before that
        // would have no page to load.
        load_file(u"this://app/index.html");
    }
};

// Carries both the controller's own events and the plain side's texts, so the two sides reach the
// page by the same route. No target element is named, and the event is posted rather than handled
// before the call returns.
void fireEvent(const std::string& name, const sciter::value& data) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.cmd = CUSTOM;
    evt.heTarget = nullptr;
    evt.he = nullptr;
    evt.reason = 0;
    evt.data = data;
    evt.name = sciter::utf8_to_utf16(name);
    bool handled = false;
    SciterFireEvent(&evt, true, &handled);
}

// Returns 0 if the file cannot be read, for instance when the process has just ended.
double pssMegabytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double kb = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> kb;
            break;
        }
        // The rest of the line is dropped so that the next token is again a key; the first line is
        // an address range and is passed over in the same way. A value of 2048 kB comes back as
        // 2.0.
        in.ignore(1 << 12, '\n');
    }
    return kb / 1024.0;
}

// The web processes among this process's children.
double webProcessPss() {
    double total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the entries whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so its end is searched from the back of the line.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        // A process that ended during the walk gives an empty line and is skipped here.
        if (close == std::string::npos || open == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        // Two characters on, past the parenthesis and the space, come the state letter and the
        // parent's pid.
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // The kernel cuts command names to 15 characters, so the name is compared without its
        // final s.
        if (parent == getpid() && comm.rfind("WebKitWebProces", 0) == 0) total += pssMegabytes(std::stoi(name));
    }
    return total;
}

// Owns everything that outlives a single page: loop, toolkit, server, controller and chat. The
// constructor does not throw for a failed step but stores a text in m_error, which must be empty
// before chat is used.
class World {
public:
    explicit World(uint32_t historySize) {
        std::string error;
        // The display comes before the toolkit, which needs one to start. On this early return
        // loop, controller and toolkit stay null, and the destructor and runUntil test for that.
        if (!cvn::bench::privateDisplay(&error)) {
            m_error = "no X server: " + error;
            return;
        }
        loop = cvn::mainloop::createGLibMainLoop();
        cvn::uikit::WebKitKit::Options options;
        options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
        options.softwareRendering = true;
        m_kit = std::make_unique<cvn::uikit::WebKitKit>(options);
        sciter::archive::instance().open(cvn::testing::chatPagePages, cvn::testing::chatPagePages_size);
        Utils::SOM::instance().initAll();
        UCC::Client::setAllowPlainLoginForTesting(true);
        cvn::testing::FakeChatServer::Options server;
        server.uid = kMe;
        server.resolve = true;
        server.recordPackets = false;
        server.directory = {{"ann", kMe, "Ann Example"}, {"bob", kBob, "Bob Stone"}};
        m_server = std::make_unique<cvn::testing::FakeChatServer>(server);
        m_server->setHandler([historySize](const cw::Packet& request) -> std::vector<cw::Packet> {
            // Only history requests are answered here; for the others the handler adds nothing.
            if (request.command == 24 && !request.fixed.empty() && uint8_t(request.fixed[0]) == 1)
                return historyAnswer(request, historySize);
            return {};
        });
        Team::TeamClientThread::setName("TEAM");
        Controller::Environment env;
        const std::string url = "ws://127.0.0.1:" + std::to_string(m_server->port());
        env.presenceServerUrl = [url] { return url; };
        env.loadConfigWanted = [] { return false; };
        env.isLoggedIn = [] { return true; };
        env.sendEvent = [](const std::string& name, const sciter::value& payload) { fireEvent(name, payload); };
        // The chat values the events carry, as the program's wiring gives them; without them the page gets none.
        env.values = OM::ChatUtils::teamChatEventValues();
        // The environment is moved into the controller, so all its callbacks have to be set above
        // this line.
        controller = std::make_shared<Controller>(std::move(env));
        controller->initialize(&m_dispatcher);
        Team::TeamClientThread::instance()->wait4Run();
        Controllers::setTeamChatController(controller);
        // The task list has no driver of its own here: the main loop beats it, and only while
        // tasks are active.
        m_beat = loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        Controller::ConnectInfo info;
        info.login = "ann";
        info.token = "secret-token";
        info.withCredentials = true;
        controller->connect(info, {});
        // The chat list is waited for along with the connection, because syncChatInfo is called on
        // it below.
        if (!runUntil([&] { return controller->isConnected() && controller->chatsList(); }, 30)) {
            m_error = "not signed in at the fake chat service";
            return;
        }
        if (controller->myID() == 0) controller->teamClient()->setMyUID(kMe);
        // The chat is made from a hand-built record of two members instead of a chat list from the
        // service.
        RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kBob), kMe}, 1));
        record->info.members[kMe] = UCC::MRSInfo{};
        record->info.members[kBob] = UCC::MRSInfo{};
        chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(record.get()));
        // No pending request alone would also hold for a chat with nothing loaded, so a first
        // message is required too. A failed cast is caught before the wait touches the chat.
        if (!chat || !runUntil([&] { return !chat->hasPendingBeforeRequest() && chat->firstMessage(); }, 30))
            m_error = "the chat's first page did not load";
    }
    // The teardown order matters. The beat stops first, then the controller is unregistered and
    // stopped, then its thread, and only then is it cleaned up and released. The controller has to
    // go here and not with the members, since m_dispatcher, whose address it was given, is
    // destroyed before it.
    ~World() {
        if (loop) loop->removeTimer(m_beat);
        if (controller) {
            Controllers::setTeamChatController(nullptr);
            controller->stop();
            Team::TeamClientThread::instance()->stop(true);
            controller->cleanup();
            controller.reset();
            Team::TeamClientThread::release();
            Team::TeamClientThread::setName("");
            async::force_clear();
        }
        m_server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
        // The archive was opened right after the toolkit was made, so the toolkit's presence tells
        // whether there is anything to close.
        if (m_kit) sciter::archive::instance().close();
    }
    const std::string& error() const { return m_error; }
    // Runs the main loop until the condition holds or the time is up, and returns whether it held.
    // A condition that is already true returns without running the loop; one that is always false
    // makes this a plain wait during which events are still handled.
    bool runUntil(const std::function<bool()>& condition, int seconds) {
        bool met = condition();
        if (met || !loop) return met;
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        const auto timer = loop->addRepeatingTimer(std::chrono::milliseconds(5), [&] {
            met = condition();
            if (met || Clock::now() >= deadline) loop->quit();
        });
        loop->run();
        // The timer's callback refers to locals of this frame, so it must be gone before the
        // return.
        loop->removeTimer(timer);
        return met;
    }
    // An answer later than the bound lands in the shared slot, not in a frame that has gone.
    std::string evaluate(const std::string& script, int seconds) {
        auto result = std::make_shared<std::optional<std::string>>();
        m_kit->evaluateInWindowsForTesting(
            script, [result](std::vector<std::string> r) { *result = r.empty() ? std::string() : r.front(); });
        runUntil([&] { return result->has_value(); }, seconds);
        // A timeout and an answer from no window both give an empty string, so callers cannot tell
        // them apart.
        return result->value_or(std::string());
    }
    void send(const cw::Packet& p) { m_server->send(p); }

    std::unique_ptr<cvn::mainloop::MainLoop> loop;
    std::shared_ptr<Controller> controller;
    Team::TeamChat* chat = nullptr;

private:
    std::unique_ptr<cvn::uikit::WebKitKit> m_kit;
    std::unique_ptr<cvn::testing::FakeChatServer> m_server;
    MainLoopDispatcher m_dispatcher;
    cvn::mainloop::TimerId m_beat{};
    std::string m_error;
};

void BM_ConversationPageBesidePlainElements(benchmark::State& state) {
    const uint32_t arrivals = static_cast<uint32_t>(cvn::bench::count(1000, 20));
    const uint32_t loaded = static_cast<uint32_t>(cvn::bench::count(10000, 300));
    // The history is 100 longer than what is loaded, so the load does not run into its beginning.
    World world(loaded + 100);
    for (auto _ : state) {
        if (!world.error().empty()) {
            state.SkipWithError(world.error().c_str());
            break;
        }
        sciter::om::hasset<Root> root(new Root());
        Probe& probe = *root->probe;
        probe.chat = sciter::value::wrap_asset(new OM::Chat(world.chat));
        SciterSetGlobalAsset(root.ptr());
        sciter::om::hasset<PageWindow> window(new PageWindow());
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        // Every exit after the window exists goes through this. It also drops the probe's
        // reference to the chat object, which wraps a chat owned by the World's controller.
        const auto close = [&] {
            SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
            SciterReleaseGlobalAsset(root.ptr());
            probe.chat = sciter::value();
        };
        if (!world.runUntil([&] { return probe.isReady; }, 60)) {
            close();
            state.SkipWithError("the page did not start");
            break;
        }
        // A second of plain running lets the page's start-up work settle before the clock starts.
        world.runUntil([] { return false; }, 1);

        // Arrivals: the service's pushes to the chat, the same texts as host events to the plain elements.
        const std::string last = "a" + std::to_string(arrivals - 1);
        // The page learns the last text and the count before anything is sent, for 1,000 arrivals
        // 'a999' and 1000, so that it can recognise the end. Waiting for the answer keeps the
        // first message from overtaking this.
        world.evaluate("expectArrivals(" + std::string("'") + last + "', " + std::to_string(arrivals) + ")", 10);
        const auto chatStart = Clock::now();
        // The history ends at stampOf(loaded + 99), so stamps from loaded + 200 on make each
        // arrival newer than all of it.
        for (uint32_t i = 0; i < arrivals; ++i) world.send(bobSays(stampOf(loaded + 200 + i), "a" + std::to_string(i)));
        const bool chatDone = world.runUntil([&] { return probe.chatAt.has_value(); }, 300);
        // The chat's later events of those arrivals are done before the plain side starts: an evaluation queues
        // behind them.
        world.evaluate("'idle'", 120);
        const auto plainStart = Clock::now();
        for (uint32_t i = 0; i < arrivals; ++i) fireEvent("bench-text", sciter::value("a" + std::to_string(i)));
        const bool plainDone = world.runUntil([&] { return probe.plainAt.has_value(); }, 300);
        // Both results are tested before the optional times are read below.
        if (!chatDone || !plainDone) {
            close();
            state.SkipWithError(chatDone ? "the plain elements did not all show" : "the chat did not show them all");
            break;
        }
        // The span runs from before the first send to the page's report, so it includes the socket
        // and the controller: 1,000 arrivals in 2.5 s give 400 per second.
        const double chatRate = arrivals / std::chrono::duration<double>(*probe.chatAt - chatStart).count();
        const double plainRate = arrivals / std::chrono::duration<double>(*probe.plainAt - plainStart).count();
        state.counters["arrivals"] = arrivals;
        state.counters["arrival_chat_per_s"] = chatRate;
        state.counters["arrival_plain_per_s"] = plainRate;
        state.counters["arrival_ratio"] = plainRate > 0 ? chatRate / plainRate : 0;

        // The whole history loaded, then one scroll through it on each side.
        world.chat->loadRecordsBefore(loaded);
        if (!world.runUntil([&] { return !world.chat->hasPendingBeforeRequest(); }, 300)) {
            close();
            state.SkipWithError("the history did not load");
            break;
        }
        // Gives the page time to take in the loaded records before memory is read.
        world.runUntil([] { return false; }, 1);
        state.counters["web_pss_mb"] = webProcessPss();
        // The script only starts the scroll; its end comes later through probe.scrolled.
        world.evaluate("scrollBoth(" + std::to_string(loaded) + ")", 30);
        if (!world.runUntil([&] { return !probe.scroll.empty(); }, 600)) {
            close();
            state.SkipWithError("the scroll did not end");
            break;
        }
        // The chat's rate uses the total that the page reported, the plain side's the number asked
        // for. A side reported as 0 ms gets a rate of 0 instead of a division by zero: 10,000
        // records in 5,000 ms give 2,000 per second.
        const double records = probe.scroll[4];
        const double chatScroll = probe.scroll[0] > 0 ? records / (probe.scroll[0] / 1000.0) : 0;
        const double plainScroll = probe.scroll[1] > 0 ? loaded / (probe.scroll[1] / 1000.0) : 0;
        state.counters["scroll_records"] = records;
        state.counters["scroll_chat_records_per_s"] = chatScroll;
        state.counters["scroll_plain_records_per_s"] = plainScroll;
        state.counters["scroll_ratio"] = plainScroll > 0 ? chatScroll / plainScroll : 0;
        state.counters["scroll_chat_steps"] = probe.scroll[2];
        state.counters["scroll_plain_steps"] = probe.scroll[3];
        state.counters["chat_elements"] = probe.scroll[5];
        close();
    }
}

// One iteration only, since the World is shared: a second pass would send the same stamps again to
// a chat that already holds them and its history.
BENCHMARK(BM_ConversationPageBesidePlainElements)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    // The counter names must match those set in the benchmark, because the figures are looked up
    // by name.
    cvn::bench::printRatio(figures, "BM_ConversationPageBesidePlainElements", "arrivals chat/plain",
                           "arrival_chat_per_s", "arrival_plain_per_s");
    cvn::bench::printRatio(figures, "BM_ConversationPageBesidePlainElements", "scroll chat/plain",
                           "scroll_chat_records_per_s", "scroll_plain_records_per_s");
    return 0;
}
