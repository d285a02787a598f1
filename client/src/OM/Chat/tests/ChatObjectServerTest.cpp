/*
 * Drives the OM::Chat object by method name through Kit::callMethod and checks what reaches a fake
 * chat service and a storage service. SetUp gives the chat service a handler that resolves chats,
 * opens them and stamps messages, and installs a TeamChatController whose events land in a vector.
 * Packets, stamps and transfers follow a call with a delay, so the tests pump the loop until the
 * effect shows and then read the recorded packets. The opening of a chat can be held back, which
 * lets a test finish an upload first.
 */
#include "OM/Chat/Chat.h"

#include "AttachmentTesting.h"
#include "OM/Chat/ChatEventValues.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"

#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace chat_object_server_test {

using namespace attachment_testing;
using cvn::uikit::Kit;
using sciter::value;
using teamchat_testing::kMe;
using teamchat_testing::kPeer;
namespace cw = cvn::testing::chatwire;

constexpr uint32_t kMessageCommand = 18;
constexpr uint32_t kNotifyCommand = 19;
constexpr uint32_t kReadStatusCommand = 25;

// The upper half of ts carries this marker until the service's stamp replaces it, so false here
// means that the answer has arrived.
bool pending(const UCC::UI::AMessage* m) { return uint32_t(m->ts >> 32) == UCC::UI::AMessage::kPendingHigh; }

std::string entryText(const cw::Packet& p, uint32_t key) {
    auto e = p.find(key);
    return e ? e->value : "<none>";
}

// The application's attachments, as the remote-file manager would list them: the fixture's.
class ListedAttachments final : public RemoteFile::IRemoteFileContainer {
public:
    // Keeps a reference to the fixture's vector: attachments made later are found too, and the
    // vector has to outlive this object.
    explicit ListedAttachments(const std::vector<std::shared_ptr<Attachment>>& list) : list(list) {}
    std::shared_ptr<Attachment> getAttachment(const std::string& sid) override {
        for (const auto& a : list)
            if (a->getInfo().sid == sid) return a;
        return nullptr;
    }
    bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return false; }

private:
    const std::vector<std::shared_ptr<Attachment>>& list;
};

