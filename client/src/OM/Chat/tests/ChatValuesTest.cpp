/*
 * Checks the script values that OM::ChatUtils builds from users, chats, calls, messages and
 * meeting attendees, down to the order of their keys. Most tests build records in memory through
 * the fixture helpers, convert them with toValue or getCallMessageInfo, and compare the result
 * with a table of cases. The base fixture owns the main loop; a derived one adds a UI client that
 * never connects and keeps the chats alive until teardown. Account, contacts, preferences and the
 * remote file container are process-wide, so whatever a test installs has to be taken out again.
 * The tests for the own status and for uploads run on a connected client instead.
 */
#include "OM/Chat/UIChatUtils.h"

#include "Composition/Composition.h"
#include "Contacts/ContactsController.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "TeamchatTesting.h"
#include "cvn_testing/app/ProfileAccount.h"

#include "Preferences/IPreferencesController.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/Files/DownloadFile.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/InMeeting/ChatAttendee.h"
#include "Utils/Text/Util.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/TestPictures.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace chat_values_test {

using sciter::value;
using UCC::UI::AUser;
using UCC::UI::AUserInfo;

// The ids double as expected texts: values carry user ids as decimal strings, so the tests look
// for "1001" and "2002" where these users appear.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
// A call id holds the start time in seconds in its upper 32 bits and a distinguishing number in
// the lower 32. The "seconds" key of a call value is the upper half alone, here 1700000000.
constexpr uint64_t kCallId = (uint64_t(1700000000) << 32) | 77;
// Sent at this time, changed 95 s later.
constexpr uint64_t kSent = (uint64_t(1700000000) << 32) | 3;
// The lower half equals that of kSent, so the two stamps differ by 95 in the upper half and by
// nothing else. That difference is the duration the call messages are expected to show.
constexpr uint64_t kChanged = (uint64_t(1700000095) << 32) | 3;

// The smallest client that can be instantiated: it supplies personas and a way back to the main
// thread, and ignores connection changes and errors. It lends the chats a main persona without any
// service behind it.
class ValuesClient final : public UCC::UI::AClient {
public:
    explicit ValuesClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new UCC::UI::APersona(netClient(), uid); }
    // Work meant for the UI goes into the main thread's queue and does not run at once. A test
    // that depends on such a call has to run the loop, and TearDown runs it a last time.
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

// A call record of another kind than the team chat's conference.
class OtherCall final : public UCC::UI::ACallInfo {
public:
    using ACallInfo::ACallInfo;
    // No state is taken from the invitation, because the tests use this class for its type alone:
    // a call value must come out undefined for it although the call info itself exists.
    bool sync(UCC::ConfInvite*) override { return false; }
};

// Builds a plain AMessage and not a Team::TeamChatMessage. The call message tests are content with
// that, while the general message conversion refuses it, which one test uses on purpose. Use
// textAt below where a full message value is wanted.
RefObj::Ptr<UCC::UI::AMessage> recordMessage(const std::string& meta, const std::string& userData, uint32_t type,
                                             uint64_t sender, bool mine) {
    UCC::ChatMessage record;
    record.sender = sender;
    // The sent and changed times are fixed, so a record made here that counts as a finished call
    // lasts 1700000095 - 1700000000 = 95 seconds.
    record.timeStamp = kSent;
    record.modTimeStamp = kChanged;
    record.metaJSON = meta;
    record.userData = userData;
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    info.time = kSent;
    // This points at a local that ends with the function, so the message has to take what it needs
    // while it is being constructed.
    info.message = &record;
    RefObj::Ptr<UCC::UI::AMessage> m(new UCC::UI::AMessage(info));
    // Set after construction because the info above names the Text kind throughout. Passing
    // AMessage::Call here is how the tests get a call message.
    m->type = type;
    m->senderUid = sender;
    if (mine) m->flags |= UCC::UI::AMessage::Mine;
    return m;
}

// Returns the keys in the order the map holds them, unsorted, so comparing the result with a list
// checks order as well as presence. A value without map items gives an empty list, which then
// fails such a comparison instead of crashing.
std::vector<std::string> keysOf(const value& v) {
    std::vector<std::string> keys;
    if (const auto* items = v.map_items()) {
        for (const auto& [key, item] : *items) keys.push_back(key);
    }
    return keys;
}

// Common ground for tests that need no client: a main loop, users on hand-made records and a host
// account that can be signed in.
class ChatValuesTest : public ::testing::Test {
protected:
    // The account set by signIn belongs to the whole application, so it is dropped here or the
    // next test would start signed in. A destructor body runs before the members go, so the loop
    // still exists at this point.
    ~ChatValuesTest() override { Application::resetForTesting(); }

    // A user on its own record; status -1 leaves it without any presence record.
    static RefObj::Ptr<AUser> user(uint64_t uid, int status, std::vector<uint64_t> groups = {7}) {
        // The record and the user are separate objects: names, groups and presence sit on the
        // record, and the user adds the viewpoint. An empty group list makes the user count as
        // removed, which is why the default puts it into one group.
        RefObj::Ptr<AUserInfo> info(new AUserInfo(uid));
        info->info.displayName = "Record Name";
        info->info.firstName = "Record";
        info->info.lastName = "Name";
        info->info.email = "record@example.net";
        info->info.groups = std::move(groups);
        if (status >= 0) info->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(status, "")));
        // The last argument says whose client is looking. With kMe here, the user counts as the
        // own one exactly when uid is 1001.
        return RefObj::Ptr<AUser>(new AUser(info.get(), nullptr, kMe));
    }
    // Installs the account first and returns it, so that a test can still change it afterwards,
    // for example turn loggedIn off. No last name is set, and this is why the full name built from
    // the profile ends in a space: "Ada ".
    std::shared_ptr<cvn::testing::ProfileAccount> signIn(const std::string& subscription) {
        auto account = std::make_shared<cvn::testing::ProfileAccount>();
        account->loggedIn = true;
        account->identity.subscription_id = subscription;
        account->profile.first_name = "Ada";
        account->profile.email = "ada@host.example";
        Application::setAccount(account);
        return account;
    }

    // Receives what is posted to the main thread. As a member of the base fixture it outlives the
    // members of derived fixtures, whose clients may still post while they are taken down.
    cvn::mainloop::TestMainLoop loop;
};

// Chats of a UI client that is never connected: what the call values read is the chat's own record.
class ChatCallValuesTest : public ChatValuesTest {
protected:
    // The processor has to be running before the client is built on its io service, hence the
    // wait. init gives the client its user id; no connect follows, so it stays offline for the
    // whole test.
    void SetUp() override {
        team.start();
        team.wait4Run();
        client = std::make_unique<ValuesClient>(team.ioService());
        client->init(kMe, "", false);
    }
    // The order matters. The chats use the client's persona, so they go first; the process-wide
    // contacts and preferences are cleared next, whether or not the test set them; then the client
    // is destroyed while its processor still runs. The loop is run last, after the processor has
    // stopped, so that calls posted on the way do not stay queued.
    void TearDown() override {
        chats.clear();
        Contacts::setContacts(nullptr);
        Controllers::setPreferencesController(nullptr);
        client->destroy();
        client.reset();
        team.stop(true);
        loop.runPending();
    }
    // Builds a chat directly from a record, without a chat list or a service. The fixture keeps
    // the reference and the caller gets a bare pointer that stays valid until TearDown: growth of
    // the vector moves the references, not the chats. Calling it twice with the same id gives two
    // independent chats.
    Team::TeamChat* chat(uint32_t type, const UCP::ChatID& id) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        chats.emplace_back(new Team::TeamChat(nullptr, info.get(), client->mainPersona(), nullptr));
        return chats.back().get();
    }
    // The caller must hold the returned reference for as long as it uses the invitation. The start
    // value is left alone, so a call made from it reads as not started until a test sets
    // startValue. The name is there to show up as "ciid" when the details have none.
    static RefObj::Ptr<UCC::ConfInvite> invite(const std::string& details, bool mine) {
        RefObj::Ptr<UCC::ConfInvite> i(new UCC::ConfInvite());
        i->callId = kCallId;
        i->initiator = mine ? kMe : kPeer;
        i->name = "invite-name";
        i->details = details;
        i->mine = mine;
        return i;
    }
    // Recording links are built on addresses from the preferences, so a controller has to be
    // installed before such a message is converted. This one lives in memory: loading yields an
    // empty text, and saving reports success without writing anything.
    void setRecordingLocations() {
        Controllers::IPreferencesController::Environment env;
        env.loadPreferences = [] { return std::string(); };
        env.savePreferences = [](const std::string&) { return true; };
        env.keepUnreadable = [](const std::string&) { return std::filesystem::path(); };
        prefs = Controllers::makePreferencesController(env);
        Controllers::setPreferencesController(prefs);
        prefs->start();
        // The addresses are written after start(), so nothing that start() brings in can replace
        // them.
        prefs->prefs().presence.recording.base_url = "https://rec.example/r";
        prefs->prefs().presence.recording.player_url = "https://player.example/p";
    }

    ASIO::Processor team{"TEAM"};
    std::unique_ptr<ValuesClient> client;
    std::shared_ptr<Controllers::IPreferencesController> prefs;
    // Owns the chats handed out by chat(). It is declared after the client, so even without the
    // explicit clear it would be destroyed before it.
    std::vector<RefObj::Ptr<Team::TeamChat>> chats;
};

