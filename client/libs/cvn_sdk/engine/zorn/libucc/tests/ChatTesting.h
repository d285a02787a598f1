/*
 * Supplies a gtest fixture that drives a chat client against a fake server, and a listener that
 * stores the client's callbacks for later assertions. start() creates the client with the recorder
 * as its listener and connects; the wait helpers then run the io context until the recorder, or
 * the server, shows the expected result. Client callbacks and test assertions share the recorder's
 * vectors without a lock, so the io context has to run on the test thread. TearDown() releases the
 * client before it drains the io context.
 */
#pragma once

#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {

// Records what the chat client reports; owned by the test, never deleted by the client.
class RecordingChatListener : public UCC::Client::Listener {
public:
    struct Err {
        uint32_t category;
        uint32_t code;
        std::string title;
        std::string details;
    };
    struct Progress {
        uint32_t channel;
        uint32_t cookie;
        UCC::ProgressStatus status;
        uint32_t type = 0;
        std::string via;  // the callback, for those that share a record shape
    };

    void destroyUCCListener() override {}
    void onRequestStarted(uint32_t id) override { started.push_back(id); }
    void onRequestFinished(uint32_t id) override { finished.push_back(id); }
    void onServerTime(uint64_t t) override {
        serverTime = t;
        serverTimes.push_back(t);
    }
    void uccStateChanged(UCC::ConnectionState s) override { states.push_back(s); }
    // Copies the fields out, so a recorded error does not depend on how long the client keeps e.
    void uccError(UCC::Error* e) override { errors.push_back({e->category, e->code, e->title, e->details}); }
    void uccOnStorageInfo(const CVN4D::StorageInfo& info) override { storage.push_back(info); }
    // Only the length of the payload is kept; the bytes cannot be checked through this recorder.
    void uccUserData(uint32_t kind, uint64_t value, const uint8_t*, uint32_t length) override {
        userData.push_back({kind, value, length});
    }
    // This callback carries no channel, so the record gets channel 0.
    void uccUserDataProgress(uint32_t cookie, UCC::ProgressStatus& s) override {
        progress.push_back({0, cookie, copy(s), 0, ""});
    }
    // Callbacks whose content is not kept all bump the one events counter, so a test can tell how
    // many arrived but not which kind.
    void uccOnPersonalInvite(const UCC::PersonalInviteInfo&) override { ++events; }
    void uccOnSessionReady(uint32_t channel, uint64_t uid) override { sessionReady.push_back({channel, uid}); }
    void uccOnSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token) override {
        subChannels.push_back({channel, uid, token});
    }
    void uccOnContactStatus(uint32_t, uint64_t uid, uint32_t, RefObj::Ptr<UCC::ContactStatus>) override {
        statuses.push_back(uid);
    }
    void uccOnRosterItemUpdated(uint32_t, RefObj::Ptr<UCC::RosterContactInfo> item, bool) override {
        roster.push_back({item->uid, item->groupId});
    }
    bool uccOnRosterGroupInfo(uint32_t, uint64_t, UCP::PKT::KVPacket::Iterator&) override { return groupInfoAnswer; }
    // Records only the key at the iterator's current position, or 0 when the iterator is not
    // valid; the remaining entries are not read.
    void uccOnUserInfo(uint32_t, uint64_t uid, UCP::PKT::KVPacket::Iterator& it) override {
        userInfo.push_back({uid, it.isValid() ? it.key() : 0});
    }
    void loadChatProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override { record(ch, cookie, s); }
    void uccStartRoomProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override {
        record(ch, cookie, s, 0, "uccStartRoomProgress");
    }
    void uccRoomJoinProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override {
        record(ch, cookie, s, 0, "uccRoomJoinProgress");
    }
    void uccRoomKickProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override {
        record(ch, cookie, s, 0, "uccRoomKickProgress");
    }
    void uccRoomLeaveProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override {
        record(ch, cookie, s, 0, "uccRoomLeaveProgress");
    }
    void uccRoomSubjectProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override {
        record(ch, cookie, s, 0, "uccRoomSubjectProgress");
    }
    void uccRoomUpdated(uint32_t, const UCC::RoomUpdateInfo& info) override { roomUpdates.push_back(info); }
    void uccRoomJoined(uint32_t, const UCC::RoomJoinInfo& info) override { joins.push_back(info); }
    void uccRoomKick(uint32_t, const UCC::RoomKickInfo& info) override { kicks.push_back(info); }
    void uccChatGuestJoined(uint32_t, const UCC::GuestJoinLeaveInfo&) override { ++events; }
    void uccChatGuestLeave(uint32_t, const UCC::GuestJoinLeaveInfo&) override { ++events; }
    void uccChatMessageProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override {
        record(ch, cookie, s, 0, "uccChatMessageProgress");
    }
    // Leaves via empty, as do the chat load, message user data, history and recent chats
    // callbacks, so their records cannot be told apart by name.
    void uccConfInviteProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override { record(ch, cookie, s); }
    void uccMessageUserDataProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s) override {
        record(ch, cookie, s);
    }
    void uccNotification(uint32_t, RefObj::Ptr<UCC::ChatNotification>) override { ++events; }
    void uccChatMessage(uint32_t, RefObj::Ptr<UCC::ChatMessage> m) override { messages.push_back(m); }
    void uccMessageUserData(uint32_t, RefObj::Ptr<UCC::MessageUserData>) override { ++events; }
    void uccMRS(uint32_t, UCC::MRSNotification&) override { ++events; }
    void uccMDS(uint32_t, UCC::MDSNotification&) override { ++events; }
    void uccChatConfig(uint32_t, const UCC::UserChatID&, uint32_t value) override { configs.push_back(value); }
    void uccChatInfo(uint32_t, const UCC::UserChatID&, uint32_t) override { ++events; }
    void uccConfInvite(uint32_t, RefObj::Ptr<UCC::ConfInvite> invite) override { invites.push_back(invite); }
    void uccOnPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse&) override { ++events; }
    void uccHistoryProgress(uint32_t ch, uint32_t cookie, uint32_t type, UCC::ProgressStatus& s) override {
        record(ch, cookie, s, type);
    }
    // Here type comes after the status, while uccHistoryProgress has it before; both end up in
    // Progress::type.
    void uccRecentChatsProgress(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s, uint32_t type) override {
        record(ch, cookie, s, type);
    }

    static UCC::ProgressStatus copy(const UCC::ProgressStatus& s) { return s; }
    // Appends to the one progress list, which keeps arrival order across all operations. For
    // example, uccRoomKickProgress with channel 7 and cookie 42 stores {7, 42, status, 0,
    // "uccRoomKickProgress"}. The status is copied because the callback only lends a reference.
    void record(uint32_t ch, uint32_t cookie, UCC::ProgressStatus& s, uint32_t type = 0, const char* via = "") {
        progress.push_back({ch, cookie, copy(s), type, via});
    }
    // Forgets what was recorded but leaves groupInfoAnswer as the test set it. Afterwards state()
    // reports Disconnected even if the client is still connected, so established() then needs a
    // fresh Established callback. A new recording field must be reset here too.
    void clear() {
        states.clear(), errors.clear(), started.clear(), finished.clear(), progress.clear(), storage.clear();
        userData.clear(), sessionReady.clear(), subChannels.clear(), statuses.clear(), roster.clear();
        userInfo.clear(), roomUpdates.clear(), joins.clear(), kicks.clear(), messages.clear(), invites.clear();
        configs.clear();
        serverTime = 0;
        serverTimes.clear();
        events = 0;
    }
    // The latest reported state; with nothing reported yet it falls back to Disconnected.
    UCC::ConnectionState state() const { return states.empty() ? UCC::Disconnected : states.back(); }

    std::vector<UCC::ConnectionState> states;
    std::vector<Err> errors;
    std::vector<uint32_t> started, finished;
    std::vector<Progress> progress;
    std::vector<CVN4D::StorageInfo> storage;
    struct UD {
        uint32_t kind;
        uint64_t value;
        uint32_t length;
    };
    std::vector<UD> userData;
    std::vector<std::pair<uint32_t, uint64_t>> sessionReady;
    struct Sub {
        uint32_t channel;
        uint64_t uid;
        std::string token;
    };
    std::vector<Sub> subChannels;
    std::vector<uint64_t> statuses;
    std::vector<std::pair<uint64_t, uint64_t>> roster;
    std::vector<std::pair<uint64_t, uint32_t>> userInfo;
    std::vector<UCC::RoomUpdateInfo> roomUpdates;
    std::vector<UCC::RoomJoinInfo> joins;
    std::vector<UCC::RoomKickInfo> kicks;
    // Holds references, not copies, so the message objects stay alive until clear() or the
    // recorder's destruction.
    std::vector<RefObj::Ptr<UCC::ChatMessage>> messages;
    std::vector<RefObj::Ptr<UCC::ConfInvite>> invites;
    std::vector<uint32_t> configs;
    // The latest value only, with 0 also meaning none since clear(); serverTimes keeps the full
    // sequence.
    uint64_t serverTime = 0;
    std::vector<uint64_t> serverTimes;
    // The value uccOnRosterGroupInfo returns to the client; set it before the callback is
    // expected.
    bool groupInfoAnswer = false;
    int events = 0;
};