// The team client signed in at the fake chat service, whose messages are answered with rising stamps, the
// storage service behind the attachments, and the team-chat controller whose events the chat object sends.
class ChatObjectServerTest : public AttachmentFixture {
protected:
    void SetUp() override {
        AttachmentFixture::SetUp();
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command == 26) return resolved(request);
            // The handler and the test body both touch holdOpen and heldOpen, so both take
            // openLock. A held load gets no packets at all and stays open until the test sends the
            // openAnswer packets itself.
            if (request.command == 12) {
                std::lock_guard<std::mutex> guard(openLock);
                if (!holdOpen) return openAnswer(request);
                heldOpen = request;
                return {};
            }
            if (request.command != kMessageCommand) return {};
            // An edit or a delete keeps its message's stamp.
            const uint64_t target = request.u64At(56);
            cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
            // A new message has 0 at offset 56 and gets the next stamp, at(100, 1) for the first
            // one. A target stamp is sent back unchanged, so an edited message can still be named
            // by the stamp it had.
            ok.body = cw::Body().u64(11, target ? target : teamchat_testing::at(100, ++stamped)).bytes();
            return {ok};
        });
        Controllers::TeamChatController::Environment env;
        env.values = OM::ChatUtils::teamChatEventValues();
        env.sendEvent = [this](const std::string& name, const value& payload) { events.emplace_back(name, payload); };
        controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
        Controllers::setTeamChatController(controller);
        // The container is a fixture member reached through a global pointer, so TearDown clears
        // that pointer before the fixture goes.
        RemoteFile::setContainer(&container);
    }
    void TearDown() override {
        RemoteFile::setContainer(nullptr);
        controller.reset();
        AttachmentFixture::TearDown();
    }
    // The private chat's state and the end of its load.
    static std::vector<cw::Packet> openAnswer(const cw::Packet& request) {
        // Both packets carry the request's id. The first has the chat's state, and the second,
        // flagged Last, ends the load.
        cw::Packet launch = cw::make(12, 48, uint32_t(cw::Response), request.requestId);
        cw::setU64(launch, 32, kMe);
        cw::setU64(launch, 40, kPeer);
        cw::setU32(launch, 48, 31);
        return {launch, cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId)};
    }
    // Every chat asked for, with kMe and kPeer as its members.
    static std::vector<cw::Packet> resolved(const cw::Packet& request) {
        cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        std::string members;
        // Three words for each member: the uid and two zeros.
        for (uint64_t word : {kMe, uint64_t(0), uint64_t(0), kPeer, uint64_t(0), uint64_t(0)})
            cw::putU64(members, word);
        cw::Body records;
        // A chat id is two 64-bit words, bytes 0 to 7 and 8 to 15, so an entry shorter than 16
        // bytes is passed over. mark() closes the record of one chat.
        for (const auto& e : request.entries())
            if (e.key == 22 && e.value.size() >= 16)
                records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
        ok.body = records.bytes();
        return {ok};
    }
    // Keeps the order of arrival, so index 1 is the second packet of this command whatever else
    // came between.
    std::vector<cw::Packet> requests(uint32_t command) const {
        std::vector<cw::Packet> out;
        for (const auto& p : server->received())
            if (p.command == command) out.push_back(p);
        return out;
    }
    static value call(som_asset_t* o, const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(o, method, args);
    }
    // Names a message by its stamp as text and nothing more. With a text added, the same map asks
    // sendMessage for an edit.
    static value named(uint64_t ts) {
        value m = value::make_map();
        m.set_item("timestamp", value(Team::ChatUtils::ID2STR(ts)));
        return m;
    }
    static std::vector<std::string> texts(const value& list) {
        std::vector<std::string> out;
        for (size_t i = 0; i < list.length(); ++i) {
            std::string t;
            sciter::getter(list.get_item(i), &t);
            out.push_back(t);
        }
        return out;
    }

    uint32_t stamped = 0;
    // While set, a chat load waits in heldOpen for the test to answer it.
    std::mutex openLock;
    bool holdOpen = false;
    std::optional<cw::Packet> heldOpen;
    std::shared_ptr<Controllers::TeamChatController> controller;
    std::vector<std::pair<std::string, value>> events;
    // Built from the base class's vector, which exists before this member and is destroyed after
    // it.
    ListedAttachments container{attachments};
};

