// The chat pages in a real window over the real team-chat controller and chat objects, signed in at the fake chat
// service, which answers the gallery's searches from the found messages the test gives it; attachment records
// download from the fake storage service.
#include "OM/Chat/ChatEventValues.h"
#include "WebKitFixture.h"

#include "AttachmentTesting.h"
#include "OM/Chat/Chat.h"
#include "OM/Chat/FetchAttachmentResult.h"
#include "OM/Chat/UIChats.h"
#include "OM/ScriptOM.h"
#include "Preferences/IPreferencesController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/Search/TeamChatSearch.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/TestPictures.h"
#include "cvn_testing/chat/SignedInChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char chatsWindowPages[];
extern const size_t chatsWindowPages_size;
}  // namespace cvn::testing

namespace chats_pages_test {

using namespace cvn::testing;
using Controller = Controllers::TeamChatController;
using sciter::value;
namespace cw = chatwire;
namespace at = attachment_testing;

// kMe is the signed-in user, and it is also the first word of each private chat's id here: the
// chat with Bob is (kMe, kBob), the one with the stranger (kMe, kStranger). listChat and the live
// messages depend on that order.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
constexpr uint64_t kCarol = 3003;
// The id words of the rooms. Two tests list a single room under exactly these words, while the
// chats view test adds 1, 2 and 3 to the second word to get three different rooms.
constexpr uint64_t kRoomWord0 = (uint64_t(1) << 60) | 4, kRoomWord1 = 5;
// answer() takes a packet for a search when its command equals this and the first byte of its
// fixed part equals kSearchType. It leaves other commands unanswered, except kResolveCommand.
constexpr uint32_t kSearchCommand = 24;
constexpr uint32_t kSearchType = 6;
constexpr uint32_t kResolveCommand = 26;

// The meeting point of page script and test. The page reports its results through note() and asks
// for things only C++ can do through act(); the test waits on notes. Script can ask about a shot
// but has no way to add one, because shots is not in the passport.
class PagesProbe : public sciter::om::asset<PagesProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    // An unknown name and an action that is not ready both give false, so the page can call the
    // same name repeatedly until it turns true. The && keeps the end iterator from being
    // dereferenced.
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    // Compares the whole note, so a page's "ok:" line must repeat the test's wording to the
    // letter.
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // One definition serves all instances. It is static because the engine goes on using the
        // returned pointer after this call. Only what is listed here is visible to script; has()
        // stays on the C++ side.
        static passport_def def("PagesProbe",
                                {method<&PagesProbe::note>("note"), method<&PagesProbe::shotTaken>("shotTaken"),
                                 method<&PagesProbe::act>("act")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    // The tests store lambdas that capture their local variables by reference, so an action may
    // run only while the test body is still active. Closing the window at the end of a test stops
    // the page from calling any.
    std::map<std::string, std::function<bool()>> actions;
};

// The neighbours the chats page reads besides the chat objects: the signed-in home screen, the account's presence
// and the meeting with its attendee chat.
class HomeStub : public sciter::om::asset<HomeStub> {
public:
    value getState() {
        value v = value::make_map();
        v.set_item("loggedIn", value(true));
        return v;
    }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("Home", {sciter::om::method<&HomeStub::getState>("getState")}, {});
        return def.get();
    }
};

class ScreenStub : public sciter::om::asset<ScreenStub> {
public:
    // The home object is made once and held by the value, so each read of home gives the page the
    // same object for as long as this stub lives.
    ScreenStub() : homeObject(value::wrap_asset(new HomeStub())) {}
    value getState() {
        // A fixed state: the messages screen is current and no call is coming in, so nothing from
        // the neighbours changes the page during a test.
        value v = value::make_map();
        v.set_item("currentScreen", value("messages"));
        v.set_item("chatIncomingCall", value(false));
        return v;
    }
    value get_home() { return homeObject; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Screen", {method<&ScreenStub::getState>("getState")},
                                {ro_property<&ScreenStub::get_home>("home")});
        return def.get();
    }
    value homeObject;
};

class AccountStub : public sciter::om::asset<AccountStub> {
public:
    bool get_presenceEnabled() { return true; }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def(
            "Account", {}, {sciter::om::ro_property<&AccountStub::get_presenceEnabled>("presenceEnabled")});
        return def.get();
    }
};

// Starts outside a meeting with an undefined attendee chat. The setters are missing on purpose of
// the page's view: script can only read both properties, and the test changes the fields directly
// and then raises "meeting-changed" so that the page reads them again.
class MeetingStub : public sciter::om::asset<MeetingStub> {
public:
    value get_attendeeChat() { return attendeeChat; }
    bool get_inMeeting() { return inMeeting; }
    void toggleAttendeeChat(bool shown) { toggles.push_back(shown); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Meeting", {method<&MeetingStub::toggleAttendeeChat>("toggleAttendeeChat")},
                                {ro_property<&MeetingStub::get_attendeeChat>("attendeeChat"),
                                 ro_property<&MeetingStub::get_inMeeting>("inMeeting")});
        return def.get();
    }
    value attendeeChat;
    bool inMeeting = false;
    std::vector<bool> toggles;
};

