// The message editor and its emoji selector in a real window under a private X server, over a private chat of the
// team-chat controller signed in at the fake chat service: keys typed through the X test extension, a picture pasted
// from the clipboard into a file of its own, the stored draft, the recent emojis written to the page state.
#include "OM/Chat/Chat.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XHints.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/chat/SignedInChat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char chatEditorPages[];
extern const size_t chatEditorPages_size;
}  // namespace cvn::testing

namespace message_editor_pages_test {

using namespace cvn::testing;
namespace fs = std::filesystem;
namespace cw = cvn::testing::chatwire;
using Controller = Controllers::TeamChatController;
using sciter::value;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
constexpr uint32_t kMessageCommand = 18;
constexpr uint32_t kNotifyCommand = 19;
constexpr uint32_t kResolveCommand = 26;
constexpr uint32_t kLaunchCommand = 12;

// Keysyms of the keys the page asks for.
const std::map<std::string, unsigned long> kKeys = {
    {"Shift", 0xffe1},  {"Control", 0xffe3}, {"Return", 0xff0d}, {"KP_Enter", 0xff8d}, {"Up", 0xff52},
    {"Escape", 0xff1b}, {"Tab", 0xff09},     {"v", 0x76},        {"x", 0x78},
};

// Every chat asked for, with kMe and kBob as its members.
std::vector<cw::Packet> resolved(const cw::Packet& request) {
    cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
    std::string members;
    for (uint64_t word : {kMe, uint64_t(0), uint64_t(0), kBob, uint64_t(0), uint64_t(0)}) cw::putU64(members, word);
    cw::Body records;
    for (const auto& e : request.entries())
        if (e.key == 22 && e.value.size() >= 16)
            records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
    ok.body = records.bytes();
    return {ok};
}

// What the page reaches the test through: notes, the keys and clicks of a user, and a look at the files it made.
class EditorProbe : public sciter::om::asset<EditorProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    // A chord of keys by name, "Shift+Return".
    bool press(std::string chord) {
        std::vector<unsigned long> keysyms;
        std::stringstream in(chord);
        for (std::string name; std::getline(in, name, '+');) {
            const auto it = kKeys.find(name);
            if (it == kKeys.end()) return false;
            keysyms.push_back(it->second);
        }
        return xKeyChord(display, keysyms);
    }
    // A click at a point of the page (CSS pixels from the view's corner).
    bool click(int x, int y) {
        const auto place = xWindowPlace(display, xid);
        return place.size() == 4 && xClickAt(display, place[0] + x, place[1] + y);
    }
    // The permission bits of a file, or -1 when there is none.
    int fileMode(std::string path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    std::string readFile(std::string path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("EditorProbe",
                                {method<&EditorProbe::note>("note"), method<&EditorProbe::shotTaken>("shotTaken"),
                                 method<&EditorProbe::act>("act"), method<&EditorProbe::press>("press"),
                                 method<&EditorProbe::click>("click"), method<&EditorProbe::fileMode>("fileMode"),
                                 method<&EditorProbe::readFile>("readFile")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
    std::string display;
    unsigned long xid = 0;
};

// The screen object's message box, as the pages call it: noted for the test.
class BoxScreen : public sciter::om::asset<BoxScreen> {
public:
    explicit BoxScreen(EditorProbe* probe) : probe(probe) {}
    void showModalBox(std::string title, std::string text) { probe->note("modal:" + title + "|" + text); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Screen", {method<&BoxScreen::showModalBox>("showModalBox")}, {});
        return def.get();
    }
    EditorProbe* probe;  // Owned by the root, which outlives the page.
};

class EditorRoot : public sciter::om::asset<EditorRoot> {
public:
    EditorRoot(Team::TeamChat* chat, std::string attachments)
        : probe(new EditorProbe()), record(chat, true), attachments(std::move(attachments)) {
        screen = value::wrap_asset(new BoxScreen(probe.ptr()));
        this->chat = value::wrap_asset(new OM::Chat(chat));
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_chat() { return chat; }
    value get_screen() { return screen; }
    std::string get_appName() { return "Corvana Test"; }
    value get_appPaths() {
        value paths = value::make_map();
        paths.set_item("attachments", value(attachments));
        return paths;
    }
    // A new object of the same chat, as every hand-out of a chat is.
    value sameChat() { return value::wrap_asset(new OM::Chat(record.get())); }
    std::string generateGUID() {
        char id[40];
        std::snprintf(id, sizeof id, "6f1c2a90-0d3e-4c5b-9a17-%012d", ++guids);
        return id;
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ScriptOM", {method<&EditorRoot::generateGUID>("generateGUID"), method<&EditorRoot::sameChat>("sameChat")},
            {ro_property<&EditorRoot::get_probe>("probe"), ro_property<&EditorRoot::get_chat>("chat"),
             ro_property<&EditorRoot::get_screen>("screen"), ro_property<&EditorRoot::get_appName>("appName"),
             ro_property<&EditorRoot::get_appPaths>("appPaths")});
        return def.get();
    }
    sciter::om::hasset<EditorProbe> probe;
    RefObj::Ptr<Team::TeamChat> record;
    value chat;
    value screen;
    std::string attachments;
    int guids = 0;
};

class MessageEditorPagesTest : public WebKitFixture {
protected:
    MessageEditorPagesTest() : WebKitFixture(chatEditorPages, chatEditorPages_size) {
        std::string dir = ::testing::TempDir() + "message-editor-XXXXXX";
        if (::mkdtemp(dir.data())) root = dir;
        for (const char* sub : {"appdata", "attachments", "files"}) fs::create_directories(root / sub);
    }
    ~MessageEditorPagesTest() override { fs::remove_all(root); }
    void configure(cvn::uikit::WebKitKit::Options& options) override {
        options.folders["USER_APPDATA"] = (root / "appdata").string();
        options.folders["attachments"] = (root / "attachments").string();
        options.folders["files"] = (root / "files").string();
        // The user picks two files in the dialog the "Attach file" button opens.
        options.fileChooser = [this](void*, const cvn::uikit::WebKitKit::Options::FileRequest& rq,
                                     std::function<void(std::vector<std::string>)> answer) {
            fileRequests.push_back(rq.mode + "|" + rq.caption);
            answer({(root / "files" / "file1.txt").string(), (root / "files" / "report.pdf").string()});
        };
    }
    std::vector<std::string> fileRequests;
    fs::path root;
};

std::string noteList(const std::vector<std::string>& notes) {
    std::string all;
    for (const auto& n : notes) all += n + "\n";
    return all;
}

TEST_F(MessageEditorPagesTest, TheEditorComposesSendsEditsQuotesAndKeepsItsDraftAndEmojis) {
    // Files to attach: eleven with bytes, an empty one and a folder.
    const fs::path files = root / "files";
    for (int i = 0; i < 11; ++i) std::ofstream(files / ("file" + std::to_string(i) + ".txt")) << "bytes " << i;
    std::ofstream(files / "report.pdf") << "%PDF-1.4 a small report";
    std::ofstream(files / "empty.txt");
    fs::create_directories(files / "folder");
    // Beside the app's folders: the page may neither write nor remove it.
    std::ofstream(root / "kept.txt") << "kept";

    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    FakeChatServer::Options serverOptions;
    serverOptions.uid = kMe;
    FakeChatServer server(serverOptions);
    // Sent messages and edits are confirmed with rising stamps; an edit keeps its message's.
    uint32_t stamped = 0;
    server.setHandler([&stamped](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command == kResolveCommand) return resolved(request);
        // The private chat opened between the two.
        if (request.command == kLaunchCommand) {
            cw::Packet launch = cw::make(kLaunchCommand, 48, uint32_t(cw::Response), request.requestId);
            cw::setU64(launch, 32, kMe);
            cw::setU64(launch, 40, kBob);
            cw::setU32(launch, 48, 31);
            return {launch, cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId)};
        }
        if (request.command != kMessageCommand) return {};
        const uint64_t target = request.u64At(56);
        cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        ok.body = cw::Body().u64(11, target ? target : (uint64_t(100) << 32 | ++stamped)).bytes();
        return {ok};
    });
    Team::TeamClientThread::setName("TEAM");
    Team::TeamClientThread* thread = Team::TeamClientThread::instance();
    thread->start();
    thread->wait4Run();
    MainLoopDispatcher dispatcher;
    // The controller only hears the chat's events here; the client is signed in on its own.
    Controller::Environment env;
    env.sendEvent = [](const std::string&, const value&) {};
    auto controller = std::make_shared<Controller>(std::move(env));
    Controllers::setTeamChatController(controller);
    auto client = std::make_unique<Team::TeamClient>(thread->ioService(), &dispatcher);
    client->init(kMe, "", false);
    UCC::ConnectionInfo info;
    info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
    info.registeredUser = true;
    info.login = "ann";
    info.password = "secret-pw";
    info.loginOptions = 3;
    client->connect(info, true);
    ASSERT_TRUE(runUntil([&] { return client->isReady() && client->teamChatList(); }, 20));
    SchedulerBeat beat(*loop);
    RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kBob), kMe}, 1));
    for (uint64_t uid : {kMe, kBob}) record->info.members[uid] = UCC::MRSInfo{};
    auto* bob = dynamic_cast<Team::TeamChat*>(client->teamChatList()->syncChatInfo(record.get()));
    ASSERT_NE(bob, nullptr);

    sciter::om::hasset<EditorRoot> scriptRoot(new EditorRoot(bob, (root / "attachments").string()));
    EditorProbe& probe = *scriptRoot->probe;
    probe.display = xvfb.display();
    probe.actions["clipboard-picture"] = [] {
        return cvn::uikit::WebKitKit::setClipboardPictureForTesting(40, 30, 0x20a040);
    };
    ASSERT_TRUE(SciterSetGlobalAsset(scriptRoot.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-message-editor.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return (probe.xid = kit->nativeWindowIdForTesting(hwnd)) != 0; }, 20));

    // The editor with a quote, a pasted picture and a PDF waiting: the quote's band, the picture's own colour, the
    // PDF's red file icon and the send button enabled.
    expectColours(hwnd, probe, "editor",
                  {{"quote", {0xee, 0xf3, 0xfa}},
                   {"picture", {0x20, 0xa0, 0x40}},
                   {"pdf", {0xd6, 0x45, 0x45}},
                   {"send", {0x1f, 0x6f, 0xd6}}});
    // The emoji selector open on its recent list, the Flags button marked after scrolling there.
    expectColours(hwnd, probe, "emoji", {{"recent-button", {0x1f, 0x6f, 0xd6}}, {"toggle", {0xdb, 0xe9, 0xfb}}});
    // An emoji chosen: the send button enabled where it was.
    expectColours(hwnd, probe, "emoji-chosen", {{"send", {0x1f, 0x6f, 0xd6}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << noteList(probe.notes);
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name :
         {"Enter on an empty editor sends nothing", "typing is announced once every 3 s",
          "Shift+Enter breaks the line, Enter sends the trimmed text", "arrow up edits the last own message",
          "an edit sends unchanged, and enables sending only on a real change", "7 plus 4 files add none",
          "one file twice is one attachment", "the attach button adds the files picked",
          "a pasted picture is a file of ours and goes when cancelled", "a reply quotes the first line",
          "the stored draft comes back with its quote", "the emoji selector scrolls by category",
          "an emoji clicked goes into the text", "the recent list keeps 32 and reaches the state file",
          "the compact layout has its tools above the text; a forbidden chat shows only the panel"}) {
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << noteList(probe.notes);
    }

    std::string commands;
    for (const auto& p : server.received()) commands += std::to_string(p.command) + " ";
    SCOPED_TRACE("received: " + commands);
    EXPECT_EQ(fileRequests, std::vector<std::string>{"open-multiple|Attach file"});
    // Four files past seven asked for one box and added none.
    EXPECT_EQ(1, std::count(probe.notes.begin(), probe.notes.end(),
                            "modal:File transfer failed|You have picked too many files. Limit is 10"))
        << noteList(probe.notes);
    // The typing announcement reached the service as a notification.
    const auto received = server.received();
    EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const cw::Packet& p) {
        const auto text = p.find(15);
        return p.command == kNotifyCommand && text && text->value.find("\"typing\"") != std::string::npos;
    }));
    // The pasted pictures are gone with their attachments; what the user attached is left alone.
    EXPECT_TRUE(fs::is_empty(root / "attachments"));
    EXPECT_TRUE(fs::exists(files / "report.pdf"));
    EXPECT_TRUE(fs::exists(files / "file0.txt"));
    EXPECT_TRUE(fs::exists(root / "kept.txt"));
    EXPECT_FALSE(fs::exists(root / "outside.png"));

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(scriptRoot.ptr());
    scriptRoot = nullptr;
    beat.stop();
    Controllers::setTeamChatController(nullptr);
    controller.reset();
    client->setDispatcher(nullptr);
    client->destroy();
    client.reset();
    thread->stop(true);
    Team::TeamClientThread::release();
    Team::TeamClientThread::setName("");
    async::force_clear();
    UCC::Client::setAllowPlainLoginForTesting(false);
}

}  // namespace message_editor_pages_test