TEST_F(ChatObjectServerTest, AMessageIsSentEditedReactedToAndDeletedOnTheWire) {
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    sciter::om::hasset<OM::Chat> chatObject(new OM::Chat(chat));
    som_asset_t* o = chatObject.ptr();

    value message = value::make_map();
    message.set_item("status", value("new"));
    message.set_item("text", value("hello over the wire"));
    const value sent = call(o, "sendMessage", {message});
    ASSERT_TRUE(sent.is_map());
    EXPECT_EQ(sent.get_item("text"), value("hello over the wire"));
    // The new message is the last of the history right away, still pending. The test keeps the
    // pointer and sees ts change in place when the answer comes.
    UCC::UI::AMessage* m = chat->messages().history().last;
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !pending(m) && !requests(kMessageCommand).empty(); }));
    EXPECT_EQ(entryText(requests(kMessageCommand)[0], 15), "hello over the wire");
    EXPECT_EQ(m->ts, teamchat_testing::at(100, 1));

    // An edit goes out against the stamp the service gave.
    value edit = named(m->ts);
    edit.set_item("text", value("changed over the wire"));
    // The time stamp in the map makes this an edit, which returns nothing, while a new message
    // returned its own map.
    EXPECT_TRUE(call(o, "sendMessage", {edit}).is_undefined());
    ASSERT_TRUE(pumpUntil([&] { return requests(kMessageCommand).size() >= 2; }));
    EXPECT_EQ(requests(kMessageCommand)[1].u64At(56), m->ts);
    EXPECT_EQ(entryText(requests(kMessageCommand)[1], 15), "changed over the wire");

    // The reaction is a notification naming the message and the code point.
    events.clear();
    EXPECT_TRUE(call(o, "reactToMessage", {named(m->ts), value("1f44d")}).is_undefined());
    ASSERT_TRUE(pumpUntil([&] { return !requests(kNotifyCommand).empty(); }));
    const std::string notice = entryText(requests(kNotifyCommand).back(), 15);
    EXPECT_NE(notice.find("\"msg_emoji\""), std::string::npos) << notice;
    // The reaction is passed in as hexadecimal text and travels as a decimal number: 0x1f44d is
    // 128077.
    EXPECT_NE(notice.find("128077"), std::string::npos) << notice;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, "chat-message-change");

    // Another member's read status, as the service passes it on: the member now reads as a reader.
    cw::Packet read = cw::make(kReadStatusCommand, 64);
    cw::setU64(read, 16, kMe);
    cw::setU64(read, 24, kPeer);
    cw::setU64(read, 40, kPeer);
    cw::setU64(read, 56, m->ts);
    cw::setU64(read, 64, m->ts + 5);
    server->send(read);
    ASSERT_TRUE(pumpUntil([&] { return !texts(call(o, "messageReadMembers", {named(m->ts)})).empty(); }));
    EXPECT_EQ(texts(call(o, "messageReadMembers", {named(m->ts)})), std::vector<std::string>{"2002"});
    EXPECT_EQ(texts(call(o, "lastMessageReaders", {named(m->ts)})), std::vector<std::string>{"2002"});

    // The delete goes out against the stamp and carries no text.
    EXPECT_EQ(call(o, "deleteMessage", {named(m->ts)}), value(true));
    ASSERT_TRUE(pumpUntil([&] { return requests(kMessageCommand).size() >= 3; }));
    EXPECT_EQ(requests(kMessageCommand)[2].u64At(56), m->ts);
    // Entry 15 is where the text travels. Its absence tells this packet from the edit, which has
    // the same target stamp.
    EXPECT_FALSE(requests(kMessageCommand)[2].find(15));
    EXPECT_EQ(call(o, "deleteMessage", {named(m->ts + 1)}), value(false));
}

TEST_F(ChatObjectServerTest, AnAttachmentIsOpenedAndSavedFromTheStorageService) {
    const std::string bytes = bytesOf(30000, 'c');
    service.putFile(bytes, "doc-sid");
    const fs::path copy = root / "saved.pdf";
    Attachment& a = make(item("doc-sid", "doc.pdf", bytes.size(), kReady));
    sciter::om::hasset<OM::Chat> chatObject(new OM::Chat(privateChat()));
    som_asset_t* o = chatObject.ptr();

    // The three calls are made before the test waits for anything. The launch and the first save
    // share one download, as the count of 1 below shows, and both are carried out when it
    // completes.
    EXPECT_TRUE(call(o, "launchAttachment", {value("doc-sid")}).is_undefined());
    EXPECT_TRUE(call(o, "saveAttachment", {value("doc-sid"), value(copy.string())}).is_undefined());
    EXPECT_TRUE(call(o, "saveAttachment", {value("doc-sid"), value((root / "second.pdf").string())}).is_undefined());
    ASSERT_TRUE(settlesAs(a, Attachment::Ready));
    // The local copy lies in a folder named by the sid, so attachments with the same file name
    // stay apart.
    EXPECT_EQ(opened, std::vector<std::string>{(folder / "doc-sid" / "doc.pdf").string()});
    EXPECT_TRUE(readFile(copy) == bytes);
    EXPECT_FALSE(fs::exists(root / "second.pdf")) << "a second save during the download is ignored";
    EXPECT_EQ(downloadsOf("doc-sid"), 1u);

    // "Save to Downloads" gives the folder: the second save does not replace the first, and a peer's path is only
    // a name there.
    const fs::path downloads = root / "Downloads";
    fs::create_directories(downloads);
    // The file is on disk by now, so a save finishes without pumping the loop. The trailing slash
    // marks the target as a folder: the first pass writes doc.pdf and the second doc (1).pdf.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(call(o, "saveAttachment", {value("doc-sid"), value(downloads.string() + "/")}).is_undefined());
    EXPECT_TRUE(readFile(downloads / "doc.pdf") == bytes);
    EXPECT_TRUE(readFile(downloads / "doc (1).pdf") == bytes);
    const std::string peers = bytesOf(700, 'p');
    service.putFile(peers, "peer-sid");
    Attachment& b = make(item("peer-sid", "../x", peers.size(), kReady));
    EXPECT_TRUE(call(o, "saveAttachment", {value("peer-sid"), value(downloads.string() + "/")}).is_undefined());
    ASSERT_TRUE(settlesAs(b, Attachment::Ready));
    // Joined as it stands, the name ../x would lead from root/Downloads to root/x. The save keeps
    // just its last part.
    EXPECT_TRUE(readFile(downloads / "x") == peers);
    EXPECT_FALSE(fs::exists(root / "x"));

    // Cancelling a file already on disk leaves it and still refreshes its message.
    events.clear();
    EXPECT_TRUE(call(o, "cancelAttachment", {value("doc-sid")}).is_undefined());
    EXPECT_EQ(a.getState(), Attachment::Ready);
    EXPECT_TRUE(fs::exists(a.path()));
}

