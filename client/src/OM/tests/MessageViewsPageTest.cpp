// The message views in WebKitGTK over a real chat object of a room at the fake chat service: a scripted history (a
// day, text, a quote, reactions, a PDF, a call with its recording, a join, right-to-left text read by five
// members) drawn and checked from screenshots; reactions picked and read back from the chat; a picture, a download
// and an upload going to sent; a file dragged out; generated values checked in the document.
#include "WebKitFixture.h"

#include "OM/Chat/UIChats.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/TestPictures.h"
#include "cvn_testing/chat/SignedInChat.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
// The bytes and their length travel as a pair: the fixture's constructor takes both, since an
// array declared without a bound has no size to ask for here.
extern const unsigned char messageViewsPages[];
extern const size_t messageViewsPages_size;
}  // namespace cvn::testing

namespace message_views_page_test {

using namespace cvn::testing;
using Controller = Controllers::TeamChatController;
using sciter::value;

constexpr uint64_t kMe = 1001;
// The tests below pick from this list by index: the first writes the messages that are not one's
// own, the second and third react, the fifth is named in the join record, and all five read the
// newest message.
constexpr uint64_t kReaders[] = {2002, 2003, 2004, 2005, 2006};
// 2025-03-07 09:00 UTC: long enough ago that the day marker names the date.
constexpr uint32_t kDay = 1741338000;
// One constant feeds both fetchData() and dragURL, so the path the page is told for the PDF and
// the address it can compare a drag with cannot drift apart.
const char* const kDragPath = "/tmp/corvana-drag/notes.pdf";

class ViewsProbe : public sciter::om::asset<ViewsProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // Tells the page whether a name is in shots, so a script can poll for it before moving on.
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    std::string get_expected() { return expected; }
    int get_seed() { return seed; }
    std::string get_dragURL() { return std::string("file://") + kDragPath; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Built on the first call and shared by every probe. Script reaches the members under the
        // names listed here; has() is not listed and stays for the C++ side.
        static passport_def def(
            "ViewsProbe", {method<&ViewsProbe::note>("note"), method<&ViewsProbe::shotTaken>("shotTaken")},
            {ro_property<&ViewsProbe::get_expected>("expected"), ro_property<&ViewsProbe::get_seed>("seed"),
             ro_property<&ViewsProbe::get_dragURL>("dragURL")});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::string expected;
    // Used unless CVN_SEED is set, so that a run without the variable repeats with the same
    // generated values.
    int seed = 9701;
};

// The root as the views reach it: the chats object, and the attachment state of the one file the client holds.
class ViewsRoot : public sciter::om::asset<ViewsRoot> {
public:
    explicit ViewsRoot(std::shared_ptr<Controller> controller)
        : probe(new ViewsProbe()), chats(value::wrap_asset(new OM::Chats(std::move(controller)))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_chats() { return chats; }
    // Answers for one object, the attachment "pdf-1" of the history's PDF message. Another type or
    // id gets an empty value; the picture "pic-1" is held by HeldFiles instead.
    value fetchData(value request) {
        if (!(request.get_item("type_id") == value("attachment")) || !(request.get_item("object_id") == value("pdf-1")))
            return {};
        value state = value::make_map();
        state.set_item("status", value(3));
        state.set_item("path", value(kDragPath));
        state.set_item("name", value("notes.pdf"));
        state.set_item("sid", value("pdf-1"));
        return state;
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ScriptOM", {method<&ViewsRoot::fetchData>("fetchData")},
            {ro_property<&ViewsRoot::get_probe>("probe"), ro_property<&ViewsRoot::get_chats>("chats")});
        return def.get();
    }
    sciter::om::hasset<ViewsProbe> probe;
    value chats;
};

// The files the client holds: a picture received and downloaded.
class HeldFiles final : public RemoteFile::IRemoteFileContainer {
public:
    // An unknown sid gives a null pointer and adds no entry to the map: with the test's data
    // "pic-1" is found and "pdf-1" is not.
    std::shared_ptr<RemoteFile::Attachment> getAttachment(const std::string& sid) override {
        auto it = attachments.find(sid);
        return it == attachments.end() ? nullptr : it->second;
    }
    // Refuses every request, so the container holds just what the test puts into the map.
    bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return false; }
    std::map<std::string, std::shared_ptr<RemoteFile::Attachment>> attachments;
};

