#pragma once

// The team chat and the softphone as a chat call meets them: a chat that records what it tells the chat service,
// a team-chat controller that hands a chat's call events to the meeting controller's chat call, and a softphone
// controller that records its sounds.
#include "cvn_testing/app/CallLog.h"

#include "Meeting/Calls/IChatCall.h"
#include "Meeting/IMeetingController.h"
#include "Phone/IPhoneController.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include <boost/signals2/signal.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// A team-chat call as the service announces it: its invitation carries the meeting's details; mine marks a
// call placed by this user.
inline RefObj::Ptr<UCC::UI::TCCCallInfo> teamChatCall(const std::string& onlineId, const std::string& accessCode,
                                                      const std::string& pin, bool mine = false) {
    JSON::Object details;
    details.setString(Utils::EString("online_id"), Utils::EString(onlineId.data(), uint32_t(onlineId.size())));
    details.setString(Utils::EString("access_code"), Utils::EString(accessCode.data(), uint32_t(accessCode.size())));
    details.setString(Utils::EString("pin"), Utils::EString(pin.data(), uint32_t(pin.size())));
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite);
    details.serialize(invite->details);
    invite->mine = mine;
    return RefObj::Ptr<UCC::UI::TCCCallInfo>(new UCC::UI::TCCCallInfo(invite.get()));
}

// The team client of every FakeTeamChat: the user kFakeTeamChatUser, signed in but never connected, on an io
// context that no thread runs. Made at the first use on the main thread and kept for the process.
constexpr uint64_t kFakeTeamChatUser = 7001;
Team::TeamClient& offlineTeamClient();

// A real team chat of the offline client that stands for a chat with an opened chat connection: the call-state
// notifications ("call_state" with the state's name), the call ids handed on and the calls stopped with their
// reasons are recorded, oldest first. The chat hears no chat-model events, so its shown name is what the test
// sets. Main thread only.
class FakeTeamChat final : public Team::TeamChat {
public:
    // A group chat of its own id.
    FakeTeamChat();
    // The private chat of the two users.
    FakeTeamChat(uint64_t firstUser, uint64_t secondUser);

    void setCallSID(const std::string& sid) override {
        if (sid != m_myCallId) sentCallSIDs.push_back(sid);
        m_myCallId = sid;
    }
    // The service keeps the call while the persona is ready; otherwise a state other than joined finishes it.
    void setCallState(int state) override {
        if (!m_callInfo) return;
        sentCallStates.push_back(UCC::ucs2str(state));
        m_callInfo->setUserCallState(uint32_t(state));
        if (state != UCC::JOINED && !personaReady) m_callInfo.reset();
    }
    UCC::UI::ACallInfo* startCall(UCC::UI::ACallInfo* info) override {
        ++callStarts;
        if (!canStartCall) return nullptr;
        // The service answers with the call's meeting: the given call's, or a new one's (callToStart).
        const auto* given = dynamic_cast<UCC::UI::TCCCallInfo*>(info);
        const auto& meeting = given ? given->info() : callToStart;
        m_callInfo = teamChatCall(meeting.onlineId, meeting.accessCode, meeting.pin, true);
        return m_callInfo.get();
    }
    void stopCall(UCC::ConfEndReason reason) override {
        if (!m_callInfo) return;
        stoppedCalls.push_back(UCC::cer2str(reason));
        m_callInfo.reset();
    }

    // A joinable team-chat call in the chat; placed by this user when mine is set.
    UCC::UI::TCCCallInfo* giveCall(const std::string& onlineId, const std::string& accessCode, const std::string& pin,
                                   bool mine) {
        auto call = teamChatCall(onlineId, accessCode, pin, mine);
        m_callInfo = call;
        return call.get();
    }
    // The chat's current call as the service last told it; none clears it.
    void setCall(RefObj::Ptr<UCC::UI::ACallInfo> call) { m_callInfo = std::move(call); }
    // The call id this client takes part in, as a connection had stored it.
    void setMyCallId(const std::string& sid) { m_myCallId = sid; }
    void setDisplayName(const std::string& name) { m_name.main = name; }

    // What a new call placed here gets from the service.
    UCC::UI::TCCCallInfo::TCCInfo callToStart;
    bool canStartCall = true;
    // Stands for the chat's persona being ready.
    bool personaReady = false;
    int callStarts = 0;
    std::vector<std::string> sentCallStates;
    std::vector<std::string> sentCallSIDs;
    std::vector<std::string> stoppedCalls;
};

// The team-chat controller: its connected flag, its chat-members signal, and the chat's call events, which reach
// the meeting controller's chat call only when that call's chat is the event's. Each event answers whether it was
// handed on.
class FakeTeamChatController {
public:
    explicit FakeTeamChatController(std::function<std::shared_ptr<Meeting::IMeetingController>()> meetings)
        : m_meetings(std::move(meetings)) {}

