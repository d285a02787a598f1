// The chat page in WebKitGTK over a real private chat of the team-chat controller at the fake chat service, with a
// scripted history (a day, text, a quote, reactions, a picture, a PDF, a call) checked from screenshots and from the
// page's text, and a file the page sends going up to the fake storage service: held there, then let through.
#include "OM/Chat/ChatEventValues.h"
#include "WebKitFixture.h"

#include "OM/Chat/Chat.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/Client/TeamClientListener.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/TestPictures.h"
#include "cvn_testing/chat/SignedInChat.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char conversationPages[];
extern const size_t conversationPages_size;
}  // namespace cvn::testing

namespace conversation_page_test {

using namespace cvn::testing;
using Controller = Controllers::TeamChatController;
using sciter::value;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
constexpr uint64_t kCid = 2003;
// 2025-03-07 09:00 UTC: long enough ago that the day marker names the date.
constexpr uint32_t kDay = 1741338000;

class ConversationProbe : public sciter::om::asset<ConversationProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    value get_chat() { return chat; }
    std::string get_upload() { return upload; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ConversationProbe",
            {method<&ConversationProbe::note>("note"), method<&ConversationProbe::shotTaken>("shotTaken"),
             method<&ConversationProbe::act>("act")},
            {ro_property<&ConversationProbe::get_chat>("chat"), ro_property<&ConversationProbe::get_upload>("upload")});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
    value chat;
    std::string upload;
};