// The page's ScriptOM: the probe, the chat list object, the root's own fetchData and the neighbours above.
class PagesRoot : public sciter::om::asset<PagesRoot> {
public:
    // Takes the controller by value and moves it into the chat list object. A test therefore has
    // to let go of its root before TearDown gives up the controller, and each test does so in its
    // last line.
    explicit PagesRoot(std::shared_ptr<Controller> controller)
        : probe(new PagesProbe()),
          om(new ScriptOM()),
          meetingObject(new MeetingStub()),
          chats(value::wrap_asset(new OM::Chats(std::move(controller)))),
          screen(value::wrap_asset(new ScreenStub())),
          account(value::wrap_asset(new AccountStub())) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_chats() { return chats; }
    // Forwarded to a real ScriptOM, so requests for attachments take the program's own path and
    // end in the attachmentResult hook that SetUp installs.
    value fetchData(value request) { return om->fetchData(request); }
    value get_meeting() { return value::wrap_asset(meetingObject.ptr()); }
    value get_screen() { return screen; }
    value get_account() { return account; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // The passport's name is the name under which script finds a global asset. Page code
        // written for the program's ScriptOM therefore reaches this root without any change.
        static passport_def def(
            "ScriptOM", {method<&PagesRoot::fetchData>("fetchData")},
            {ro_property<&PagesRoot::get_probe>("probe"), ro_property<&PagesRoot::get_chats>("chats"),
             ro_property<&PagesRoot::get_meeting>("meeting"), ro_property<&PagesRoot::get_screen>("screen"),
             ro_property<&PagesRoot::get_account>("account")});
        return def.get();
    }
    sciter::om::hasset<PagesProbe> probe;
    sciter::om::hasset<ScriptOM> om;
    // Kept as a typed reference beside the wrapped value that script gets, since the test has to
    // alter the stub's fields after the page has loaded.
    sciter::om::hasset<MeetingStub> meetingObject;
    value chats;
    value screen;
    value account;
};

// A message the chat service finds: a text, or one attached file.
struct Found {
    uint64_t chatWord0 = 0, chatWord1 = 0;
    uint64_t sender = 0;
    // Serves as both message id and time stamp: answer() writes it to two places of the packet,
    // and Downloads looks its message up by it. It must be unique, and the list in a test should
    // be in rising order because nothing sorts it.
    uint64_t key = 0;
    std::string text;
    at::Info file;  // no sid: a text message

    // Builds the JSON by joining strings without escaping, so names and addresses must hold no
    // quotes or backslashes. The size goes in as a bare number. An empty result marks a text
    // message, and answer() then leaves the entry out of the packet.
    std::string meta() const {
        if (file.sid.empty()) return {};
        return R"({"type":"attachment","atype":"file","status":"ready","name":")" + file.name + R"(","size":)" +
               std::to_string(file.size) + R"(,"sid":")" + file.sid + R"(","publishURI":")" + file.publishURI + R"("})";
    }
};

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char may have for
    // the bytes of non-ASCII UTF-8 text.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The service's search rule: a file search matches the extension filter ("a|b", or "!a|b" for any other), a link
// search messages with an address; the text, when given, must occur in the text or the file name, ignoring case.
bool matches(const Found& f, const std::string& text, const std::string& content, const std::string& filter) {
    if (content == "file") {
        if (f.file.sid.empty()) return false;
        const auto dot = f.file.name.rfind('.');
        // The extension is lower-cased, so "PHOTO.PNG" counts as png. A name without a dot yields
        // an empty extension, which is found in no ordinary filter list.
        const std::string ext = dot == std::string::npos ? "" : lower(f.file.name.substr(dot + 1));
        const bool negated = !filter.empty() && filter[0] == '!';
        // Bars are put around both the list and the extension so that only whole entries match:
        // "|tif|" is not found in "|tiff|", although "tif" alone would be.
        const std::string list = "|" + filter.substr(negated ? 1 : 0) + "|";
        const bool listed = list.find("|" + ext + "|") != std::string::npos;
        // Rejects when listed and negated agree. With "!jpg|png", photo.png is listed and negated,
        // so it is dropped; report.pdf is unlisted and negated, so it stays. With "jpg|png" the
        // two results swap. An empty filter lets every file through.
        if (!filter.empty() && listed == negated) return false;
    } else if (content == "url") {
        // Looks only in the message text, and the files in these tests carry an empty text, so
        // they do not turn up among the links.
        if (f.text.find("http") == std::string::npos) return false;
    } else {
        return false;
    }
    if (text.empty()) return true;
    // Text and file name are searched as one string with a space between them, so "PHOTO" finds
    // photo.png and "zzz" finds nothing.
    return lower(f.text + " " + f.file.name).find(lower(text)) != std::string::npos;
}

// An absent entry reads as an empty string, which matches() takes as no text or no filter given.
std::string entryText(const cw::Packet& p, uint32_t key) {
    const auto e = p.find(key);
    return e ? e->value : std::string();
}