// Ids travel as text because a script number cannot hold them exactly: 18446744073709551615 is the
// largest 64-bit value, far above 2^53, where doubles stop being exact. The cast on the null
// pointer is needed to pick one of the toValue overloads.
TEST_F(ChatValuesTest, AUserValueHasItsKeysInOrderAndNoUserIsUndefined) {
    EXPECT_TRUE(OM::ChatUtils::toValue(static_cast<AUser*>(nullptr)).is_undefined());
    const value v = OM::ChatUtils::toValue(user(18446744073709551615ull, 1).get());
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"id", "isSelf", "name", "firstName", "lastName", "email",
                                                   "onlineStatus", "isRemoved", "isFavorite"}));
    EXPECT_EQ(v.get_item("id"), value("18446744073709551615"));
    EXPECT_EQ(v.get_item("isSelf"), value(false));
    EXPECT_EQ(v.get_item("isFavorite"), value(false));
}

// The profile is shown when the account is signed in and its subscription id equals the user's id
// as text. Being the own user is not the condition: in the last case user 2002 is not the own one,
// yet gets the profile because the subscription is "2002".
TEST_F(ChatValuesTest, TheOwnUserShowsTheHostProfileOnlyWhileSignedInAsThatSubscription) {
    struct Case {
        const char* name;
        bool signedIn;
        const char* subscription;
        uint64_t uid;
        const char* shownName;
        const char* first;
        const char* email;
    };
    const Case cases[] = {
        {"signed in, same id: profile, one space after a lone first name", true, "1001", kMe, "Ada ", "Ada",
         "ada@host.example"},
        {"signed in, another subscription", true, "1002", kMe, "Record Name", "Record", "record@example.net"},
        {"signed out", false, "1001", kMe, "Record Name", "Record", "record@example.net"},
        {"another user with the subscription's id", true, "2002", 2002, "Ada ", "Ada", "ada@host.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account is signed in with the subscription and then corrected through the returned
        // pointer. For the signed-out case this leaves an account with the matching id whose login
        // flag is off.
        signIn(c.subscription)->loggedIn = c.signedIn;
        const value v = OM::ChatUtils::toValue(user(c.uid, 1).get());
        EXPECT_EQ(v.get_item("name"), value(c.shownName));
        EXPECT_EQ(v.get_item("firstName"), value(c.first));
        EXPECT_EQ(v.get_item("email"), value(c.email));
        // Derived from the expected first name: "Ada" means the profile was used, which has no
        // last name, and in the other cases the record's "Name" must appear.
        EXPECT_EQ(v.get_item("lastName"), value(std::string(c.first) == "Ada" ? "" : "Name"));
    }
}

// A presence of 0 and a missing presence record both come out as -1, the mark for unknown, while
// other numbers pass through unchanged. For the own user, 0 becomes -1 as well, but merely because
// no chat is connected here; OwnUserOnlineTest below covers the connected case.
TEST_F(ChatValuesTest, OnlineStatusRemovedAndFavourite) {
    struct Case {
        const char* name;
        uint64_t uid;
        int status;
        std::vector<uint64_t> groups;
        int online;
        bool removed;
    };
    const Case cases[] = {
        {"another user without presence", 2002, 0, {7}, -1, false},
        {"another user with no presence record", 2002, -1, {7}, -1, false},
        {"free for chat passes", 2002, 2, {7}, 2, false},
        {"not available passes", 2002, 4, {7}, 4, false},
        {"busy", 2002, 5, {7}, 5, false},
        {"in no group: removed", 2002, 1, {}, 1, true},
        {"own user offline while the chat is down", kMe, 0, {}, -1, false},
        {"own user away while the chat is down", kMe, 3, {}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const value v = OM::ChatUtils::toValue(user(c.uid, c.status, c.groups).get());
        EXPECT_EQ(v.get_item("onlineStatus"), value(c.online));
        EXPECT_EQ(v.get_item("isRemoved"), value(c.removed));
        EXPECT_EQ(v.get_item("isSelf"), value(c.uid == kMe));
    }
    RefObj::Ptr<AUser> favourite = user(2002, 1);
    // The favourite mark is a flag on the user object, not part of its record, so two users built
    // on one record can differ in it.
    favourite->setFlags(AUser::Favorite);
    EXPECT_EQ(OM::ChatUtils::toValue(favourite.get()).get_item("isFavorite"), value(true));
}

// The second line must be present as an empty string and not be left out, so that a script can
// read both keys without testing for undefined.
TEST_F(ChatValuesTest, ANameValueKeepsAnEmptySecondLine) {
    const value v = OM::ChatUtils::toValue(Team::TeamChat::Name{"Ada Lovelace", ""});
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"main", "additional"}));
    EXPECT_EQ(v.get_item("main"), value("Ada Lovelace"));
    EXPECT_EQ(v.get_item("additional"), value(""));
    EXPECT_EQ(OM::ChatUtils::toValue(Team::TeamChat::Name{"Team", "3 participants"}).get_item("additional"),
              value("3 participants"));
}

// Walks through a full set of details, then the inputs that give undefined, then the fallbacks. A
// call value needs a chat with a known id and a TCCCallInfo; if either is missing, the result is
// undefined and not a partly filled map.
TEST_F(ChatCallValuesTest, ACallValueDescribesATeamChatConferenceOnly) {
    Team::TeamChat* group = chat(2, UCP::ChatID(0x0123456789abcdefull, 0xfedcba9876543210ull));
    auto details =
        invite(R"({"ciid":"c-1","tcc_id":"t-2","online_id":"o-3","access_code":"ac-4","token":"tk-5"})", false);
    RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(details.get()));
    const value v = OM::ChatUtils::toValue(group, call.get());
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"jid", "id", "seconds", "from", "joined", "self", "ciid", "tccId",
                                                   "onlineId", "accessCode", "token", "isStarted", "isRinging"}));
    // Both 64-bit words of the chat id are written as hex with the lowest byte first.
    // 0x0123456789abcdef thus becomes "efcdab8967452301", and 0xfedcba9876543210 becomes
    // "1032547698badcfe".
    EXPECT_EQ(v.get_item("jid"), value("efcdab8967452301"
                                       "1032547698badcfe"));
    // Padded with zeros to 20 digits, the length of the largest 64-bit number, so that ids sort as
    // text the way they sort as numbers. This one has 19 digits and becomes
    // "07301444403200000077".
    EXPECT_EQ(v.get_item("id"), value(std::string(20 - std::to_string(kCallId).size(), '0') + std::to_string(kCallId)));
    EXPECT_EQ(v.get_item("seconds"), value("00000000001700000000"));
    EXPECT_EQ(v.get_item("from"), value("2002"));
    EXPECT_EQ(v.get_item("ciid"), value("c-1"));
    EXPECT_EQ(v.get_item("tccId"), value("t-2"));
    EXPECT_EQ(v.get_item("onlineId"), value("o-3"));
    EXPECT_EQ(v.get_item("accessCode"), value("ac-4"));
    EXPECT_EQ(v.get_item("token"), value("tk-5"));
    EXPECT_EQ(v.get_item("isStarted"), value(false));

    // Built from the same invitation as the accepted call, so the class of the call info is the
    // one thing that can make the difference.
    RefObj::Ptr<OtherCall> other(new OtherCall(details.get()));
    EXPECT_TRUE(OM::ChatUtils::toValue(group, other.get()).is_undefined());
    EXPECT_TRUE(OM::ChatUtils::toValue(chat(2, UCP::UNKNOWN_CID), call.get()).is_undefined());
    EXPECT_TRUE(OM::ChatUtils::toValue(group, static_cast<UCC::UI::ACallInfo*>(nullptr)).is_undefined());
    EXPECT_TRUE(OM::ChatUtils::toValue(static_cast<Team::TeamChat*>(nullptr), call.get()).is_undefined());

    // Without "ciid" and "access_code": the invitation's name and "conf_ac".
    auto sparse = invite(R"({"conf_ac":"ac-9"})", false);
    // Any earlier invitation left this untouched and read as not started; with 1 set, "isStarted"
    // turns true.
    sparse->startValue = 1;
    RefObj::Ptr<UCC::UI::TCCCallInfo> fallback(new UCC::UI::TCCCallInfo(sparse.get()));
    const value f = OM::ChatUtils::toValue(group, fallback.get());
    EXPECT_EQ(f.get_item("ciid"), value("invite-name"));
    EXPECT_EQ(f.get_item("accessCode"), value("ac-9"));
    EXPECT_EQ(f.get_item("isStarted"), value(true));
}

// Ringing means an incoming call that nobody on this account has answered or declined. Two sources
// can end it: the state set by this client and the state reported by the service. Only the first
// one makes "joined" true, so a call taken on another device stops ringing here without counting
// as joined.
TEST_F(ChatCallValuesTest, RingingUntilJoinedAndNeverForOwnCalls) {
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    struct Case {
        const char* name;
        bool mine;
        uint32_t own;
        uint32_t reported;
        bool joined;
        bool ringing;
    };
    const Case cases[] = {
        {"incoming, nobody answered", false, 0, 0, false, true},
        {"incoming, joined here", false, 2, 0, true, false},
        {"incoming, declined here", false, 1, 0, false, false},
        {"incoming, joined elsewhere as the service reports", false, 0, 2, false, false},
        {"placed here", true, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto details = invite("{}", c.mine);
        RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(details.get()));
        // State 2 stands for joined and 1 for declined, as the case names say; 0 leaves the call
        // unanswered.
        call->setUserCallState(c.own);
        // The report is fed in when there is one. A case with 0 therefore tests a call the service
        // has said nothing about, not one reported with state 0.
        if (c.reported) call->syncMUDValue(group, c.reported);
        const value v = OM::ChatUtils::toValue(group, call.get());
        EXPECT_EQ(v.get_item("joined"), value(c.joined));
        EXPECT_EQ(v.get_item("isRinging"), value(c.ringing));
        EXPECT_EQ(v.get_item("self"), value(c.mine));
    }
}

