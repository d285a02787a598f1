#pragma once

// The team chat and the softphone as a chat call meets them: a chat that records what it tells the chat service,
// a team-chat controller that hands a chat's call events to the meeting controller's chat call, and a softphone
// controller that records its sounds.
#include "cvn_testing/app/CallLog.h"

#include "Meeting/ChatCallInfo.h"
#include "Meeting/IChatCall.h"
#include "Meeting/IMeetingController.h"
#include "Phone/IPhoneController.h"

#include <boost/signals2/signal.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// A team chat with an opened chat connection: the call-state notifications ("call_state" with the state's name),
// the call session ids handed on and the calls stopped with their reasons are recorded, oldest first.
class FakeTeamChat final : public Team::TeamChat {
public:
    void setCallSID(const std::string& sid) override {
        if (sid != callSID) sentCallSIDs.push_back(sid);
        Team::TeamChat::setCallSID(sid);
    }
    void setCallState(int state) override {
        // Without a current call the chat only logs.
        if (callInfo) sentCallStates.push_back(UCC::UI::callStateName(state));
        Team::TeamChat::setCallState(state);
    }
    std::shared_ptr<UCC::UI::ACallInfo> startCall(UCC::UI::ACallInfo* info) override {
        ++callStarts;
        if (!canStartCall) return nullptr;
        // The service answers with the call's meeting: the given call's, or a new one's (callToStart).
        const auto* given = dynamic_cast<UCC::UI::TCCCallInfo*>(info);
        auto call = std::make_shared<UCC::UI::TCCCallInfo>(given ? *given : callToStart);
        call->invite = true;
        callInfo = call;
        return call;
    }
    void stopCall(UCC::ConfEndReason reason) override {
        if (!callInfo) return;
        stoppedCalls.push_back(UCC::confEndReasonName(reason));
        callInfo.reset();
    }

    // A joinable team-chat call in the chat; placed by this user when invite is set.
    std::shared_ptr<UCC::UI::TCCCallInfo> giveCall(const std::string& onlineId, const std::string& accessCode,
                                                   const std::string& pin, bool invite) {
        auto call = std::make_shared<UCC::UI::TCCCallInfo>();
        call->onlineId = onlineId;
        call->accessCode = accessCode;
        call->pin = pin;
        call->invite = invite;
        callInfo = call;
        return call;
    }

    // What a new call placed here gets from the service.
    UCC::UI::TCCCallInfo callToStart;
    bool canStartCall = true;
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
        const auto meetings = m_meetings ? m_meetings() : nullptr;
        const auto meeting = meetings ? meetings->getMeeting() : nullptr;
        auto* call = dynamic_cast<Meeting::IChatCall*>(meeting.get());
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