// The fake storage service's files reached through the controller's team client, as the remote-file manager does.
class Downloads {
public:
    Downloads(Team::TeamClient* client, FakeStorageService& service) : client(client) {
        // A reference to the client's own settings: the assignments below take effect in the
        // client at once, so its downloads go to the fake service.
        CVN4D::StorageInfo& settings = client->storageInfo();
        settings.baseAddress = service.baseUrl();
        settings.containerId = service.containerSid();
        settings.authKind = CVN4D::StorageInfo::Bearer;
        settings.token = service.token();
        client->setAttachmentLoaderListener(&storage);
        // The storage client receives the relay as a raw pointer while this object keeps
        // ownership, which is why the destructor removes it from the storage before the members
        // are destroyed.
        relay = std::make_unique<FileStorage::MainThreadRelay>(&forwarder);
        storage.add(relay.get());
        RemoteFile::setDownloadStatus(&status);
        // mkdtemp replaces the six X characters in place and therefore needs a writable buffer. If
        // it fails, root stays empty and the destructor skips the removal.
        std::string dir = ::testing::TempDir() + "chats-pages-XXXXXX";
        if (::mkdtemp(dir.data())) root = dir;
        worker.start();
    }
    // The order counts. The records go first because they use the worker and their links point
    // back into this object. The worker is then stopped and waited for, so that it no longer
    // touches files when the directory is deleted. Registrations made in the constructor are
    // withdrawn before the objects behind them disappear.
    ~Downloads() {
        attachments.clear();
        worker.stop(true);
        worker.wait();
        RemoteFile::setDownloadStatus(nullptr);
        storage.remove(relay.get());
        client->setAttachmentLoaderListener(nullptr);
        if (!root.empty()) at::fs::remove_all(root);
    }
    // The record of one found file, as the manager makes it for the message that carries it.
    RemoteFile::Attachment& add(const Found& found) {
        RemoteFile::AttachmentLinks links;
        // Runs only when a transfer is wanted, so the message object is not created until then.
        // The chat id is ignored because the message keys are unique across the found messages.
        // Capturing this means no record's links may be used after Downloads is gone.
        links.downloaderFor = [this](const UCP::ChatID&, uint64_t messageId, uint32_t index) {
            return client->getDownloader(messageFor(messageId), int(index));
        };
        links.startTransfer = [this](UCC::UI::AttachmentDownloader* d, const std::string& path, uint32_t index,
                                     const std::string& sid) {
            return storage.downloadFile(d, Utils::EString(path), index, sid, false);
        };
        // Opening a file does nothing here, so a test starts no outside program.
        links.openFile = [](const std::string&) {};
        // Must be stored before the first download: messageFor() copies it into the message it
        // creates and keeps that message, so a later change for the same key would have no effect.
        meta[found.key] = found.meta();
        attachments.push_back(std::make_shared<RemoteFile::Attachment>(
            found.file, UCP::ChatID(found.chatWord0, found.chatWord1), found.key, 0, root, worker, links));
        // The forwarder gets a plain pointer, and the vector holds the owning reference. Sids
        // should be unique: with a repeated one the forwarder would keep the last record, while
        // getAttachment() would return the first.
        forwarder.attachments[found.file.sid] = attachments.back().get();
        // The reference stays valid when more files are added, because the vector moves only the
        // shared pointers and not the records they point to.
        return *attachments.back();
    }

    class Container final : public RemoteFile::IRemoteFileContainer {
    public:
        explicit Container(const Downloads& owner) : owner(owner) {}
        // Gives null for an unknown sid. A test must therefore have called add() for a file before
        // the page asks for it.
        std::shared_ptr<RemoteFile::Attachment> getAttachment(const std::string& sid) override {
            for (const auto& a : owner.attachments)
                if (a->getInfo().sid == sid) return a;
            return nullptr;
        }
        bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return false; }

    private:
        // Only a reference, so the container has to go before its Downloads; TearDown resets them
        // in that order.
        const Downloads& owner;
    };

private:
    // Creates the message on the first request and returns the same one afterwards. The map keeps
    // the reference, so callers get a borrowed pointer that lasts as long as this object.
    UCC::UI::AMessage* messageFor(uint64_t key) {
        auto& m = messages[key];
        if (!m) {
            UCC::UI::MessageInfo info;
            info.type = UCC::UI::MessageInfo::Text;
            m = RefObj::Ptr<UCC::UI::AMessage>(new UCC::UI::AMessage(info));
            m->ts = key;
            m->meta = meta[key];
        }
        return m.get();
    }

    Team::TeamClient* client;
    FileStorage::FileStorageClient storage;
    at::Forwarder forwarder;
    std::unique_ptr<FileStorage::MainThreadRelay> relay;
    at::StatusRecorder status;
    RemoteFile::FileSystemWorker worker{"VZMNGR-pages"};
    at::fs::path root;
    // Held by message key from add() until messageFor() needs it, as the message itself is built
    // later.
    std::map<uint64_t, std::string> meta;
    std::map<uint64_t, RefObj::Ptr<UCC::UI::AMessage>> messages;

public:
    std::vector<std::shared_ptr<RemoteFile::Attachment>> attachments;
};

// Builds the whole client side for each test: a signed-in controller against the fake chat
// service, downloads against the fake storage service, and the program-wide hooks that the chat
// objects read. What SetUp installs globally, TearDown removes again, so one test cannot leave
// pointers behind for the next.
class ChatsPagesTest : public WebKitFixture {
protected:
    ChatsPagesTest() : WebKitFixture(chatsWindowPages, chatsWindowPages_size) {}