// Covers how the meta, the user's own data, the sender and the kind of chat combine into a status,
// a "from" and a duration. The later part pairs a call message with its record, where the link
// between the two decides.
TEST_F(ChatCallValuesTest, CallMessagesShowHowTheCallWent) {
    setRecordingLocations();
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    Team::TeamChat* pair = chat(1, UCP::ChatID(kMe, kPeer));
    // This meta has no "version". Such a record shows finished with its duration without asking
    // for the user's own state; the version 2 metas below depend on that state.
    const std::string v1 = R"({"type":"TCC","status":"finished"})";
    struct Case {
        const char* name;
        std::string meta;
        const char* userData;
        bool mine;
        bool privateChat;
        int status;
        const char* from;
        int duration;
    };
    // For version 2, an empty user state means missed, DECLINED means declined, and JOINED means
    // the call took place. The end reason changes the outcome just for own calls: REJECTED with
    // JOINED gives 6 when the call is one's own, but 4 with 95 seconds when someone else placed
    // it. A missed call names the caller in a group ("2002") and leaves it empty in a private
    // chat, where the caller is obvious.
    const Case cases[] = {
        {"version 1 finished", v1, "", false, false, 4, "", 95},
        {"version 1 moved", R"({"type":"TCC","status":"moved"})", "", false, false, 4, "", 95},
        {"live: no duration", R"({"type":"TCC","status":"live"})", "", false, false, 2, "", 0},
        {"failed", R"({"type":"TCC","status":"failed"})", "", false, false, 1, "", 0},
        {"unknown status text fails", R"({"type":"TCC","status":"odd"})", "", false, false, 1, "", 0},
        {"missed in a group", R"({"type":"TCC","status":"finished","version":2})", "", false, false, 5, "2002", 0},
        {"missed in a private chat", R"({"type":"TCC","status":"finished","version":2})", "", false, true, 5, "", 0},
        {"declined here", R"({"type":"TCC","status":"finished","version":2})", R"({"state":"DECLINED"})", false, false,
         7, "2002", 0},
        {"own call declined", R"({"type":"TCC","status":"finished","version":2})", R"({"state":"DECLINED"})", true,
         false, 6, "1001", 0},
        {"own call rejected", R"({"type":"TCC","status":"finished","version":2,"end_reason":"REJECTED"})",
         R"({"state":"JOINED"})", true, false, 6, "", 0},
        {"own call unanswered", R"({"type":"TCC","status":"finished","version":2,"end_reason":"UNANSWERED"})",
         R"({"state":"JOINED"})", true, false, 8, "", 0},
        {"own call joined", R"({"type":"TCC","status":"finished","version":2})", R"({"state":"JOINED"})", true, false,
         4, "", 95},
        {"another's call joined", R"({"type":"TCC","status":"finished","version":2,"end_reason":"REJECTED"})",
         R"({"state":"JOINED"})", false, false, 4, "", 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sender follows the mine flag, so an own call comes from 1001 and any other from
        // 2002, and the expected "from" texts agree with that.
        auto m = recordMessage(c.meta, c.userData, UCC::UI::AMessage::Text, c.mine ? kMe : kPeer, c.mine);
        const value v = OM::ChatUtils::getCallMessageInfo(c.privateChat ? pair : group, m.get());
        EXPECT_EQ(keysOf(v), (std::vector<std::string>{"recordings", "status", "from", "duration"}));
        EXPECT_EQ(v.get_item("status"), value(c.status));
        EXPECT_EQ(v.get_item("from"), value(c.from));
        EXPECT_EQ(v.get_item("duration"), value(c.duration));
        // No case lists conference parts, and the key must still be there as an empty array, so a
        // script can loop over it without a check.
        EXPECT_EQ(v.get_item("recordings"), value::make_array());
    }

    // A call message paired with its record; the record then shows the call as started.
    auto record = recordMessage(v1, "", UCC::UI::AMessage::Text, kPeer, false);
    auto callMessage = recordMessage("", "", UCC::UI::AMessage::Call, kPeer, false);
    // The link is set from both sides because each conversion looks from its own message: the call
    // message reads the record's details, and the record notices that a call message stands beside
    // it.
    callMessage->setLinkedMessage(record.get());
    record->setLinkedMessage(callMessage.get());
    const value paired = OM::ChatUtils::getCallMessageInfo(group, callMessage.get());
    // A message of the Call kind has no "recordings" key at all, unlike the record it is paired
    // with.
    EXPECT_EQ(keysOf(paired), (std::vector<std::string>{"status", "from", "duration"}));
    EXPECT_EQ(paired.get_item("status"), value(3));
    // The duration comes from the linked record. Both messages carry stamps 95 seconds apart, yet
    // once the link is gone the same call message shows 0.
    EXPECT_EQ(paired.get_item("duration"), value(95));
    // With a partner the record shows 2 although its meta says finished; unpaired, the same meta
    // gave 4 in the first case of the table.
    EXPECT_EQ(OM::ChatUtils::getCallMessageInfo(group, record.get()).get_item("status"), value(2));
    // Both directions are cleared by hand, so neither message points at the other when the
    // references end. The call message is then converted again on its own and falls back to an
    // empty caller and no duration.
    callMessage->setLinkedMessage(nullptr);
    record->setLinkedMessage(nullptr);
    const value alone = OM::ChatUtils::getCallMessageInfo(group, callMessage.get());
    EXPECT_EQ(alone.get_item("status"), value(3));
    EXPECT_EQ(alone.get_item("duration"), value(0));
    EXPECT_EQ(alone.get_item("from"), value(""));

    // A text message without any meta is not a call, so the result is undefined and not an empty
    // map.
    EXPECT_TRUE(
        OM::ChatUtils::getCallMessageInfo(group, recordMessage("", "", UCC::UI::AMessage::Text, kPeer, false).get())
            .is_undefined());
}

// The parts are listed as 3, then 1, and must come out in that order: the list follows the meta
// and is not sorted by id.
TEST_F(ChatCallValuesTest, RecordingsCarryTheirLinksInPartOrder) {
    setRecordingLocations();
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    auto m = recordMessage(R"({"type":"TCC","status":"finished","conf_number":9,"conf_parts":[)"
                           R"({"id":3,"rec":true},{"id":1,"rec":true}]})",
                           "", UCC::UI::AMessage::Text, kPeer, false);
    const value recordings = OM::ChatUtils::getCallMessageInfo(group, m.get()).get_item("recordings");
    ASSERT_EQ(recordings.length(), 2u);
    const value first = recordings.get_item(size_t(0));
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{"conference_id", "base_url", "player_url", "summary",
                                                       "wave_form", "preview", "thumbs"}));
    EXPECT_EQ(first.get_item("conference_id"), value("00000000000000000003"));
    EXPECT_EQ(recordings.get_item(size_t(1)).get_item("conference_id"), value("00000000000000000001"));
    std::string base;
    // The base address is read back from the value instead of being spelled out, since the test
    // cares about its prefix and about the companion links being the base plus a fixed ending.
    first.get_item("base_url").to_string(&base);
    // rfind with position 0 can match at the very start alone, which makes this a test for a
    // prefix.
    EXPECT_EQ(base.rfind("https://rec.example/r/", 0), 0u);
    EXPECT_EQ(first.get_item("summary"), value(base + ".summary.xml"));
    EXPECT_EQ(first.get_item("wave_form"), value(base + ".jpg"));
    EXPECT_EQ(first.get_item("preview"), value(base + ".png"));
    EXPECT_EQ(first.get_item("thumbs"), value(base + ".thumb.png"));
    std::string player;
    first.get_item("player_url").to_string(&player);
    EXPECT_EQ(player.rfind("https://player.example/p", 0), 0u);
}