// Addresses the record to kMe; a record with another receiver, such as the join, overwrites
// receiverUid afterwards.
RefObj::Ptr<Team::TeamChatMessage> record(uint32_t seconds, uint64_t sender, const std::string& text,
                                          uint32_t type = UCC::UI::AMessage::Text) {
    return chatRecord(seconds, sender, kMe, text, type);
}

class MessageViewsPageTest : public WebKitFixture {
protected:
    MessageViewsPageTest() : WebKitFixture(messageViewsPages, messageViewsPages_size) {}
};

// The room, its history and its read marks are complete before the page opens. From then on the
// page drives itself: the test matches colours at named stages, waits for "done" and goes through
// the notes.
TEST_F(MessageViewsPageTest, AConversationIsDrawnReactedToAndSafeWithGeneratedValues) {
    // Message values read the user's preferences (link previews, recording addresses).
    const MemoryPreferences preferences;
    SignedInChat chat(*loop);
    FakeChatServer::Options options;
    options.uid = kMe;
    chat.startServer(options);
    const auto& controller = chat.controller();
    // The values name one's own reaction by the controller's user.
    Controllers::setTeamChatController(controller);
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/cvn_message_views_XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    RemoteFile::FileSystemWorker worker("VZMNGR-views");
    worker.start();
    HeldFiles files;
    // The room's history refers to these records; they go after the chat thread.
    std::vector<RefObj::Ptr<Team::TeamChatMessage>> history;
    sciter::om::hasset<ViewsRoot> root;
    sciter::om::hasset<PageWindow> window;
    // Stays null until the window exists, so the cleanup after an early failed assertion has no
    // window to close.
    HWINDOW hwnd = nullptr;
    // Runs on every way out of the test, so that the chat thread never outlives what it posts to.
    struct Cleanup {
        // Declared after everything the lambda captures by reference. Locals are destroyed in
        // reverse order, so this runs while the chat, worker, files and root are still alive, also
        // when an ASSERT returns early.
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        // Closing the window drops the page's chat objects while the chat thread still runs.
        if (hwnd) SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        if (root) SciterReleaseGlobalAsset(root.ptr());
        root = nullptr;
        chat.stop();
        // The container was registered as a plain pointer to a local object, so it is withdrawn
        // before its attachments are dropped.
        RemoteFile::setContainer(nullptr);
        files.attachments.clear();
        // The worker is stopped and waited for before the folder goes, so that its thread is not
        // still busy with files there while they are removed.
        worker.stop(true);
        worker.wait();
        std::filesystem::remove_all(folder);
    }};
    chat.connect();
    ASSERT_TRUE(runUntil([&] { return chat.signedIn(); }, 20));
    auto* list = controller->chatsList();
    // The same id is used for the room, the picture's attachment and the second view of the room,
    // and its text form is handed to the page as the expected value.
    const UCP::ChatID roomId((uint64_t(1) << 60) | 4, 5);
    RefObj::Ptr<UCC::UI::AChatInfo> roomInfo(new UCC::UI::AChatInfo(UCC::UserChatID{roomId, kMe}, 2));
    roomInfo->info.members[kMe] = UCC::MRSInfo{};
    for (uint64_t uid : kReaders) roomInfo->info.members[uid] = UCC::MRSInfo{};
    roomInfo->info.profile.title = "Room";
    auto* room = dynamic_cast<Team::TeamChat*>(list->syncChatInfo(roomInfo.get()));
    ASSERT_NE(room, nullptr);
    list->buildLists();

    const uint64_t bob = kReaders[0];
    history.push_back(record(kDay, bob, "the first words"));
    // The service found a link: its title is markup-like text, its picture a script address.
    history.back()->appMeta = R"json({"urls":[{"url":"https://news.example/a","title":"<b>Title</b> of the page",)json"
                              R"json("description":"About it","img":"javascript:alert(1)"}]})json";
    auto reply = record(kDay + 60, bob, "a reply");
    // The quote points at the first message by its stamp and sender, so that message must already
    // be in history when this is built.
    withMeta(*reply, R"({"type":"quote","sentTS":)" + std::to_string(history[0]->ts) + R"(,"fromUID":)" +
                         std::to_string(bob) + R"(,"fromName":"Bob"})");
    reply->altText = "the first words";
    history.push_back(reply);
    // Two users share the emoji 128077 (U+1F44D, thumbs up) and one's own is 10084 (U+2764, a
    // heart), so the counts are 2 and 1 and just the heart is one's own.
    auto mine = record(kDay + 120, kMe, "*mine*, with reactions");
    // One's own reaction is the one by the user the controller signed in as.
    mine->emojis = {{kReaders[1], 128077}, {kReaders[2], 128077}, {controller->myID(), 10084}};
    history.push_back(mine);
    auto pdf = record(kDay + 600, bob, "notes.pdf");
    // 1572864 bytes are 1.5 * 1024 * 1024, a size that comes out as 1.5 in binary megabytes.
    withMeta(*pdf, R"({"type":"attachment","atype":"file","sid":"pdf-1","name":"notes.pdf","status":"ready",)"
                   R"("size":1572864})");
    history.push_back(pdf);
    // A picture received and on disk: its thumbnail is made from the file.
    const auto png = cvn::testing::makePicture("png", 240, 160);
    // The stream is a temporary, closed at the end of this statement, so the whole picture is on
    // disk before the attachment is built from its path.
    std::ofstream(folder / "cat.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    UCC::UI::AttachmentMessage::ItemInfo cat;
    cat.sid = "pic-1";
    cat.name = "cat.png";
    cat.size = png.size();
    cat.status = UCC::UI::AttachmentMessage::Ready;
    cat.localPath = (folder / "cat.png").string();
    std::filesystem::create_directories(folder / "attachments");
    // The map key, the item's sid and the sid in the message's meta data below must be the same
    // string; the lookup goes by the key.
    files.attachments["pic-1"] = std::make_shared<RemoteFile::Attachment>(cat, roomId, 1, 0, folder / "attachments",
                                                                          worker, RemoteFile::AttachmentLinks{});
    ASSERT_EQ(files.attachments["pic-1"]->getState(), RemoteFile::Attachment::Ready);
    RemoteFile::setContainer(&files);
    auto picture = record(kDay + 700, bob, "cat.png");
    withMeta(*picture, R"({"type":"attachment","atype":"image","sid":"pic-1","name":"cat.png","status":"ready",)"
                       R"("size":)" +
                           std::to_string(png.size()) + "}");
    history.push_back(picture);
    auto call = record(kDay + 900, bob, "");
    withMeta(*call, R"({"type":"TCC","status":"finished","conf_number":77,)"
                    R"("conf_parts":[{"id":7,"rec":"https://rec.example/play/7"}]})");
    // Adds 125 to the upper 32 bits, the seconds of a stamp, and leaves the lower half as it is:
    // the call ends 2 minutes 5 seconds after it began.
    call->modTs = call->ts + (uint64_t(125) << 32);
    history.push_back(call);
    auto join = record(kDay + 1000, bob, "", UCC::UI::AMessage::Join);
    join->receiverUid = kReaders[4];
    history.push_back(join);
    auto toMe = record(kDay + 1050, bob, "just for you");
    // Or-ed in, so that flags the record already has are kept.
    toMe->flags |= UCC::UI::AMessage::Private;
    toMe->receiverUid = kMe;
    history.push_back(toMe);
    // U+2067 is the right-to-left isolate. The letters after it are Latin, so the right-to-left
    // direction has to come from the mark and not from the text.
    history.push_back(record(kDay + 1100, bob, "\u2067Latin after the mark"));
    // Each record goes in after the current last one, which is read again on every pass. The
    // records must therefore be pushed in rising time, as they are above.
    for (auto& m : history) room->messages().history().putMessage(m.get(), room->messages().history().last, false);

    // The service's next view of the room: every member has read the newest message.
    const uint64_t last = history.back()->ts;
    // A fresh info object with the room's id, this time with read marks for the five readers. The
    // entry of kMe stays empty.
    RefObj::Ptr<UCC::UI::AChatInfo> readInfo(new UCC::UI::AChatInfo(UCC::UserChatID{roomId, kMe}, 2));
    readInfo->info.members[kMe] = UCC::MRSInfo{};
    for (uint64_t uid : kReaders) readInfo->info.members[uid] = UCC::MRSInfo{last, last + 5};
    readInfo->info.profile.title = "Room";
    list->syncChatInfo(readInfo.get());
    // Exactly five: the sender is one of the readers and counts, while kMe has no read mark and
    // does not.
    ASSERT_TRUE(runUntil([&] { return room->getUsersReadMessage(last).size() == 5; }, 20))
        << room->getUsersReadMessage(last).size() << " readers";

    root = new ViewsRoot(controller);
    // Set before the window is made, as is the seed, so the page cannot read either one too early.
    root->probe->expected = Team::ChatUtils::CID_2_STR(roomId);
    // A value that does not start with a number becomes 0, as atoi returns.
    if (const char* seed = std::getenv("CVN_SEED")) root->probe->seed = std::atoi(seed);
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    window = new PageWindow(u"this://app/message-views.html");
    hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    // A reference into the root, good until the cleanup lets the root go.
    ViewsProbe& probe = *root->probe;

    const Rgb mineBubble{220, 235, 255}, theirBubble{241, 243, 246}, pdfRed{200, 50, 30}, green{0, 160, 0};
    const Rgb sector{139, 0, 0}, band{211, 211, 211};
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    // Different colours on the left and right show that the picture itself was drawn, and the
    // right way round, which a single flat colour could not.
    expectColours(hwnd, probe, "history",
                  {{"mine", mineBubble},
                   {"theirs", theirBubble},
                   {"pdf", pdfRed},
                   {"picture-left", red},
                   {"picture-right", blue}});
    // "upload-left" is still the plain band here; in the next stage the same name must have the
    // sector's colour, which shows the ring moved on with the upload.
    expectColours(hwnd, probe, "uploading",
                  {{"picture", green}, {"upload-done", sector}, {"upload-left", band}, {"download-done", sector}});
    expectColours(hwnd, probe, "uploaded-more", {{"upload-left", sector}});
    expectColours(hwnd, probe, "sent", {{"sent-icon", pdfRed}});
    // The notes are read after this wait, because a check still running would look like a missing
    // one.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds));

    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    // rfind with position 0 matches at the start alone, so a note that merely contains "fail:"
    // further on passes.
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // A check that failed shows up in the loop above; this list catches one that never ran. Names
    // are compared whole, so "picture" is not satisfied by "picture and tile".
    const char* const checked[] = {"day marker",
                                   "link preview",
                                   "quote",
                                   "reactions",
                                   "pdf tile",
                                   "call line",
                                   "join line",
                                   "to me",
                                   "rtl",
                                   "readers",
                                   "picture",
                                   "own marked",
                                   "own withdrawn",
                                   "reacted",
                                   "picture and tile",
                                   "download ring",
                                   "sending",
                                   "pending text",
                                   "confirmed text",
                                   "sent",
                                   "drag out",
                                   "no drag",
                                   "last in sight",
                                   "size change told",
                                   "last kept in sight",
                                   "a scripted list drawn",
                                   "confirmed on a new day, under its marker",
                                   "its next change drawn",
                                   "kept by the next render",
                                   "rows of a scroll to the end",
                                   "rows of a scroll back to the start",
                                   "marks restored",
                                   "banner caption",
                                   "generated",
                                   "no script error"};
    for (const char* name : checked) EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << all;
}

}  // namespace message_views_page_test