    bool callStartFailed(Team::TeamChat* chat, UCC::UI::ACallInfo* info, unsigned code, const std::string& reason) {
        return deliver(chat, [&](Meeting::IChatCall& c) { c.onChatStartCallFail(info, code, reason, chat); });
    }
    bool callBusy(Team::TeamChat* chat, UCC::UI::ACallInfo* info) {
        return deliver(chat, [&](Meeting::IChatCall& c) { c.onChatCallBusy(info, chat); });
    }
    bool callStarted(Team::TeamChat* chat, UCC::UI::ACallInfo* info) {
        return deliver(chat, [&](Meeting::IChatCall& c) { c.onChatCallStarted(info, chat); });
    }
    bool callRestarted(Team::TeamChat* chat, UCC::UI::ACallInfo* info) {
        return deliver(chat, [&](Meeting::IChatCall& c) { c.onChatCallRestarted(info, chat); });
    }
    // An update may name another chat object for the call: it goes to the call of the chat it had.
    bool callUpdated(Team::TeamChat* previous, Team::TeamChat* chat, UCC::UI::ACallInfo* info) {
        return deliver(previous, [&](Meeting::IChatCall& c) { c.onChatCallUpdated(info, chat); });
    }
    bool callFinished(Team::TeamChat* chat, UCC::UI::ACallInfo* info) {
        return deliver(chat, [&](Meeting::IChatCall& c) { c.onChatCallFinished(info, chat); });
    }
    bool callDeclined(Team::TeamChat* chat, UCC::UI::ACallInfo* info) {
        return deliver(chat, [&](Meeting::IChatCall& c) { c.onChatCallDeclined(info, chat); });
    }

    // Accepting or placing a chat's call while a meeting runs first stops that meeting (kind 6 to accept, 7 to
    // place, a plain leave, 0x40 and 0x80 for the two start options, the chat's id as target); the meeting
    // controller's follow-up of that stop comes back here once the meeting has ended.
    void acceptCall(const std::string& chatId, bool skipLobby, bool startVideo) {
        call(Meeting::StopMeeting::KindAcceptChatCall, chatId, skipLobby, startVideo);
    }
    void startCall(const std::string& chatId, bool skipLobby, bool startVideo) {
        call(Meeting::StopMeeting::KindStartChatCall, chatId, skipLobby, startVideo);
    }

    bool connected = true;
    boost::signals2::signal<void(Team::TeamChat*)> chatMembers;
    // The chats the service knows, by id.
    std::map<std::string, Team::TeamChat*> chats;

private:
    void call(Meeting::StopMeeting::Kind kind, const std::string& chatId, bool skipLobby, bool startVideo) {
        const auto meetings = m_meetings ? m_meetings() : nullptr;
        if (!meetings) return;
        if (meetings->getMeeting()) {
            Meeting::StopMeeting stop;
            stop.kind = kind;
            stop.flags = Meeting::StopMeeting::PlainLeave;
            if (skipLobby) stop.flags |= Meeting::StopMeeting::FollowUpSkipLobby;
            if (startVideo) stop.flags |= Meeting::StopMeeting::FollowUpStartVideo;
            stop.target = chatId;
            meetings->stop(stop);
            return;
        }
        const auto found = chats.find(chatId);
        if (found == chats.end()) return;
        if (kind == Meeting::StopMeeting::KindAcceptChatCall)
            meetings->joinChatCall(found->second, skipLobby, startVideo);
        else
            meetings->startChatCall(found->second, skipLobby, startVideo);
    }
    bool deliver(Team::TeamChat* chat, const std::function<void(Meeting::IChatCall&)>& event) {
        // As the program's team chat finds it: the meeting controller's chat call, pending or running.
        const auto meetings = m_meetings ? m_meetings() : nullptr;
        auto* call = meetings ? meetings->getChatCall() : nullptr;
        if (!call || call->chat() != chat) return false;
        event(*call);
        return true;
    }

    std::function<std::shared_ptr<Meeting::IMeetingController>()> m_meetings;
};

// The softphone controller's sounds, recorded as "phone.play <sound> loop=<0|1>" and "phone.stopSound".
class RecordingPhoneController final : public Phone::IPhoneController {
public:
    explicit RecordingPhoneController(CallLog& log) : m_log(log) {}
    State& getState() override { return m_state; }
    bool isPhoneReady() override { return false; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    void playRingingSound(Phone::Sound sound, bool loop) override {
        m_log.record("phone.play " + std::to_string(static_cast<int>(sound)) + " loop=" + (loop ? "1" : "0"));
    }
    void stopPlayRingingSound() override { m_log.record("phone.stopSound"); }
    void startCall(const std::string& number) override { m_log.record("phone.startCall " + number); }

private:
    CallLog& m_log;
    State m_state;
};

}  // namespace cvn::testing