// The keys of a chat value are fixed, with "call" and "draft" added at the end when there is
// something to put in them. The chat is converted bare, then with both, then with a call that
// cannot be described.
TEST_F(ChatCallValuesTest, AChatValueHasItsKeysInOrderWithCallAndDraftOnlyWhenThere) {
    EXPECT_TRUE(OM::ChatUtils::toValue(static_cast<Team::TeamChat*>(nullptr)).is_undefined());
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    // The upper half is 1 and the lower 9, so "seconds" is 1 while "timestamp" is the whole
    // number, 4294967305, each padded to 20 digits.
    group->info()->info.lastActivity = (uint64_t(1) << 32) | 9;
    group->info()->info.profile.title = "Team";
    group->info()->info.appFlags = 1;
    const value bare = OM::ChatUtils::toValue(group);
    EXPECT_EQ(keysOf(bare), (std::vector<std::string>{"position",  "runtimeId",    "isGroup",   "isPrivate",
                                                      "id",        "title",        "name",      "timestamp",
                                                      "seconds",   "inChat",       "hasCall",   "isFavorite",
                                                      "isRemoved", "isMuted",      "hasUnread", "unreadMessageCount",
                                                      "type",      "isConference", "isSMS",     "phoneNumber",
                                                      "blocked",   "mrs",          "members"}));
    // The chat was built on its own and stands in no chat list, so it has no position and shows
    // -1.
    EXPECT_EQ(bare.get_item("position"), value(-1));
    EXPECT_EQ(bare.get_item("runtimeId"), value(static_cast<int>(group->info()->roId())));
    EXPECT_EQ(bare.get_item("title"), value("Team"));
    EXPECT_EQ(bare.get_item("timestamp"), value(std::string(20 - std::to_string((uint64_t(1) << 32) | 9).size(), '0') +
                                                std::to_string((uint64_t(1) << 32) | 9)));
    EXPECT_EQ(bare.get_item("seconds"), value("00000000000000000001"));
    EXPECT_EQ(bare.get_item("hasCall"), value(false));
    EXPECT_EQ(bare.get_item("isFavorite"), value(true));
    EXPECT_EQ(bare.get_item("name").get_item("main"), value(group->name().main));
    EXPECT_EQ(keysOf(bare.get_item("mrs")), (std::vector<std::string>{"val", "ts"}));

    auto details = invite("{}", false);
    RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(details.get()));
    group->assignCallInfo(call.get());
    Team::TeamChat::DraftInfo draft;
    draft.message = "half a thought";
    group->updateDraft(draft);
    const value full = OM::ChatUtils::toValue(group);
    const auto keys = keysOf(full);
    // Stops the test when there are fewer than two keys, since stepping back two from the end
    // would otherwise leave the vector.
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()), (std::vector<std::string>{"call", "draft"}));
    EXPECT_EQ(full.get_item("hasCall"), value(true));
    EXPECT_EQ(full.get_item("call").get_item("from"), value("2002"));
    EXPECT_EQ(full.get_item("draft").get_item("message"), value("half a thought"));
    // The chat stamps the draft itself when it changes.
    EXPECT_EQ(full.get_item("draft").get_item("timestamp").get_chars().size(), 20u);

    // A call of another kind is not described, so the key is left out.
    RefObj::Ptr<OtherCall> other(new OtherCall(details.get()));
    // The new call replaces the first one. "hasCall" tells that the chat has some call info,
    // whatever its class, so a script must not take it as a promise that "call" is there.
    group->assignCallInfo(other.get());
    const value otherCall = OM::ChatUtils::toValue(group);
    EXPECT_EQ(otherCall.get_item("hasCall"), value(true));
    EXPECT_TRUE(otherCall.get_item("call").is_undefined());
}

// The kind follows from the chat's type and id together. Whatever is not private counts as a
// group, even the chat without an id, and a text-message chat is a private chat whose other party
// is a phone user.
TEST_F(ChatCallValuesTest, ChatKindsFromTheRecord) {
    // A phone user's id has bit 56 set and the digits of the number in its lower bits, here
    // 15550100. The blocked contact below has the same digits, and so the text-message chat alone
    // is expected to be blocked.
    const uint64_t phoneUser = (uint64_t(1) << 56) | 15550100;
    auto contacts = std::make_shared<Contacts::ContactsController>(Contacts::ContactsController::Env{});
    rapidjson::Document doc;
    doc.Parse(R"({"id":9,"display_name":"Blocked","contact_phone_numbers":[{"id":1,"phone_number":"+15550100",)"
              R"("e164_phone_number":"15550100","international_format_phone_number":"+1 555 0100"}]})");
    ASSERT_FALSE(doc.HasParseError());
    ASSERT_TRUE(contacts->blockedContacts().addContactFromJSON(doc));
    // The contacts are process-wide, and the fixture's TearDown removes them.
    Contacts::setContacts(contacts);
    struct Case {
        const char* name;
        uint32_t type;
        UCP::ChatID id;
        bool group, isPrivate, conference, sms;
        std::string phone;
        bool blocked;
    };
    // The top four bits of the first id word differ by kind: 3 for the meeting chat and 1 for the
    // room, while the private chats hold two user ids instead.
    const Case cases[] = {
        {"meeting chat", 4, UCP::ChatID((uint64_t(3) << 60) | 123456789, 0), true, false, true, false, "", false},
        {"no id", 0, UCP::UNKNOWN_CID, true, false, false, false, "", false},
        {"private chat", 1, UCP::ChatID(kMe, kPeer), false, true, false, false, "", false},
        {"text-message chat", 1, UCP::ChatID(kMe, phoneUser), false, true, false, true,
         Util::formatPhoneNumber("+15550100", false), true},
        {"room", 2, UCP::ChatID((uint64_t(1) << 60) | 4, 5), true, false, false, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const value v = OM::ChatUtils::toValue(chat(c.type, c.id));
        EXPECT_EQ(v.get_item("type"), value(static_cast<int>(c.type)));
        EXPECT_EQ(v.get_item("isGroup"), value(c.group));
        EXPECT_EQ(v.get_item("isPrivate"), value(c.isPrivate));
        EXPECT_EQ(v.get_item("isConference"), value(c.conference));
        EXPECT_EQ(v.get_item("isSMS"), value(c.sms));
        EXPECT_EQ(v.get_item("phoneNumber"), value(c.phone));
        EXPECT_EQ(v.get_item("blocked"), value(c.blocked));
        if (c.id == UCP::UNKNOWN_CID) {
            EXPECT_EQ(v.get_item("id"), value(""));
        } else {
            // Two 64-bit words at 16 hex digits each make 32 characters. The unknown id gives an
            // empty string instead of 32 zeros, so a script can test for it.
            EXPECT_EQ(v.get_item("id").get_chars().size(), 32u);
        }
    }
}

TEST_F(ChatCallValuesTest, MembersInTheChatsOrderWithTheirTyping) {
    Team::TeamChat* pair = chat(1, UCP::ChatID(kMe, kPeer));
    // A chat built by the fixture has no member list yet. This call fills it from the two user ids
    // in the private chat's id, the own user first.
    pair->doCreate();
    ASSERT_NE(pair->firstMember(), nullptr);
    ASSERT_NE(pair->firstMember()->next, nullptr);
    // A deadline other than 0 is enough to show the member as typing. The first member keeps its
    // initial value and must show false, which proves that the flag belongs to the member and not
    // to the chat.
    pair->firstMember()->next->typingDeadline = 5;
    const value members = OM::ChatUtils::toValue(pair).get_item("members");
    ASSERT_EQ(members.length(), 2u);
    EXPECT_EQ(members.get_item(size_t(0)).get_item("id"), value("1001"));
    EXPECT_EQ(members.get_item(size_t(0)).get_item("typing"), value(false));
    EXPECT_EQ(members.get_item(size_t(1)).get_item("id"), value("2002"));
    EXPECT_EQ(members.get_item(size_t(1)).get_item("typing"), value(true));
    EXPECT_EQ(keysOf(members.get_item(size_t(1))).back(), "typing");
    EXPECT_EQ(OM::ChatUtils::toValue(pair).get_item("inChat"), value(true));

    // A member without a user is left out; the others keep their order.
    pair->firstMember()->user = nullptr;
    const value rest = OM::ChatUtils::toValue(pair).get_item("members");
    ASSERT_EQ(rest.length(), 1u);
    EXPECT_EQ(rest.get_item(size_t(0)).get_item("id"), value("2002"));
}

// A text message of the chat at that time (whole seconds since 1970, UTC); pending for kPending.
constexpr uint32_t kPending = 0xFFFFFFFF;
// Builds a Team::TeamChatMessage, the class the message conversion accepts. The mine flag follows
// from the sender, so passing kMe is enough for an own message. The message belongs to no history,
// so its neighbours are empty until a test links them.
RefObj::Ptr<Team::TeamChatMessage> textAt(uint32_t seconds, uint64_t sender, uint32_t type = UCC::UI::AMessage::Text,
                                          const std::string& text = "hello") {
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    RefObj::Ptr<Team::TeamChatMessage> m(new Team::TeamChatMessage(info));
    // Sent and changed times are equal, so the message reads as never edited; a test that wants an
    // edit moves modTs. With kPending as seconds the upper half is all ones, and this is how a
    // message not yet confirmed is recognised.
    m->ts = m->modTs = (uint64_t(seconds) << 32) | 1;
    m->type = type;
    m->senderUid = sender;
    m->text = text;
    if (sender == kMe) m->flags |= UCC::UI::AMessage::Mine;
    return m;
}

// 2023-11-14 22:13:20 UTC and the start of its next day.
constexpr uint32_t kDay = 1700000000;
// 22:13:20 lies 1 h 46 min 40 s before midnight, which is 6400 seconds, so the next day starts at
// 1700006400.
constexpr uint32_t kNextMidnight = 1700006400;

// Fixes the complete key list of an ordinary message, then the names of the message kinds, then
// what differs for a pending one. Extra keys such as "pending" or "quote" appear just when they
// apply, so an ordinary message must not show them.
TEST_F(ChatCallValuesTest, AMessageValueOnlyForTeamChatMessagesWithItsKeysInOrder) {
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    EXPECT_TRUE(OM::ChatUtils::toValue(group, static_cast<UCC::UI::AMessage*>(nullptr), true, false).is_undefined());
    // This message is of the base class, without the team chat's additions, and gives undefined
    // although its text kind would be known.
    auto plain = recordMessage("", "", UCC::UI::AMessage::Text, kPeer, false);
    EXPECT_TRUE(OM::ChatUtils::toValue(group, plain.get(), true, false).is_undefined());

    auto m = textAt(kDay, kPeer);
    m->objectId = 42;
    m->userData = "ud";
    // The third argument comes back as "loaded". The fourth selects which neighbour is looked at
    // for day breaks and continuations: the previous message when false, the next one when true.
    const value v = OM::ChatUtils::toValue(group, m.get(), true, false);
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{
                             "chatId", "id",        "text",      "userData",         "from",    "receiver", "mine",
                             "loaded", "date",      "editDate",  "isNewDay",         "private", "guest",    "group",
                             "type",   "hasUnread", "timestamp", "status",           "isSMS",   "mdsCode",  "mdsInfo",
                             "read",   "sender",    "file",      "reactions_applied"}));
    EXPECT_EQ(v.get_item("id"), value("00000000000000000042"));
    EXPECT_EQ(v.get_item("from"), value("2002"));
    EXPECT_EQ(v.get_item("type"), value("text"));
    EXPECT_EQ(v.get_item("loaded"), value(true));
    // Script dates count steps of 100 ns from the year 1601, so the seconds are multiplied by ten
    // million and the distance from 1601 to 1970 is added in the same unit.
    EXPECT_EQ(v.get_item("date"), value::make_date(int64_t(kDay) * 10000000 + 116444736000000000));
    EXPECT_EQ(keysOf(v.get_item("sender")), (std::vector<std::string>{"id", "name", "guest", "type"}));
    EXPECT_EQ(v.get_item("sender").get_item("id"), value("2002"));
    // A group message is addressed to no single person. The receiver is still a map, with an empty
    // id, so reading through it does not fail.
    EXPECT_EQ(v.get_item("receiver").get_item("id"), value(""));
    EXPECT_EQ(v.get_item("status"), value(""));

    // A kind outside the table converts as "unknown".
    auto odd = textAt(kDay, kPeer, 9);
    EXPECT_EQ(OM::ChatUtils::toValue(group, odd.get(), false, false).get_item("type"), value("unknown"));
    struct Kind {
        uint32_t type;
        const char* text;
    };
    // The last two entries are numbers without a kind of their own, one small and one the largest
    // possible. They guard the lookup against reading outside its table.
    for (const Kind& k : {Kind{UCC::UI::AMessage::Unknown, "unknown"}, Kind{UCC::UI::AMessage::Join, "join"},
                          Kind{UCC::UI::AMessage::Leave, "leave"}, Kind{UCC::UI::AMessage::Call, "call"},
                          Kind{5, "unknown"}, Kind{0xFFFFFFFF, "unknown"}}) {
        SCOPED_TRACE(k.type);
        auto one = textAt(kDay, kPeer, k.type);
        EXPECT_EQ(OM::ChatUtils::toValue(group, one.get(), false, false).get_item("type"), value(k.text));
    }

    // A pending message has no dates and is new, attachments or not.
    auto pending = textAt(kPending, kMe);
    // The file list is empty on purpose: "file" must be true from the meta's type alone, and the
    // missing files must not keep the message from being shown as new.
    pending->meta = R"({"type":"attachment","files":[]})";
    const value p = OM::ChatUtils::toValue(group, pending.get(), false, false);
    EXPECT_EQ(p.get_item("pending"), value(true));
    // The pending stamp has no real time in it, so converting it would give a date far in the
    // future. The dates are left out instead.
    EXPECT_TRUE(p.get_item("date").is_undefined());
    EXPECT_TRUE(p.get_item("editDate").is_undefined());
    EXPECT_EQ(p.get_item("status"), value("new"));
    EXPECT_EQ(p.get_item("file"), value(true));
}