    void SetUp() override {
        WebKitFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the code below would go on with a fixture that is half built.
        if (HasFatalFailure()) return;
        // The chat list's display settings live in the preferences, kept in memory here.
        prefs = std::make_unique<MemoryPreferences>();
        Controller::Environment env;
        env.values = OM::ChatUtils::teamChatEventValues();
        env.sendEvent = &raise;
        // The container is looked up each time it is asked for, through a function, because it
        // does not exist yet: it needs the client that this environment helps to create, and it is
        // set only after sign-in.
        Controllers::useRemoteFiles(env, [] { return RemoteFile::getContainer(); });
        chat = std::make_unique<SignedInChat>(*loop, std::move(env));
        FakeChatServer::Options options;
        options.uid = kMe;
        options.directory = {{"ann", kMe, "Ann Example"}, {"bob", kBob, "Bob Example"}};
        // The user's roster: Bob, so the service tells her his presence, and a colleague with no chat yet.
        options.rosterOf = [](uint64_t uid) {
            // Everyone except the signed-in user gets an empty roster.
            if (uid != kMe) return std::vector<std::string>{};
            cw::Body roster;
            roster.u64(76, 5).str(8, "Team").mark();
            roster.u64(4, kBob).str(8, "Bob").str(9, "Example").str(3, "Bob Example").mark();
            roster.u64(4, kCarol)
                .str(8, "Carol")
                .str(9, "Lane")
                .str(10, "carol@example.net")
                .str(3, "Carol Lane")
                .mark();
            return std::vector<std::string>{roster.bytes()};
        };
        // As the service signs in: the first answer, which names the user, then the last one.
        options.loginTwoSteps = true;
        server = &chat->startServer(options);
        // Set before connect(), so requests sent during sign-in already find it. The handler
        // shares found and searches with the test body, and both sides take m_lock for them.
        server->setHandler([this](const cw::Packet& request) { return answer(request); });
        controller = chat->controller();
        chat->connect();
        // When this fails, the test body is skipped but TearDown still runs, with downloads and
        // container still null. Resetting null pointers there does no harm.
        ASSERT_TRUE(runUntil([&] { return chat->signedIn(); }, 20));
        downloads = std::make_unique<Downloads>(controller->teamClient(), storage);
        container = std::make_unique<Downloads::Container>(*downloads);
        RemoteFile::setContainer(container.get());
        // A static hook of ScriptOM that would outlive this test, so TearDown clears it.
        ScriptOM::attachmentResult = [](std::shared_ptr<RemoteFile::Attachment> a) {
            return value::wrap_asset(new OM::FetchAttachmentResult(std::move(a)));
        };
    }

    void TearDown() override {
        // The pages' chat objects hold their chats, whose timers live on the chat client's thread: they go first.
        kit.reset();
        // Null when the base SetUp failed and this one returned early; then nothing below was
        // installed.
        if (chat) {
            ScriptOM::attachmentResult = nullptr;
            // The global pointer is cleared before the container it names is destroyed, and the
            // container before the Downloads it refers to.
            RemoteFile::setContainer(nullptr);
            container.reset();
            downloads.reset();
            // The helper's reference is the last: the controller goes before the chat thread's instance.
            controller.reset();
            chat->stop();
        }
        prefs.reset();
        // Points into chat, so it is cleared before chat is destroyed.
        server = nullptr;
        chat.reset();
        // Checked once the downloads are gone, so that a wrong request made late still counts. The
        // streamed part is evaluated only on failure, which is why front() is never called on an
        // empty list.
        EXPECT_TRUE(storage.violations().empty()) << storage.violations().front();
        WebKitFixture::TearDown();
    }

    // A named event in every page, as the UI host raises it.
    static void raise(const std::string& name, const value& payload) { raiseInPages(name, payload); }