class ConversationRoot : public sciter::om::asset<ConversationRoot> {
public:
    ConversationRoot() : probe(new ConversationProbe()) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    std::string get_appName() { return "Corvana Test"; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("ScriptOM", {},
                                {ro_property<&ConversationRoot::get_probe>("probe"),
                                 ro_property<&ConversationRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<ConversationProbe> probe;
};

// The received picture the client holds on disk; any other file is the client's own upload, not held here. As the
// program's file manager, it passes an upload's reports on to the chat, so the ring shows what has gone whether or
// not the service's answer to the message comes first.
class HeldFiles final : public RemoteFile::IRemoteFileContainer, public Team::AttachmentLoaderListener {
public:
    void onUploadProgress(UCC::UI::AttachmentUploader* uploader, unsigned long long) override {
        signals.attachmentUploadProgress(uploader);
    }
    std::shared_ptr<RemoteFile::Attachment> getAttachment(const std::string& sid) override {
        auto it = attachments.find(sid);
        return it == attachments.end() ? nullptr : it->second;
    }
    bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return false; }
    std::map<std::string, std::shared_ptr<RemoteFile::Attachment>> attachments;
};

// As the program's file manager, a thumbnail's reports become changes of its attachment: the page learns that the
// picture's thumbnail is made and loaded only from the change of its message.
class FileReports final : public RemoteFile::IDownloadStatus {
public:
    explicit FileReports(RemoteFile::IRemoteFileContainer& files) : m_files(files) {}
    void onDownloadComplete(const std::string& sid, bool) override { m_files.signals.attachmentChanged(sid); }
    void onDownloadProgress(const std::string& sid, double progress) override {
        m_files.signals.attachmentProgress(sid, progress);
    }

private:
    RemoteFile::IRemoteFileContainer& m_files;  // Outlives us: the test holds both.
};

RefObj::Ptr<Team::TeamChatMessage> record(uint32_t seconds, uint64_t sender, const std::string& text,
                                          uint32_t type = UCC::UI::AMessage::Text) {
    return chatRecord(seconds, sender, kMe, text, type);
}

// A message of Bob's in his private chat with the user, as the service pushes it.
chatwire::Packet bobSays(uint64_t stamp, const std::string& text) {
    chatwire::Packet m = chatwire::make(18, 80);
    chatwire::setU64(m, 16, kMe);
    chatwire::setU64(m, 24, kBob);
    chatwire::setU64(m, 48, kBob);
    chatwire::setU64(m, 56, stamp);
    chatwire::setU64(m, 64, stamp);
    m.body = chatwire::Body().str(15, text).bytes();
    return m;
}

class ConversationPageTest : public WebKitFixture {
protected:
    ConversationPageTest() : WebKitFixture(conversationPages, conversationPages_size) {}
};

TEST_F(ConversationPageTest, AScriptedHistoryAndAFileGoingUpAreDrawnByTheChatPage) {
    FakeStorageService storage;
    FakeChatServer::Options options;
    options.uid = kMe;
    options.storage = true;
    options.storageUrl = storage.baseUrl();
    options.storageContainer = storage.containerSid();
    options.storageToken = storage.token();
    // The service opens the private chat and answers its messages, so the file message is confirmed.
    options.privateChatLoads = true;
    options.relay = true;
    // Message values read the user's preferences (link previews, recording addresses).
    const MemoryPreferences preferences;
    HeldFiles files;
    FileReports reports(files);
    Controller::Environment env;
    env.attachmentLoader = [&files]() -> Team::AttachmentLoaderListener* { return &files; };
    Controllers::useRemoteFiles(env, [&files]() -> RemoteFile::IRemoteFileContainer* { return &files; });
    // The controller's named events reach the page as the program's host sends them.
    env.values = OM::ChatUtils::teamChatEventValues();
    env.sendEvent = &raiseInPages;
    SignedInChat chat(*loop, std::move(env));
    FakeChatServer& server = chat.startServer(options);
    const auto& controller = chat.controller();
    Controllers::setTeamChatController(controller);
    auto fileLinks = controller->followRemoteFiles(files);
    char pattern[] = "/tmp/cvn_conversation_XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    RemoteFile::FileSystemWorker worker("VZMNGR-conversation");
    worker.start();
    // The chat's history refers to these records; they go after the chat thread.
    std::vector<RefObj::Ptr<Team::TeamChatMessage>> history;
    sciter::om::hasset<ConversationRoot> root;
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = nullptr;
    // Runs on every way out of the test, so that the chat thread never outlives what it posts to.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        storage.holdUploadAnswers(false);
        if (hwnd) SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        if (root) {
            SciterReleaseGlobalAsset(root.ptr());
            root->probe->chat = value();
        }
        root = nullptr;
        fileLinks.clear();
        chat.stop();
        RemoteFile::setContainer(nullptr);
        RemoteFile::setDownloadStatus(nullptr);
        files.attachments.clear();
        worker.stop(true);
        worker.wait();
        std::filesystem::remove_all(folder);
    }};
    chat.connect();
    ASSERT_TRUE(runUntil([&] { return chat.signedIn(); }, 20));
    if (controller->myID() == 0) controller->teamClient()->setMyUID(kMe);
    ASSERT_TRUE(runUntil([&] { return controller->usersList(); }, 20));
    controller->usersList()->fixUpMe();
    Team::TeamClient* client = controller->teamClient();
    ASSERT_TRUE(runUntil([&] { return client->storageInfo().baseAddress == storage.baseUrl(); }, 20));
    auto* bob = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(kBob));
    ASSERT_NE(bob, nullptr);
    const UCP::ChatID chatId = bob->info()->id().cid;

    history.push_back(record(kDay, kBob, "the first words"));
    auto reply = record(kDay + 60, kMe, "a reply to it");
    withMeta(*reply, R"({"type":"quote","sentTS":)" + std::to_string(history[0]->ts) + R"(,"fromUID":)" +
                         std::to_string(kBob) + R"(,"fromName":"Bob"})");
    reply->altText = "the first words";
    history.push_back(reply);
    auto reacted = record(kDay + 120, kBob, "with reactions");
    reacted->emojis = {{kCid, 128077}, {kMe, 128077}, {kBob, 10084}};
    history.push_back(reacted);
    // A picture received and on disk: its thumbnail is made from the file.
    const auto png = cvn::testing::makePicture("png", 240, 160);
    std::ofstream(folder / "cat.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    UCC::UI::AttachmentMessage::ItemInfo cat;
    cat.sid = "pic-1";
    cat.name = "cat.png";
    cat.size = png.size();
    cat.status = UCC::UI::AttachmentMessage::Ready;
    cat.localPath = (folder / "cat.png").string();
    auto picture = record(kDay + 600, kBob, "cat.png");
    withMeta(*picture, R"({"type":"attachment","atype":"image","sid":"pic-1","name":"cat.png","status":"ready",)"
                       R"("size":)" +
                           std::to_string(png.size()) + "}");
    history.push_back(picture);
    std::filesystem::create_directories(folder / "attachments");
    files.attachments["pic-1"] = std::make_shared<RemoteFile::Attachment>(
        cat, chatId, picture->ts, 0, folder / "attachments", worker, RemoteFile::AttachmentLinks{});
    ASSERT_EQ(files.attachments["pic-1"]->getState(), RemoteFile::Attachment::Ready);
    RemoteFile::setContainer(&files);
    RemoteFile::setDownloadStatus(&reports);
    auto pdf = record(kDay + 700, kBob, "notes.pdf");
    withMeta(*pdf, R"({"type":"attachment","atype":"file","sid":"pdf-1","name":"notes.pdf","status":"ready",)"
                   R"("size":1572864})");
    history.push_back(pdf);
    auto call = record(kDay + 900, kBob, "");
    withMeta(*call, R"({"type":"TCC","status":"finished","conf_number":77})");
    call->modTs = call->ts + (uint64_t(125) << 32);
    history.push_back(call);
    // The next day.
    history.push_back(record(kDay + 86400, kBob, "a new day"));
    for (auto& m : history) bob->messages().history().putMessage(m.get(), bob->messages().history().last, false);

    // The file the page sends, held at the storage service once it is there whole.
    const std::string contents = "a short report";
    const std::filesystem::path upload = folder / "report.pdf";
    std::ofstream(upload, std::ios::binary) << contents;
    storage.holdUploadAnswers(true);

    root = new ConversationRoot();
    ConversationProbe& probe = *root->probe;
    probe.chat = value::wrap_asset(new OM::Chat(bob));
    probe.upload = upload.string();
    probe.actions["held"] = [&] { return storage.waitForHeldUpload(std::chrono::milliseconds(1)); };
    probe.actions["release"] = [&] { return storage.holdUploadAnswers(false), true; };
    probe.actions["stored"] = [&] { return client->uploadersRunning() == 0 && storage.uploads().size() == 1; };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    window = new PageWindow(u"this://app/conversation.html");
    hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb mineBubble{220, 235, 255}, theirBubble{241, 243, 246}, pdfRed{200, 50, 30};
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, sector{139, 0, 0};
    expectColours(hwnd, probe, "picture", {{"picture-left", red}, {"picture-right", blue}});
    expectColours(hwnd, probe, "pdf", {{"pdf", pdfRed}});
    expectColours(hwnd, probe, "talk", {{"theirs", theirBubble}, {"mine", mineBubble}});
    // The whole file is at the service, its answer held: the ring is full, the file not yet sent.
    expectColours(hwnd, probe, "uploading", {{"ring", sector}});
    // Sent: where the ring was, the file's icon.
    expectColours(hwnd, probe, "sent", {{"sent", pdfRed}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));

    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name : {"newest at the bottom", "day markers", "quote", "reactions", "picture", "pdf tile",
                             "call line", "uploading", "held at the service", "stored", "sent", "no script error"})
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << all;
    const auto stored = storage.uploads();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored.back().parts.size(), 2u);
    EXPECT_EQ(stored.back().parts[1].data, contents);
    EXPECT_TRUE(storage.violations().empty()) << storage.violations().front();
    // The service was told the file message's last state: its stored file's id, as the final change.
    const auto packets = server.received();
    const bool final = std::any_of(packets.begin(), packets.end(), [&](const chatwire::Packet& p) {
        return p.command == 22 && (p.flags & 0x40000u) != 0 &&
               p.body.find(R"("sid":")" + stored.back().sid + '"') != std::string::npos;
    });
    EXPECT_TRUE(final);
}