// One CA for the whole executable, trusted by the process's TLS engine.
inline const TestPki& chatPki() {
    // Built on the first call and deliberately not deleted, so it stays valid through static
    // destruction. The function is inline, so all translation units share this one instance.
    static const TestPki* pki = [] {
        auto* made = new TestPki();
        made->trustForTesting();
        return made;
    }();
    return *pki;
}

// A client on an io context that the test thread runs, with a manual clock for its timers.
class ChatClientFixture : public ::testing::Test {
protected:
    // gtest runs this once per suite; a derived fixture that declares its own SetUpTestSuite hides
    // it and has to call it.
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    // The setting is static and outlives the test, which is why TearDown() switches it back.
    void SetUp() override { UCC::Client::setAllowPlainLoginForTesting(true); }
    void TearDown() override {
        client = nullptr;
        ASIO::BaseHTTPLoader::setDefaultProxy({});
        // A stopped io context returns from run_for at once, so without restart() the handlers
        // left over from releasing the client would not run.
        io.restart();
        io.run_for(std::chrono::milliseconds(300));
        UCC::Client::setAllowPlainLoginForTesting(false);
    }

    void start(const std::string& url, const std::string& clientText = "") {
        // Later calls reuse the existing client, so a test can reconnect by calling start() again;
        // clientText then has no effect.
        if (!client) client = RefObj::Ptr<UCC::Client>(new UCC::Client(io, &listener, clientText));
        UCC::ConnectionInfo info;
        info.url = url;
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info);
    }
    bool established() {
        return runUntil(
            io, [&] { return listener.state() == UCC::Established; }, std::chrono::seconds(15));
    }
    bool disconnected() {
        // The check for an empty list matters: state() also gives Disconnected before any
        // callback, and the wait would otherwise succeed immediately.
        return runUntil(io, [&] { return !listener.states.empty() && listener.state() == UCC::Disconnected; });
    }
    static std::string plainUrl(const FakeChatServer& s) {
        return "ws://127.0.0.1:" + std::to_string(s.port()) + "/4u";
    }
    // Runs the client until the server received the nth packet of the command.
    std::optional<chatwire::Packet> serverGot(FakeChatServer& server, uint32_t command, size_t nth = 1) {
        std::optional<chatwire::Packet> got;
        // Polls with a zero timeout because the client runs on this same thread; a blocking wait
        // would stop it from sending the packet. If the wait runs out, got is still empty.
        runUntil(io, [&] { return (got = server.waitFor(command, nth, std::chrono::milliseconds(0))).has_value(); });
        return got;
    }
    // Lets the io thread and the server exchange whatever is in flight.
    void settle() {
        runUntil(
            io, [] { return false; }, std::chrono::milliseconds(150));
    }

    // Declared first, so destroyed last: clock is built on io, and client holds references to both
    // io and listener.
    boost::asio::io_context io;
    ManualTimerQueue clock{io};
    RecordingChatListener listener;
    RefObj::Ptr<UCC::Client> client;
};

}  // namespace cvn::testing