    // Puts a chat into the controller's list as though the service had reported it, with the
    // signed-in user and one peer as members. The tests use type 2 for rooms and type 1 for
    // private chats. It returns null when the list yields no TeamChat. Callers follow it with
    // buildLists(), and on an open page also with a "chats-change" event.
    Team::TeamChat* listChat(uint64_t w0, uint64_t w1, uint32_t type, const std::string& title, uint64_t peer = kBob) {
        auto* list = controller->chatsList();
        // The controller's chat client keeps its chats under the owner 0.
        RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(w0, w1), 0}, type));
        for (uint64_t uid : {kMe, peer}) record->info.members[uid] = UCC::MRSInfo{};
        record->info.profile.title = title;
        return dynamic_cast<Team::TeamChat*>(list->syncChatInfo(record.get()));
    }

    // The chat service's answer to a search: the matching found messages of that chat, oldest first, then the
    // completion with their number.
    std::vector<cw::Packet> answer(const cw::Packet& request) {
        if (request.command == kResolveCommand) return resolved(request);
        // The check for an empty fixed part comes before its first byte is read. A request that is
        // not a search of this type gets an empty list, that is no reply at all, which differs
        // from a search that finds nothing.
        if (request.command != kSearchCommand || request.fixed.empty() || uint8_t(request.fixed[0]) != kSearchType)
            return {};
        const auto chat = request.find(22);
        // A chat id is two words of 8 bytes each, so anything shorter than 16 bytes cannot be read
        // and is left unanswered.
        if (!chat || chat->value.size() < 16) return {};
        const uint64_t w0 = cw::getU64(chat->value, 0), w1 = cw::getU64(chat->value, 8);
        const std::string text = entryText(request, 15), content = entryText(request, 16),
                          filter = entryText(request, 59);
        std::vector<cw::Packet> out;
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded even when nothing matches, as content, filter and text joined by colons: the
        // link tab without a text gives "url::". The tests compare the complete list, so one
        // search too many fails them as well.
        searches.push_back(content + ":" + filter + ":" + text);
        // Keeps the order of found, so the result is oldest first only if the test filled the list
        // that way.
        for (const Found& f : found) {
            if (f.chatWord0 != w0 || f.chatWord1 != w1 || !matches(f, text, content, filter)) continue;
            // The request id ties the message to its search, and the flags mark it as an old
            // message sent in reply. The unread test builds the same kind of packet without
            // either, and so sends live messages.
            cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History), request.requestId);
            cw::setU64(m, 16, w0);
            cw::setU64(m, 24, w1);
            cw::setU64(m, 48, f.sender);
            cw::setU64(m, 56, f.key);
            cw::setU64(m, 64, f.key);
            cw::Body body;
            body.str(15, f.text);
            // Left out for text messages, so that the client does not take them for attachments.
            if (!f.meta().empty()) body.str(16, f.meta());
            m.body = body.bytes();
            out.push_back(m);
        }
        cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        // The count is taken before the completion is added, so it covers the messages alone: the
        // files tab of the found-files test gets 2, for the PDF and the text file.
        ok.body = cw::Body().u32(1, uint32_t(out.size())).u64(11, out.empty() ? 0 : found.front().key).bytes();
        out.push_back(ok);
        return out;
    }

    // Each private chat asked for, with kMe and kBob as its members.
    static std::vector<cw::Packet> resolved(const cw::Packet& request) {
        cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        std::string members;
        // The zeros are written as uint64_t because a braced list in a range-for needs a single
        // element type; a plain 0 beside kMe would not compile.
        for (uint64_t word :
             {kMe, uint64_t(0), uint64_t(0), kBob, uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(0)})
            cw::putU64(members, word);
        cw::Body records;
        // One request may ask about several chats, and each readable id gets its own record.
        // Entries with short ids are skipped, and the reply goes out even if no record was made.
        for (const auto& e : request.entries())
            if (e.key == 22 && e.value.size() >= 16)
                records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
        ok.body = records.bytes();
        return {ok};
    }

    static std::string notes(const PagesProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    // Declared before everything that downloads from it and therefore destroyed after it, and
    // still there when TearDown looks at the violations.
    FakeStorageService storage;
    std::unique_ptr<MemoryPreferences> prefs;
    std::unique_ptr<SignedInChat> chat;
    // Owned by chat.
    FakeChatServer* server = nullptr;
    std::shared_ptr<Controller> controller;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<Downloads::Container> container;
    // Guards found and searches, which the service's handler and the test body both use.
    std::mutex m_lock;
    std::vector<Found> found;  // set before the page searches
    std::vector<std::string> searches;
};