TEST_F(ChatObjectServerTest, AMessageOfOneAttachmentAndNoTextGoesUpThenOnTheWireOnce) {
    const std::string bytes = bytesOf(5000, 'u');
    const fs::path file = root / "notes.txt";
    writeFile(file, bytes);
    {
        // Set before privateChat() is called, so that the first load of the chat is already
        // caught.
        std::lock_guard<std::mutex> guard(openLock);
        holdOpen = true;
    }
    sciter::om::hasset<OM::Chat> chatObject(new OM::Chat(privateChat()));
    som_asset_t* o = chatObject.ptr();

    value attachment = value::make_map();
    attachment.set_item("path", value(file.string()));
    value attachments = value::make_array();
    attachments.append(attachment);
    value message = value::make_map();
    message.set_item("status", value("new"));
    message.set_item("text", value(""));
    message.set_item("attachments", attachments);
    EXPECT_TRUE(call(o, "sendMessage", {message}).is_map());

    // The chat opens once the file is up, so that its message goes whole, in one packet.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> guard(openLock);
        return heldOpen && !service.uploads().empty() && client->uploadersRunning() == 0;
    }));
    EXPECT_TRUE(requests(kMessageCommand).empty()) << "nothing before the file is up";
    {
        std::lock_guard<std::mutex> guard(openLock);
        holdOpen = false;
        for (const cw::Packet& p : openAnswer(*heldOpen)) server->send(p);
    }
    ASSERT_TRUE(pumpUntil([&] {
        // Each pass also beats the async task list, so that work queued there goes on while the
        // test waits.
        async::heartbit();
        return !requests(kMessageCommand).empty();
    }));
    const auto stored = service.uploads();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored[0].parts.size(), 2u);
    EXPECT_EQ(stored[0].parts[1].data, bytes);
    ASSERT_FALSE(stored[0].sid.empty());
    // Nothing more goes out for it once the upload is done.
    runFor(std::chrono::milliseconds(300));
    ASSERT_EQ(requests(kMessageCommand).size(), 1u);
    const cw::Packet wire = requests(kMessageCommand)[0];
    EXPECT_FALSE(wire.find(15)) << "no text: " << entryText(wire, 15);
    const std::string meta = entryText(wire, 16);
    // The message refers to the file by the sid the storage service gave the upload and also
    // carries the file's name.
    EXPECT_NE(meta.find(stored[0].sid), std::string::npos) << meta;
    EXPECT_NE(meta.find("notes.txt"), std::string::npos) << meta;
}

}  // namespace chat_object_server_test