// A continuation is a text that follows a text of the same sender within less than 300 seconds on
// the same day. A new day is decided first: the pair across midnight is just 120 seconds apart and
// still no continuation.
TEST_F(ChatCallValuesTest, NeighboursDecideNewDaysAndContinuations) {
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    struct Case {
        const char* name;
        uint32_t before;
        uint64_t beforeSender;
        uint32_t beforeType;
        uint32_t at;
        uint64_t sender;
        bool newDay;
        bool continuation;
    };
    const uint32_t text = UCC::UI::AMessage::Text;
    // The limit is exclusive, as 299 seconds continue and 300 do not. A pending message after a
    // confirmed one neither continues it nor starts a day, since its stamp cannot be compared with
    // a real time; two pending messages do belong together.
    const Case cases[] = {
        {"299 s after the same sender", kDay, kPeer, text, kDay + 299, kPeer, false, true},
        {"300 s after", kDay, kPeer, text, kDay + 300, kPeer, false, false},
        {"across midnight, 120 s", kNextMidnight - 60, kPeer, text, kNextMidnight + 60, kPeer, true, false},
        {"after the same sender's join", kDay, kPeer, UCC::UI::AMessage::Join, kDay + 5, kPeer, false, false},
        {"own after another's", kDay, kPeer, text, kDay + 5, kMe, false, false},
        {"another sender", kDay, 3003, text, kDay + 5, kPeer, false, false},
        {"pending after a confirmed one", kDay, kMe, text, kPending, kMe, false, false},
        {"pending after a pending one", kPending, kMe, text, kPending, kMe, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = textAt(c.before, c.beforeSender, c.beforeType);
        auto m = textAt(c.at, c.sender);
        // The neighbour is hooked in directly and not through a history, so the link has to be
        // undone by hand before the two messages of this round end.
        m->prev = before.get();
        const value v = OM::ChatUtils::toValue(group, m.get(), true, false);
        EXPECT_EQ(v.get_item("isNewDay"), value(c.newDay));
        // When there is no continuation the key is absent, so the expected value is undefined and
        // not false.
        EXPECT_EQ(v.get_item("isContinuation"), c.continuation ? value(true) : value());
        m->prev = nullptr;
    }
    auto first = textAt(kDay, kPeer);
    const value v = OM::ChatUtils::toValue(group, first.get(), true, false);
    // A message without a predecessor starts a new day, so the top of the history gets its date
    // line.
    EXPECT_EQ(v.get_item("isNewDay"), value(true));
    EXPECT_TRUE(v.get_item("isContinuation").is_undefined());

    // The gallery draws the newer record above; a deleted one there starts a new day.
    auto older = textAt(kDay, kPeer);
    auto newer = textAt(kDay + 10, kPeer);
    older->next = newer.get();
    // With the last argument true the message is compared with its successor. The two are 10
    // seconds apart and from one sender, so the older one continues the newer one above it.
    EXPECT_EQ(OM::ChatUtils::toValue(group, older.get(), true, true).get_item("isContinuation"), value(true));
    EXPECT_EQ(OM::ChatUtils::toValue(group, older.get(), true, true).get_item("isNewDay"), value(false));
    // A deleted neighbour counts as no neighbour at all: the older message now starts a day and
    // loses its continuation, just like the lone message above.
    newer->deleted = true;
    EXPECT_EQ(OM::ChatUtils::toValue(group, older.get(), true, true).get_item("isNewDay"), value(true));
    EXPECT_TRUE(OM::ChatUtils::toValue(group, older.get(), true, true).get_item("isContinuation").is_undefined());
    older->next = nullptr;
}

// The status word comes from the message itself, and in a text-message chat also from the delivery
// code. A code on a message in any other chat is still shown as "mdsCode" but has no say in the
// status.
TEST_F(ChatCallValuesTest, StatusWordsAndSMSDelivery) {
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    Team::TeamChat* sms = chat(1, UCP::ChatID(kMe, (uint64_t(1) << 56) | 15550100));
    struct Case {
        const char* name;
        bool smsChat;
        std::string text;
        std::string meta;
        bool edited;
        std::string code;
        const char* status;
    };
    const std::string attachment = R"({"type":"attachment","files":[]})";
    // The codes are compared exactly and with regard to case: "FAILED:SENT" fails, but the same in
    // lower case or with a blank behind it does not. BLOCKED, in contrast, counts anywhere inside
    // the code. A message with neither text nor meta is shown as deleted even though its changed
    // time would make it edited.
    const Case cases[] = {
        {"plain", false, "hi", "", false, "", ""},
        {"edited", false, "hi", "", true, "", "edited"},
        {"edited attachment message", false, "", attachment, true, "", ""},
        {"no text, no meta", false, "", "", true, "", "deleted"},
        {"sms failed", true, "hi", "", false, "FAILED:SENT", "delivery-failure"},
        {"sms blocked inside", true, "hi", "", false, "x-BLOCKED-y", "delivery-failure"},
        {"sms lower case", true, "hi", "", false, "failed:sent", ""},
        {"sms trailing blank", true, "hi", "", false, "FAILED:SENT ", ""},
        {"not an sms chat", false, "hi", "", false, "FAILED:SENT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = textAt(kDay, kPeer, UCC::UI::AMessage::Text, c.text);
        m->meta = c.meta;
        // One minute is added in the upper half, so the message counts as changed after it was
        // sent.
        if (c.edited) m->modTs = m->ts + (uint64_t(60) << 32);
        m->mds.code = c.code;
        const value v = OM::ChatUtils::toValue(c.smsChat ? sms : group, m.get(), true, false);
        EXPECT_EQ(v.get_item("status"), value(c.status));
        EXPECT_EQ(v.get_item("isSMS"), value(c.smsChat));
        EXPECT_EQ(v.get_item("mdsCode"), value(c.code));
    }
    auto mine = textAt(kDay, kMe);
    const value v = OM::ChatUtils::toValue(sms, mine.get(), true, false);
    // In a text-message chat both ends are telephones, so the own user appears as "phone" too when
    // sending.
    EXPECT_EQ(v.get_item("sender").get_item("type"), value("phone"));
    EXPECT_EQ(v.get_item("receiver").get_item("type"), value("phone"));
    EXPECT_EQ(v.get_item("group"), value(false));
    auto marked = textAt(kDay, kPeer);
    marked->deleted = true;
    EXPECT_EQ(OM::ChatUtils::toValue(group, marked.get(), true, false).get_item("status"), value("deleted"));
    // For a deleted message the key is missing altogether, while an ordinary message has it even
    // without reactions.
    EXPECT_TRUE(OM::ChatUtils::toValue(group, marked.get(), true, false).get_item("reactions_applied").is_undefined());
}

TEST_F(ChatCallValuesTest, ReactionsByCodeWithTheOwnOne) {
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    auto m = textAt(kDay, kPeer);
    // Each pair is a user id and a character code; the own user has two. 10084 is 2764 in hex and
    // 128077 is 1f44d, and those hex texts become the keys.
    m->emojis = {{5, 128077}, {kMe, 10084}, {kMe, 128077}};
    // The chat keeps one reaction per user; these go straight into the record as the service sends them.
    const value v = OM::ChatUtils::toValue(group, m.get(), true, false);
    EXPECT_EQ(v.get_item("reactions_applied"), value(true));
    const value reactions = v.get_item("reactions");
    ASSERT_TRUE(reactions.is_map());
    // The order is by numeric code. It is neither the order of arrival, where 1f44d came first,
    // nor the order of the texts, where "1f44d" would sort before "2764".
    EXPECT_EQ(keysOf(reactions), (std::vector<std::string>{"2764", "1f44d"}));
    EXPECT_EQ(reactions.get_item("2764"), value::make_array({value("1001")}));
    EXPECT_EQ(reactions.get_item("1f44d"), value::make_array({value("5"), value("1001")}));
    // Of the two own reactions the one shown is 1f44d, which stands later in the record and also
    // has the higher code.
    EXPECT_EQ(v.get_item("my_reaction"), value("1f44d"));
    EXPECT_EQ(keysOf(v).back(), "my_reaction");

    auto withdrawn = textAt(kDay, kPeer);
    // Code 0 marks a reaction taken back. It must not appear under a key "0", and with nothing
    // else left there is no "reactions" map either, although "reactions_applied" stays true.
    withdrawn->emojis = {{5, 0}};
    const value w = OM::ChatUtils::toValue(group, withdrawn.get(), true, false);
    EXPECT_EQ(w.get_item("reactions_applied"), value(true));
    EXPECT_TRUE(w.get_item("reactions").is_undefined());
    EXPECT_TRUE(w.get_item("my_reaction").is_undefined());

    auto others = textAt(kDay, kPeer);
    others->emojis = {{5, 128077}};
    // Once others have reacted, the own reaction is an empty string, in contrast to the undefined
    // above where no reaction is left.
    EXPECT_EQ(OM::ChatUtils::toValue(group, others.get(), true, false).get_item("my_reaction"), value(""));
}

// A quote carries enough in its meta to be shown when the quoted message is not in the history:
// time, author and text. The id alone depends on finding the record, and is empty until then.
TEST_F(ChatCallValuesTest, AQuoteOfAMessageNoLongerThereAndACallRecord) {
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    const uint64_t quoted = (uint64_t(kDay - 100) << 32) | 4;
    auto reply = textAt(kDay, kPeer);
    reply->meta = R"({"type":"quote","sentTS":)" + std::to_string(quoted) + R"(,"fromUID":3003,"fromName":"Cy"})";
    reply->altText = "the quoted words";
    const value v = OM::ChatUtils::toValue(group, reply.get(), true, false);
    const value quote = v.get_item("quote");
    EXPECT_EQ(keysOf(quote), (std::vector<std::string>{"timestamp", "seconds", "author", "text", "id"}));
    // The stamp has 19 digits, so one zero fills it up to 20; the ten digits of the seconds need
    // ten zeros.
    EXPECT_EQ(quote.get_item("timestamp"), value("0" + std::to_string(quoted)));
    EXPECT_EQ(quote.get_item("seconds"), value("0000000000" + std::to_string(kDay - 100)));
    EXPECT_EQ(quote.get_item("author").get_item("id"), value("3003"));
    EXPECT_EQ(quote.get_item("text"), value("the quoted words"));
    EXPECT_EQ(quote.get_item("id"), value(""));
    EXPECT_EQ(v.get_item("alt_text"), value("the quoted words"));

    // Once the chat's history holds the quoted message, the quote names that record.
    auto kept = textAt(kDay - 100, 3003);
    // textAt puts 1 into the lower half of a stamp while the quoted one has 4. The lookup goes by
    // the full stamp, so it has to be set to the same value or the quote would stay without an id.
    kept->ts = quoted;
    kept->objectId = 77;
    group->messages().history().putMessage(kept.get(), nullptr, false);
    EXPECT_EQ(OM::ChatUtils::toValue(group, reply.get(), true, false).get_item("quote").get_item("id"),
              value("00000000000000000077"));

    auto call = textAt(kDay, kPeer);
    call->meta = R"({"type":"TCC","status":"live"})";
    // The meta kind is set by hand next to the meta text. The message itself is still of the Text
    // kind, and the meta is what turns its type into "call" and adds "call_info".
    call->metaType = UCC::UI::AMetaMessage::TCC;
    const value c = OM::ChatUtils::toValue(group, call.get(), true, false);
    EXPECT_EQ(c.get_item("type"), value("call"));
    EXPECT_EQ(c.get_item("call_info").get_item("status"), value(2));
}

// A meeting attendee in that role and room; its display name is the one the attendee value shows.
std::shared_ptr<Meeting::Attendee::ConferenceAttendee> inMeeting(const std::string& name, rz::types::CallRole role,
                                                                 rz::types::CallRole extraRole, int room,
                                                                 uint32_t session) {
    rz::meeting::MeetingAttendeeData record;
    record.alive = true;
    record.sessionId = rz::types::SessionId(session);
    record.primaryIdentifier = name;
    record.role = role;
    record.extraRole = extraRole;
    record.room = room;
    return std::make_shared<Meeting::Attendee::ConferenceAttendee>(record);
}

// An attendee joins a chat member or a guest to a meeting entry that may be missing. With an
// entry, the name comes from the meeting and four keys are added; without one, the name comes from
// the chat's record and those keys are absent.
TEST_F(ChatCallValuesTest, AnAttendeeValueCarriesTheMeetingOnlyWhileInIt) {
    using rz::types::CallRole;
    const uint64_t phoneUser = (uint64_t(1) << 56) | 15550100;
    Team::TeamChat* pair = chat(1, UCP::ChatID(kMe, kPeer));
    Team::TeamChat* phone = chat(1, UCP::ChatID(kMe, phoneUser));
    Team::TeamChat* group = chat(2, UCP::ChatID((uint64_t(1) << 60) | 4, 5));
    Team::TeamChat* meeting = chat(4, UCP::ChatID((uint64_t(3) << 60) | 123456789, 0));
    // The other party of each private chat, under its display name.
    const auto peerOf = [](Team::TeamChat* c, uint64_t uid) -> UCC::UI::AMember* {
        // The private chat has to be given its members before one can be found. The display name
        // is then set on the member's record, so that it can be told apart from the name used in
        // the meeting.
        c->doCreate();
        UCC::UI::AMember* m = c->findMember(uid);
        if (m && m->user && m->user->info()) m->user->info()->info.displayName = "Peer Record";
        return m;
    };
    UCC::UI::AMember* pairPeer = peerOf(pair, kPeer);
    UCC::UI::AMember* phonePeer = peerOf(phone, phoneUser);
    // The members found are dereferenced below and put into the table, so the test stops here if
    // either chat did not get its other party.
    ASSERT_NE(pairPeer, nullptr);
    ASSERT_NE(phonePeer, nullptr);
    ASSERT_NE(pairPeer->user->info(), nullptr);

    // The guest has the number 77 but is shown under its identifier, "g-77", so the expected ids
    // in the table are not numbers.
    RefObj::Ptr<UCC::UI::AGuestInfo> guestInfo(new UCC::UI::AGuestInfo(UCC::UserChatID{UCP::ChatID(), kMe}, 77));
    UCC::GuestInfo given;
    given.identifier = "g-77";
    given.name = "Guest Record";
    guestInfo->syncInfo(given);
    RefObj::Ptr<UCC::UI::AGuest> guest(new UCC::UI::AGuest(guestInfo.get()));

    const std::vector<std::string> chatKeys = {"id", "name", "guest", "type"};
    const std::vector<std::string> allKeys = {"id", "name", "guest", "type", "role", "extraRole", "room", "session_id"};
    struct Case {
        const char* what;
        Team::TeamChat* chat;
        UCC::UI::AMember* member;  // none: the guest
        std::shared_ptr<Meeting::Attendee::ConferenceAttendee> attendee;
        std::string id, name;
        bool guest;
        std::string type;
        int role, extraRole, room;
        std::string session;
    };
    // Cases without an attendee have zeros for role, room and session that are never compared. The
    // session 3000000000 is above 2^31, so it would turn negative as a signed 32-bit number; as
    // text it arrives unchanged.
    const Case cases[] = {
        {"member not in the meeting", pair, pairPeer, nullptr, "2002", "Peer Record", false, "", 0, 0, 0, ""},
        {"telephone peer of a private chat", phone, phonePeer, nullptr, Team::ChatUtils::UID_2_STR(phoneUser),
         "Peer Record", false, "phone", 0, 0, 0, ""},
        {"moderator member", pair, pairPeer, inMeeting("Pat Host", CallRole::Moderator, CallRole::None, 0, 41), "2002",
         "Pat Host", false, "", 1, 0, 0, "41"},
        {"guest co-host in a breakout room", meeting, nullptr,
         inMeeting("Guest On Call", CallRole::Moderator, CallRole::CoHost, 3, 42), "g-77", "Guest On Call", true, "", 1,
         129, 3, "42"},
        {"guest panelist of a group chat, session past 2^31", group, nullptr,
         inMeeting("Panel", CallRole::Speaker, CallRole::Panelist, -1, 3000000000u), "g-77", "Panel", true, "", 2, 130,
         -1, "3000000000"},
        {"guest not in the meeting", group, nullptr, nullptr, "g-77", "Guest Record", true, "", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing member selects the guest, so one table serves both constructors.
        const Team::ChatAttendee attendee =
            c.member ? Team::ChatAttendee(c.member, c.attendee) : Team::ChatAttendee(guest.get(), c.attendee);
        const value v = OM::ChatUtils::toValue(c.chat, attendee);
        // Comparing the whole key list also proves the negative case: for someone outside the
        // meeting, "role" and its companions must be absent and not merely zero.
        EXPECT_EQ(keysOf(v), c.attendee ? allKeys : chatKeys);
        EXPECT_EQ(v.get_item("id"), value(c.id));
        EXPECT_EQ(v.get_item("name"), value(c.name));
        EXPECT_EQ(v.get_item("guest"), value(c.guest));
        EXPECT_EQ(v.get_item("type"), value(c.type));
        if (c.attendee) {
            EXPECT_EQ(v.get_item("role"), value(c.role));
            EXPECT_EQ(v.get_item("extraRole"), value(c.extraRole));
            EXPECT_EQ(v.get_item("room"), value(c.room));
            EXPECT_EQ(v.get_item("session_id"), value(c.session));
        }
    }
}

// The own user's status 0 means appearing offline only while the chat is connected.
class OwnUserOnlineTest : public teamchat_testing::TeamClientFixture {};

// Follows the own user through three states of the client: connected, disconnected and gone. With
// status 0 it shows 0 in the first state and -1 in the other two.
TEST_F(OwnUserOnlineTest, OwnZeroStatusIsOfflineWhileConnectedAndUnknownWithoutTheChat) {
    RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(kMe));
    info->info.groups = {7};
    info->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(0, "")));
    RefObj::Ptr<AUser> own(new AUser(info.get(), nullptr, kMe));
    // Shares the record with the own user and differs in the viewing user alone. That is why the
    // same status 0 reads as -1 here even while connected.
    RefObj::Ptr<AUser> other(new AUser(info.get(), nullptr, kPeer));
    EXPECT_EQ(OM::ChatUtils::toValue(own.get()).get_item("onlineStatus"), value(0));
    EXPECT_EQ(OM::ChatUtils::toValue(other.get()).get_item("onlineStatus"), value(-1));
    server->drop();
    // The client learns of the dropped connection with a delay, so the loop is pumped until it is
    // no longer ready; converting at once could still see the old state.
    ASSERT_TRUE(pumpUntil([&] { return !client->isReady(); }));
    EXPECT_EQ(OM::ChatUtils::toValue(own.get()).get_item("onlineStatus"), value(-1));
    // Now there is no client at all, which the conversion has to bear as well as a disconnected
    // one.
    releaseClient();
    EXPECT_EQ(OM::ChatUtils::toValue(own.get()).get_item("onlineStatus"), value(-1));
}