TEST_F(ChatsPagesTest, TheGalleryOfAChatWithoutMediaSearchesClearsAndCloses) {
    Team::TeamChat* room = listChat(kRoomWord0, kRoomWord1, 2, "Room");
    ASSERT_TRUE(room);
    // Sorts the newly added chat into the lists that the page reads when it opens.
    controller->chatsList()->buildLists();

    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    // Has to come before the window is made, because the page's script looks for ScriptOM as soon
    // as it loads.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-gallery.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    PagesProbe& probe = *root->probe;

    const Rgb accent{39, 115, 167}, white{255, 255, 255};
    expectColours(hwnd, probe, "empty", {{"current-tab", accent}, {"panel", white}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    // rfind with position 0 can match only at the start, so it returns 0 exactly for notes
    // beginning with "fail:". A note that merely contains the word passes.
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // Looking for failures is not enough: a step that the page skipped leaves no note at all. Each
    // expected line is therefore asked for by name.
    for (const char* name :
         {"a chat without pictures or videos has no media yet",
          "a text matching nothing finds no results, once the typing pauses",
          "the close control with text only clears the field", "Escape closes the gallery with its chat"}) {
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << notes(probe);
    }
    {
        // The media tab asks with its extensions; the cleared field searches its empty text again.
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string media =
            "jpg|jpeg|png|bmp|tif|tiff|gif|svg|webp|webm|avi|mpeg|mov|mpg|mkv|mp4|wmv|flv|swf|mp3|wav";
        // Three searches in order: opening the tab, the typed "zzz", and the cleared field. A
        // search for each keystroke would add "z" and "zz" to the list and fail here.
        EXPECT_EQ(searches,
                  (std::vector<std::string>{"file:" + media + ":", "file:" + media + ":zzz", "file:" + media + ":"}));
    }
    // The window closes first, since its script still uses the root's objects. Then the global
    // asset is released, and last the test's own reference, which leaves the chats free for
    // TearDown.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
}

TEST_F(ChatsPagesTest, TheChatsViewListsGroupsSearchesAndFollowsTheService) {
    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    PagesProbe& probe = *root->probe;
    auto* list = controller->chatsList();
    std::map<std::string, Team::TeamChat*> listed;
    // Removes a chat by its name in the map. For a name never listed, the lookup inserts a null
    // entry and the result is false. The entry is erased at the end so that no later action uses
    // the removed chat.
    const auto drop = [&](const std::string& name) {
        Team::TeamChat* chat = listed[name];
        if (!chat) return false;
        static_cast<UCC::UI::AChat*>(chat)->drop();
        list->dropChat(chat);
        listed.erase(name);
        return true;
    };
    // Lists the chats while the page is already open, so that it can first show its empty state.
    // The counter runs from 1 to 3, which with kRoomWord1 = 5 gives the rooms the second words 6,
    // 7 and 8.
    probe.actions["chats"] = [&] {
        int n = 0;
        for (const char* name : {"Room", "Dev", "Ops"}) {
            Team::TeamChat* room = listChat(kRoomWord0, kRoomWord1 + uint64_t(++n), 2, name);
            if (!room) return false;
            // All three rooms become favourites, which gives the collapsed group its "(3)"; Bob's
            // private chat stays outside the group.
            room->setFavorites(true, false);
            listed[name] = room;
        }
        listed["Bob Example"] = listChat(kMe, kBob, 1, "");
        list->buildLists();
        // The page learns of the rebuilt lists through this event, so it must follow buildLists().
        controller->notify("chats-change");
        return listed["Bob Example"] != nullptr;
    };
    // Bob's presence as the service pushes it: available at one location.
    probe.actions["bob-online"] = [&] {
        // Used only for its priority and code, so the packet carries the same numbers that the
        // client gives to Available.
        const UCC::ContactStatus available(UCC::Available, "");
        cw::Packet status = cw::make(6, 28);
        cw::setU64(status, 16, kBob);
        cw::setU32(status, 32, available.priority);
        cw::setU32(status, 36, available.code);
        server->send(status);
        return true;
    };
    probe.actions["drop-ops"] = [&] { return drop("Ops"); };
    probe.actions["drop-bob"] = [&] { return drop("Bob Example"); };
    // Both fields are set before the event is raised, because handlers read the properties when it
    // arrives. It needs the "chats" action to have run, and returns false otherwise.
    probe.actions["meeting"] = [&] {
        Team::TeamChat* room = listed["Room"];
        if (!room) return false;
        root->meetingObject->attendeeChat = value::wrap_asset(new OM::Chat(room));
        root->meetingObject->inMeeting = true;
        raise("meeting-changed", value());
        return true;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-chats.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb blue{39, 115, 167}, base98{247, 248, 248};
    expectColours(hwnd, probe, "empty", {{"welcome", blue}, {"panel", base98}});
    expectColours(hwnd, probe, "collapsed", {{"favourites-header", base98}});
    // White at the second spot shows that nothing is drawn there, so the header carries the peer's
    // status and not one's own beside it.
    expectColours(hwnd, probe, "peer-active",
                  {{"peer-status", Rgb{112, 201, 40}}, {"no-second-status", Rgb{255, 255, 255}}});
    // With an emoji chosen, the open chat's header still at the top of the window.
    expectColours(hwnd, probe, "emoji-chosen", {{"header", Rgb{255, 255, 255}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name : {"with no chats the panel shows the empty state and the right side the welcome",
                             "the status menu ends with Disconnect; a user's disconnected status reads Disconnected",
                             "favourites head the list, then the other chats, with their headers in capitals",
                             "a collapsed favourites group of three shows only its header with (3)",
                             "a search that finds nothing shows No results found and keeps the categories",
                             "a private chat's header shows the other member's status alone: Active while he is online",
                             "removing another chat keeps the open one; removing the open chat opens the first",
                             "an emoji chosen in the open chat's editor goes into its text, the screen where it stood",
                             "during a meeting the active-call group heads the panel and opens no menu"}) {
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << notes(probe);
    }
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
}

// The remote-file manager's reports, raised as its container's signals, which the controller follows; registered
// while it lives.
class ContainerStatus final : public RemoteFile::IDownloadStatus {
public:
    // Takes the place of the recorder that Downloads registered when it was built. The destructor
    // leaves no receiver registered rather than putting the recorder back.
    explicit ContainerStatus(RemoteFile::IRemoteFileContainer& container) : container(container) {
        RemoteFile::setDownloadStatus(this);
    }
    ~ContainerStatus() { RemoteFile::setDownloadStatus(nullptr); }
    // The success flag is dropped: a finished and a failed download both raise the same change
    // signal, and the listener has to look at the attachment's state.
    void onDownloadComplete(const std::string& id, bool) override { container.signals.attachmentChanged(id); }
    void onDownloadProgress(const std::string& id, double progress) override {
        container.signals.attachmentProgress(id, progress);
    }

private:
    RemoteFile::IRemoteFileContainer& container;
};

TEST_F(ChatsPagesTest, TheGalleryListsFoundFilesAndLinksWithTheirMenus) {
    Team::TeamChat* room = listChat(kRoomWord0, kRoomWord1, 2, "Room");
    ASSERT_TRUE(room);
    controller->chatsList()->buildLists();
    // The own-link checks rest on this: the message sent by kMe can read "You" only if the client
    // knows that id as its user.
    ASSERT_EQ(controller->myID(), kMe) << "the client learns its own user at sign-in";

    // The picture and the text file come whole; 1234 of the PDF's 3000 bytes arrive, and the rest waits.
    const auto png = makePicture("png", 64, 48);
    storage.putFile(std::string(png.begin(), png.end()), "photo-sid");
    storage.putFile(at::bytesOf(100, 't'), "notes-sid");
    storage.putFile(at::bytesOf(3000, 'p'), "report-sid");
    // The limit applies to each download, so the 100-byte text file is finished before it is
    // reached. The PDF stops at 1234 of 3000 bytes, 41.13 percent, which gives the page a steady
    // value to check for two decimals.
    storage.setDataAnswer(FakeStorageService::DataAnswer::HoldAfter, 1234);
    const auto file = [&](uint64_t key, const char* sid, const char* name, uint64_t size) {
        Found f{kRoomWord0, kRoomWord1, kBob, key, "", at::item(sid, name, size, at::kReady)};
        // Taken from the storage service itself, so that the address in the message and the one
        // counted at the end of the test are the same.
        f.file.publishURI = storage.publishUrl(sid);
        return f;
    };
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The keys rise from entry to entry, as answer() needs. Four messages come from others or
        // hold files, and only the last is the user's own, a link, for the menu with Delete.
        found = {file(0x6000000100000001ull, "photo-sid", "photo.png", png.size()),
                 file(0x6000000200000001ull, "report-sid", "report.pdf", 3000),
                 file(0x6000000300000001ull, "notes-sid", "notes.txt", 100),
                 {kRoomWord0, kRoomWord1, kBob, 0x6000000400000001ull, "Notes at https://example.com/bob", {}},
                 {kRoomWord0, kRoomWord1, kMe, 0x6000000500000001ull, "Mine at https://example.com/ann", {}}};
        // Records are made for the files only and before the window opens, since the page's
        // request for an unknown sid would get null.
        for (const Found& f : found)
            if (!f.file.sid.empty()) downloads->add(f);
    }
    ContainerStatus status(*container);
    // The result is held in a local variable to the end of the test. As it is declared after
    // status, it is also destroyed before it.
    const auto followed = controller->followRemoteFiles(*container);
    // The chat objects reach the controller as the program's do.
    Controllers::setTeamChatController(controller);
    // A destructor does the clearing because a failed ASSERT returns from the test at once.
    // Declared ahead of root and window, it runs after both are gone, so the chat objects have
    // their controller to the last.
    struct Unregister {
        ~Unregister() { Controllers::setTeamChatController(nullptr); }
    } unregister;

    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    PagesProbe& probe = *root->probe;
    // A negative progress means that no download is running. A missing record counts as not
    // cancelled, so the page cannot pass this step by mistake.
    probe.actions["cancelled"] = [&] {
        auto report = container->getAttachment("report-sid");
        return report && report->getDownloadProgress() < 0;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-gallery-found.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb red{215, 30, 30}, accent{39, 115, 167}, base98{247, 248, 248}, white{255, 255, 255},
        base92{231, 234, 235};
    // The test picture is red on the left and blue on the right, so the two spots show that the
    // real picture was drawn, and the right way round.
    expectColours(hwnd, probe, "media", {{"picture-left", {255, 0, 0}}, {"picture-right", {0, 0, 255}}});
    expectColours(hwnd, probe, "files", {{"pdf-icon", red}, {"text-icon", accent}, {"file-row", base98}});
    expectColours(hwnd, probe, "own-link-menu", {{"menu", white}, {"separator", base92}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name : {"the media tab shows the picture and none of the other files",
                             "the files tab lists every other file, the PDF among them, and no media",
                             "another's file offers viewing, saving and its link, and no delete",
                             "a download in progress shows its share with two decimals and offers Cancel download",
                             "Cancel download ends the download and the size shows again",
                             "another's link offers only View in Chat and Copy",
                             "one's own link reads You and its menu also offers Delete"}) {
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << notes(probe);
    }
    {
        // Each tab asked the service with its own filter; the PDF's bytes were asked for once.
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string media =
            "jpg|jpeg|png|bmp|tif|tiff|gif|svg|webp|webm|avi|mpeg|mov|mpg|mkv|mp4|wmv|flv|swf|mp3|wav";
        // One search for each of the three tabs. The files tab sends the media list with "!" in
        // front, so between them the first two tabs cover each file exactly once.
        EXPECT_EQ(searches, (std::vector<std::string>{"file:" + media + ":", "file:!" + media + ":", "url::"}));
    }
    const std::string pdfLink = storage.publishUrl("report-sid");
    size_t pdfRequests = 0;
    // The log holds request targets without the host, so the link is cut from "/p/" onwards before
    // comparing. Each match adds 1. A total of 1 shows that neither the menus nor Cancel download
    // made the client ask again.
    for (const auto& r : storage.requests()) pdfRequests += r.target == pdfLink.substr(pdfLink.find("/p/"));
    EXPECT_EQ(pdfRequests, 1u);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
}

TEST_F(ChatsPagesTest, TheChatListRowsFollowTextChatsContactsTheConnectionAndUnreadCounts) {
    // A telephone user: kind 1 in the top byte, the number below.
    constexpr uint64_t kPhonePeer = (uint64_t(1) << 56) | 15551234567ull;
    // Someone outside the roster, and the fewest messages that show as "999+".
    constexpr uint64_t kStranger = 4004;
    constexpr int kStrangersMessages = 1000;
    auto* list = controller->chatsList();
    // The room is the chat left open last, so the page opens it and the stranger's messages stay unread.
    Team::TeamChat* room = listChat(kRoomWord0, kRoomWord1, 2, "Room");
    ASSERT_TRUE(room);
    list->buildLists();
    // Must be set before the page is mounted, because it decides which chat opens. If the
    // stranger's chat opened instead, its messages would count as read and the badge would be
    // gone.
    Application::prefs().presence.settings.last_chat = Team::ChatUtils::CID_2_STR(room->info()->id().cid);
    // The stranger writes before the page is shown: live messages of a chat the client does not know yet. Each costs an
    // open page several events, a backlog a loaded machine takes minutes over; the page reads the list as it is at
    // mount.
    const auto seconds = uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    for (int i = 1; i <= kStrangersMessages; ++i) {
        cw::Packet m = cw::make(18, 80);
        // Seconds in the upper half and the counter in the lower, so the 1000 stamps are distinct
        // and rising although they share the same second.
        const uint64_t stamp = (seconds << 32) | uint64_t(i);
        cw::setU64(m, 16, kMe);
        cw::setU64(m, 24, kStranger);
        // The sender is the stranger and not the user, so that the messages count as unread.
        cw::setU64(m, 48, kStranger);
        cw::setU64(m, 56, stamp);
        cw::setU64(m, 64, stamp);
        m.body = cw::Body().str(15, "message " + std::to_string(i)).bytes();
        server->send(m);
    }
    // The chat does not exist until the client has handled the first message, hence the null
    // check. Waiting for exactly 1000 before the window is made means the page finds the final
    // count, just above 999, when it reads the list.
    ASSERT_TRUE(runUntil(
        [&] {
            auto* theirs = list->findByChatID(UCP::ChatID(kMe, kStranger));
            return theirs && theirs->messages().calcUnreadMessages() == uint32_t(kStrangersMessages);
        },
        kColourWaitSeconds))
        << "every message of the stranger's at the client";
    sciter::om::hasset<PagesRoot> root(new PagesRoot(controller));
    PagesProbe& probe = *root->probe;
    probe.actions["sms"] = [&] {
        // Text messages come on with the phone, as the program's wiring passes it on.
        controller->onSMSEnabled(true);
        // The telephone number serves both as the second word of the chat's id and as the other
        // member, in place of the default Bob.
        if (!listChat(kMe, kPhonePeer, 1, "", kPhonePeer)) return false;
        list->buildLists();
        controller->notify("chats-change");
        return true;
    };
    // Creates nothing itself: the chat has to come from the page's click on the contact. Until
    // then the lookup gives null and the page asks again.
    probe.actions["carol-chat-started"] = [&] {
        auto* carol = list->findByChatID(UCP::ChatID(kMe, kCarol));
        return carol && carol->info() && carol->info()->info.type == 1;
    };
    // The hold is set before the connection is cut. The other way round, the client could be
    // connected again before the hold applied, and the page would never show Connecting... long
    // enough to be checked.
    probe.actions["hold-and-drop"] = [&] {
        server->setHoldUpgrades(true);
        server->drop();
        return true;
    };
    // The client asked again and waits for the service's answer.
    probe.actions["held"] = [&] { return server->upgrades().size() == 2 && !controller->isConnected(); };
    // Lets the waiting request through, after which the page polls "connected" until the client
    // has signed in again.
    probe.actions["release"] = [&] {
        server->setHoldUpgrades(false);
        return true;
    };
    probe.actions["connected"] = [&] { return controller->isConnected(); };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-chats-rows.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb accent{39, 115, 167}, white{255, 255, 255}, grey{153, 161, 176};
    expectColours(hwnd, probe, "unread", {{"unread-badge", accent}});
    expectColours(hwnd, probe, "sms", {{"sms-badge", accent}, {"header", white}});
    // This colour can be checked in peace because the service holds its answer, so the state lasts
    // until the page calls "release".
    expectColours(hwnd, probe, "connecting", {{"status-dot", grey}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    for (const char* name : {"a chat with more than 999 unread messages shows 999+",
                             "a text-message chat's row bears the SMS avatar and its header has no video call",
                             "a text-message chat's menus: Call only in the list, then the number's items",
                             "a contact found by the search starts its chat when clicked",
                             "a dropped connection shows Connecting... while the client connects again",
                             "once the service answers the status leaves Connecting..."}) {
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << notes(probe);
    }
    // One connection from SetUp and one after the drop. A client that tried several times while
    // the answer was held back would show a higher number.
    EXPECT_EQ(server->connections(), 2) << "one reconnection after the drop";
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
}

}  // namespace chats_pages_test