// The chat the contacts screen starts: made here and empty when its page opens, known to the service once the user
// writes in it. What follows is drawn as it comes, in sight: the user's own messages, then Bob's answer.
TEST_F(ConversationPageTest, AChatStartedHereDrawsEachRecordThatFollows) {
    FakeChatServer::Options options;
    options.uid = kMe;
    options.directory = {{"ann", kMe, "Ann Example"}, {"bob", kBob, "Bob Example"}};
    options.privateChatLoads = true;
    options.resolve = true;
    options.relay = true;
    // As the service signs in: a first answer naming the user, then the last one.
    options.loginTwoSteps = true;
    const MemoryPreferences preferences;
    Controller::Environment env;
    env.values = OM::ChatUtils::teamChatEventValues();
    env.sendEvent = &raiseInPages;
    SignedInChat chat(*loop, std::move(env));
    FakeChatServer& server = chat.startServer(options);
    const auto& controller = chat.controller();
    Controllers::setTeamChatController(controller);
    sciter::om::hasset<ConversationRoot> root;
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = nullptr;
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        if (hwnd) SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        if (root) {
            SciterReleaseGlobalAsset(root.ptr());
            root->probe->chat = value();
        }
        root = nullptr;
        chat.stop();
    }};
    chat.connect();
    ASSERT_TRUE(runUntil([&] { return chat.signedIn(); }, 20));
    ASSERT_TRUE(runUntil([&] { return controller->usersList(); }, 20));
    Team::TeamChat* bob = controller->startPrivateChat(kBob);
    ASSERT_NE(bob, nullptr);
    ASSERT_EQ(bob->firstMessage(), nullptr);

    root = new ConversationRoot();
    ConversationProbe& probe = *root->probe;
    probe.chat = value::wrap_asset(new OM::Chat(bob));
    probe.actions["resolved"] = [&] { return bob->info()->isResolved(); };
    probe.actions["answer"] = [&] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = uint64_t(std::chrono::duration_cast<std::chrono::seconds>(now).count());
        // After the stamps the service gave the user's messages.
        server.send(bobSays(((seconds + 2) << 32) | 1, "yes, here"));
        return true;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    window = new PageWindow(u"this://app/started-chat.html");
    hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb mineBubble{220, 235, 255}, theirBubble{241, 243, 246};
    expectColours(hwnd, probe, "answered", {{"theirs", theirBubble}, {"mine", mineBubble}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));

    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name : {"opened empty", "known to the service", "drawn: hello bob", "drawn: are you there?",
                             "the answer drawn", "no script error"})
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << all;
    std::string commands;
    size_t sent = 0;
    for (const auto& p : server.received()) {
        commands += std::to_string(p.command) + " ";
        if (p.command != 18) continue;
        for (const auto& e : p.entries())
            if (e.key == 15 && (e.value == "hello bob" || e.value == "are you there?")) ++sent;
    }
    // Both messages went to the service, each once.
    EXPECT_EQ(sent, 2u) << "the service heard " << commands;
}

}  // namespace conversation_page_test