// The remote files as the chat values look them up: attachments by storage id, cached preview images by address.
class KnownFiles final : public RemoteFile::IRemoteFileContainer {
public:
    std::shared_ptr<RemoteFile::Attachment> getAttachment(const std::string& sid) override {
        // Looks up with find, because indexing the map would insert an empty entry for each id
        // that was merely asked about.
        auto it = attachments.find(sid);
        return it == attachments.end() ? nullptr : it->second;
    }
    std::shared_ptr<RemoteFile::LinkPreviewImage> getLinkPreviewFile(const std::string& url) override {
        auto it = previews.find(url);
        return it == previews.end() ? nullptr : it->second;
    }
    bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return false; }

    // The tests fill these maps directly. The container is installed by plain pointer, so it must
    // be uninstalled before this object ends.
    std::map<std::string, std::shared_ptr<RemoteFile::Attachment>> attachments;
    std::map<std::string, std::shared_ptr<RemoteFile::LinkPreviewImage>> previews;
};

// The entries come from the message's meta, and an item whose storage id the remote files know
// gets more: a state, a path and a live thumbnail. Two of the six entries are known here, one with
// its file in place and one without.
TEST_F(ChatCallValuesTest, AttachmentEntriesJoinEachItemToWhatTheRemoteFilesKnow) {
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    // mkdtemp writes the final name over the X characters, so this must be an array that can be
    // changed and not a pointer to a literal.
    char pattern[] = "/tmp/cvn_chat_attachments_XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir / "attachments");
    const auto png = cvn::testing::makePicture("png", 20, 10);
    const std::filesystem::path sentPicture = dir / "sent.png";
    std::ofstream(sentPicture, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    RemoteFile::FileSystemWorker worker("VZMNGR-values");
    worker.start();
    KnownFiles files;
    UCC::UI::AttachmentMessage::ItemInfo ready;
    ready.sid = "ready-sid";
    ready.name = "sent.png";
    ready.status = UCC::UI::AttachmentMessage::Ready;
    ready.localPath = sentPicture.string();
    UCC::UI::AttachmentMessage::ItemInfo odd = ready;
    odd.sid = "odd-sid";
    // This status is outside the ones the attachment understands, and the local path is cleared
    // below, so the attachment stays in state None. It is known to the container and yet has
    // nothing to show.
    odd.status = 7;
    odd.localPath.clear();
    for (const auto& item : {ready, odd})
        files.attachments[item.sid] = std::make_shared<RemoteFile::Attachment>(
            item, group->info()->id().cid, 1, 0, dir / "attachments", worker, RemoteFile::AttachmentLinks{});
    // Both states are checked beforehand, so a failure further down points at the conversion and
    // not at the setup.
    ASSERT_EQ(files.attachments["ready-sid"]->getState(), RemoteFile::Attachment::Ready);
    ASSERT_EQ(files.attachments["odd-sid"]->getState(), RemoteFile::Attachment::None);
    RemoteFile::setContainer(&files);

    auto m = textAt(kDay, kPeer);
    // The message's own sid, name and status form the first entry, and the five items follow,
    // which makes six. The items cover a type taken from the address, no type at all, a numeric
    // status, a failed one and the two known files.
    m->meta = R"({"type":"attachment","atype":"file","sid":"p-sid","name":"a:b?.PNG","status":"pending",)"
              R"("size":5000000000,"publishURI":"https://f.example/p/1","items":[)"
              R"({"sid":"url-sid","name":"archive","status":"ready","publishURI":"https://f.example/x/file.tar.gz"},)"
              R"({"sid":"none-sid","name":"plain","status":5,"publishURI":"https://localhost/x/none"},)"
              R"({"sid":"failed-sid","name":"f.txt","status":"failed"},)"
              R"({"sid":"ready-sid","name":"sent.png","status":"ready","size":12},)"
              R"({"sid":"odd-sid","name":"sent.png","status":"ready"}]})";
    const value v = OM::ChatUtils::toValue(group, m.get(), true, false);
    const value entries = v.get_item("attachments");
    ASSERT_TRUE(entries.is_array());
    ASSERT_EQ(entries.length(), 6u);
    struct Row {
        const char* name;
        const char* type;
        int status;
        bool downloading;
    };
    // Characters not fit for file names become underscores, so "a:b?.PNG" gives "a_b_.PNG". The
    // type is the lower-case ending of the name, or failing that of the address: "archive" gets
    // "gz" from file.tar.gz, and "plain" finds none in either place.
    const Row rows[] = {
        {"a_b_.PNG", "png", 2, false}, {"archive", "gz", 1, false},  {"plain", "", 0, false},
        {"f.txt", "txt", 7, false},    {"sent.png", "png", 3, true}, {"sent.png", "png", 1, true},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const value e = entries.get_item(i);
        EXPECT_EQ(e.get_item("name"), value(rows[i].name));
        EXPECT_EQ(e.get_item("type"), value(rows[i].type));
        EXPECT_EQ(e.get_item("status"), value(rows[i].status));
        const std::vector<std::string> keys =
            rows[i].downloading
                ? std::vector<std::string>{"name",  "url",  "size",      "sid",  "progress",
                                           "state", "path", "thumbnail", "type", "status"}
                : std::vector<std::string>{"name", "url", "size", "sid", "progress", "thumbnail", "type", "status"};
        EXPECT_EQ(keysOf(e), keys);
        EXPECT_TRUE(e.get_item("thumbnail").is_asset());
        if (!rows[i].downloading) {
            // Entries unknown to the remote files carry the integer -1 for no progress, while the
            // known ones below carry a floating-point -1.0.
            EXPECT_EQ(e.get_item("progress"), value(-1));
        }
    }
    const value first = entries.get_item(size_t(0));
    EXPECT_EQ(first.get_item("size"), value(int32_t(uint32_t(5000000000ull))));
    EXPECT_EQ(first.get_item("url"), value("https://f.example/p/1"));
    EXPECT_EQ(v.get_item("status"), value("pending")) << "an item the server still prepares";
    const value sent = entries.get_item(size_t(4));
    EXPECT_EQ(sent.get_item("state"), value("downloading"));
    EXPECT_EQ(sent.get_item("progress"), value(-1.0));
    EXPECT_EQ(sent.get_item("path"), value(sentPicture.string()));
    // The thumbnail is an object with methods, not a plain value, so its state is asked for by a
    // call. Known files answer with their storage id, unknown ones with undefined.
    const value state = cvn::uikit::Kit::callMethod(sent.get_item("thumbnail").get_asset(), "getState", {});
    EXPECT_EQ(state.get_item("sid"), value("ready-sid"));
    EXPECT_EQ(entries.get_item(size_t(5)).get_item("path"), value(""));
    EXPECT_TRUE(
        cvn::uikit::Kit::callMethod(entries.get_item(size_t(0)).get_item("thumbnail").get_asset(), "getState", {})
            .is_undefined());

    // A sent file the remote files do not follow keeps the item's own path.
    auto own = textAt(kDay + 1, kMe);
    own->meta = R"({"type":"attachment","sid":"x-sid","name":"x.bin","status":"ready"})";
    const value plain = OM::ChatUtils::toValue(group, own.get(), true, false);
    EXPECT_EQ(plain.get_item("status"), value(""));
    // The key is absent here, in contrast to the empty string of the known item without a local
    // file.
    EXPECT_TRUE(plain.get_item("attachments").get_item(size_t(0)).get_item("path").is_undefined());

    // The order matters: the container is uninstalled before its contents go, the attachments are
    // dropped before the worker they were built on stops, and the directory is removed once the
    // worker has ended and can no longer use it.
    RemoteFile::setContainer(nullptr);
    files.attachments.clear();
    worker.stop(true);
    worker.wait();
    std::filesystem::remove_all(dir);
}

// Both addresses are looked up in the container. The first has a finished download and is replaced
// by its local file address; the second is unknown and keeps the address from the message.
TEST_F(ChatCallValuesTest, LinkPreviewsShowTheCachedImageWhereThereIsOne) {
    setRecordingLocations();
    Team::TeamChat* group = chat(2, UCP::ChatID(5, 6));
    KnownFiles files;
    auto cached = std::make_shared<RemoteFile::LinkPreviewImage>(UCP::ChatID(5, 6), 1, "https://img.example/a.png");
    cached->state = RemoteFile::DownloadFile::ready;
    cached->path = "/cache/a.png";
    // The value shows this address and not the bare path set above it, so the two are kept
    // different.
    cached->fileUrl = "file:///cache/a.png";
    files.previews["https://img.example/a.png"] = cached;
    RemoteFile::setContainer(&files);
    auto m = textAt(kDay, kPeer);
    m->appMeta =
        R"({"urls":[{"url":"https://a.example/","title":"A","description":"about a",)"
        R"("img":"https://img.example/a.png"},{"url":"https://b.example/","img":"https://img.example/b.png"}]})";
    const value urls =
        OM::ChatUtils::toValue(group, m.get(), true, false).get_item("links_preview_data").get_item("urls");
    ASSERT_EQ(urls.length(), 2u);
    EXPECT_EQ(keysOf(urls.get_item(size_t(0))), (std::vector<std::string>{"url", "img", "title", "description"}));
    EXPECT_EQ(urls.get_item(size_t(0)).get_item("img"), value("file:///cache/a.png"));
    EXPECT_EQ(urls.get_item(size_t(0)).get_item("title"), value("A"));
    EXPECT_EQ(urls.get_item(size_t(1)).get_item("img"), value("https://img.example/b.png"));
    // The second link has no description in the meta, and the key must still be there as an empty
    // string.
    EXPECT_EQ(urls.get_item(size_t(1)).get_item("description"), value(""));
    RemoteFile::setContainer(nullptr);
}

// This client's own upload of a message's two files, each with a preview, held at the storage service on one part.
class UploadEntriesTest : public teamchat_testing::TeamClientFixture {};

// The storage service stops answering at a chosen part, which freezes the upload so that its
// progress can be compared exactly. Two rounds hold it at the second item's preview and at its
// file.
TEST_F(UploadEntriesTest, AnUploadingMessagesEntriesShowWhatTheUploadSentOfEachItem) {
    struct Row {
        const char* part;
        size_t storedBeforeHold;  // Parts go: first preview, first file, second preview, second file.
        double first;
        double second;
    };
    // An item's progress is the bytes sent for preview and file divided by the size of the file
    // alone, so it can pass 1: the first item ends at 7300 / 7000. With two parts stored, the held
    // third part is the second preview and gives 200 / 5000 = 0.04. With three stored, it is the
    // second file, giving 5200 / 5000 = 1.04. Bytes of the held part count as sent although the
    // service has not stored it.
    const Row rows[] = {
        {"second preview", 2, (7000.0 + 300) / 7000, 200.0 / 5000},
        {"second file", 3, (7000.0 + 300) / 7000, (5000.0 + 200) / 5000},
    };
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    char pattern[] = "/tmp/cvn_upload_entries_XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    // The sizes are what the expected fractions rest on; the content is of no interest. One name
    // ends in capitals to show that the type is made lower case.
    for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{
             {"a.pdf", 7000}, {"a-small.png", 300}, {"b.PDF", 5000}, {"b-small.png", 200}})
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'u');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.part);
        auto storage = std::make_unique<cvn::testing::FakeStorageService>();
        storage->holdUploadsAfter(row.storedBeforeHold);
        // A reference into the client's own settings, so the assignments below take effect at
        // once. They have to be made before the message is sent, and again in each round because
        // the service is a new one.
        CVN4D::StorageInfo& settings = client->storageInfo();
        settings.baseAddress = storage->baseUrl();
        settings.containerId = storage->containerSid();
        settings.authKind = CVN4D::StorageInfo::Bearer;
        settings.token = storage->token();
        UCC::UI::SendMessageRequest request;
        request.addAttachment((dir / "a.pdf").string(), "a.pdf", 1);
        request.addAttachment((dir / "b.PDF").string(), "b.PDF", 1);
        // addAttachment takes just the file, so the previews are filled in afterwards, while the
        // request has not been sent yet.
        request.attachments[0].previewPath = (dir / "a-small.png").string();
        request.attachments[1].previewPath = (dir / "b-small.png").string();
        chat->sendMessage(request);
        // sendMessage leaves the message it created in the request. Its stamp is the key under
        // which the client finds the upload, and a stamp one higher must find none.
        UCC::UI::AMessage* m = request.message.get();
        ASSERT_NE(m, nullptr);
        ASSERT_NE(client->findUploader(m->ts), nullptr);
        EXPECT_EQ(client->findUploader(m->ts + 1), nullptr);

        value entries;
        const bool reached = pumpUntil([&] {
            entries = OM::ChatUtils::toValue(chat, m, true, false).get_item("attachments");
            // The shape is checked before the progress, since the entries may not be complete in
            // the first passes. Waiting for the second item is enough: the parts go in order, so
            // the first item has been sent by then.
            return entries.is_array() && entries.length() == 2 &&
                   entries.get_item(size_t(1)).get_item("progress") == value(row.second);
        });
        // A mere expectation, so that after a timeout the loop below still reports which progress
        // was reached; the length has to be right, though, before it indexes the entries.
        EXPECT_TRUE(reached);
        ASSERT_EQ(entries.length(), 2u);
        const double expected[] = {row.first, row.second};
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const value e = entries.get_item(i);
            // An upload has a "state" but no "path", which sets it apart from a known download
            // with its ten keys.
            EXPECT_EQ(keysOf(e), (std::vector<std::string>{"name", "url", "size", "sid", "progress", "state",
                                                           "thumbnail", "type", "status"}));
            EXPECT_EQ(e.get_item("progress"), value(expected[i]));
            EXPECT_EQ(e.get_item("state"), value("uploading"));
            EXPECT_EQ(e.get_item("type"), value("pdf"));
            ASSERT_TRUE(e.get_item("thumbnail").is_asset());
            EXPECT_TRUE(cvn::uikit::Kit::callMethod(e.get_item("thumbnail").get_asset(), "getState", {}).is_undefined())
                << "an upload shows no thumbnail";
        }

        // The same files in a message this client does not upload: no upload to show.
        auto other = textAt(1700000100, kPeer);
        // The names and sizes equal those of the running upload, but the message has another stamp
        // and sender. It must not borrow the progress, which shows that uploads are matched by
        // message and not by file.
        other->meta = R"({"type":"attachment","atype":"file","status":"ready","name":"a.pdf","size":7000,)"
                      R"("sid":"s-a","items":[{"status":"ready","name":"b.PDF","size":5000,"sid":"s-b"}]})";
        const value third = OM::ChatUtils::toValue(chat, other.get(), true, false).get_item("attachments");
        ASSERT_TRUE(third.is_array());
        EXPECT_EQ(third.get_item(size_t(0)).get_item("progress"), value(-1));
        EXPECT_TRUE(third.get_item(size_t(0)).get_item("state").is_undefined());

        // The service goes, and with it the held part: the upload ends.
        storage.reset();
        // The upload has to be over before the next round points the client at another service,
        // and before the files it reads are deleted.
        EXPECT_TRUE(pumpUntil([&] { return client->uploadersRunning() == 0; }));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace chat_values_test
