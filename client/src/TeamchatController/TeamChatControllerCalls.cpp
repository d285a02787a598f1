// The team-chat controller's chat calls and personal invitations: offering an incoming call, passing a chat's call
// events to the running chat call, joining, placing and declining calls, and answering invitations.
#include "TeamchatController/TeamChatController.h"

#include "Account/Records/Credentials.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Calls/IChatCall.h"
#include "Meeting/IMeeting.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/InMeeting/DialOutClient.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_common/JSON/Document.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include <rapidjson/document.h>

#include <utility>

// Turns call and invitation events into an on-screen offer, and the user's answers into a join, a
// placed call or a decline. An offered call is remembered by chat id next to a withdrawal timer
// and an invitation as a separate record, while both are shown and hidden through the same two
// helpers. Answers run in stages: bring up the main window, wait for it, hand over to the meeting
// controller if a meeting is running, otherwise post the join. Screen, tone and meeting are
// reached through optional callbacks that are tested before use. The state has no lock, so the
// event and answer handlers assert the main thread.
BOOST_FUSION_ADAPT_STRUCT(Controllers::TeamChatController::PersonalInvite, id, from, meeting_url)

namespace Controllers {

namespace teamchat_calls {

// Thirty seconds, counted from the latest start event that qualifies for an offer.
constexpr uint32_t kOfferWithdrawalMs = 30000;
// Compared with both userCallState() and mudValue(); the first covers this device, the second the
// user's other devices.
constexpr uint32_t kCallJoined = 2;
constexpr int kCallDeclined = 1;
constexpr int kMeetingStarting = 1;

// Flag bit 0 marks the request as this controller's; bits 6 and 7 carry the audio and video choices on.
uint32_t stopFlags(bool audio, bool video) {
    // Audio travels as the skip-lobby flag and video as the start-video flag, the same mapping
    // acceptPersonalInvite uses when it fills a start request directly.
    uint32_t flags = Meeting::StopMeeting::PlainLeave;
    if (audio) flags |= Meeting::StopMeeting::FollowUpSkipLobby;
    if (video) flags |= Meeting::StopMeeting::FollowUpStartVideo;
    return flags;
}

// Neither placed by this user nor joined on this device.
bool isIncoming(const UCC::UI::ACallInfo* call) {
    // A null call counts as not incoming, so callers may pass a chat's callInfo() unchecked.
    return call && !call->isMine() && call->userCallState() != kCallJoined;
}

}  // namespace teamchat_calls

using namespace teamchat_calls;

// Never throws for a malformed body: parse and conversion errors are logged and the record is
// returned as it stands. The caller must therefore test the field it needs, as
// onTeamClientNewPersonalInvite does with meeting_url.
TeamChatController::PersonalInvite TeamChatController::readPersonalInvite(const std::string& body) {
    PersonalInvite record;
    rapidjson::Document document;
    const JSON::DocumentResult parsed = JSON::parseDocument(body, document);
    if (!parsed) {
        LOGF(Log::FLT, "[teamchat] JSON parse error: %s at position: %zu", parsed.message().c_str(), parsed.offset());
        return record;
    }
    try {
        web::serialization::readRecord(document, record);
    } catch (const web::serialization::exception& e) {
        LOGF(Log::FLT, "[teamchat] JSON converting error: %s", e.what());
    }
    return record;
}

// Offering a chat's call.

Team::TeamChat* TeamChatController::incomingCallChat() const {
    // Null means either that nothing is offered or that the offered chat can no longer be found,
    // because only the id is kept and the chat is looked up on each call.
    CVN_DCHECK_MAIN_THREAD();
    return incomingCallId ? findChat(*incomingCallId) : nullptr;
}

// An empty id means that no invitation is pending. The reference is to the live member, which
// accepting, declining, removal and endCalls all reset, so copy what must outlast them.
const TeamChatController::PendingInvite& TeamChatController::personalInvite() const {
    CVN_DCHECK_MAIN_THREAD();
    return invite;
}

// The controller keeps ownership; the pointer may be null.
Meeting::DialOut::Client* TeamChatController::dialOutClient() const {
    CVN_DCHECK_MAIN_THREAD();
    return dialOut.get();
}

void TeamChatController::offerOnScreen() {
    const auto& c = env.calls;
    // Being in a conference and a meeting still starting both count as busy. An idle user with the
    // application active gives showChatIncomingCall(true, false) plus the tone, an idle user with
    // it in the background gives (true, true) plus the tone, and a busy user gives (false, true)
    // in silence.
    const bool busy =
        (env.isInConference && env.isInConference()) || (c.meetingState && c.meetingState() == kMeetingStarting);
    const bool window = busy || !(c.applicationActive && c.applicationActive());
    const bool shown = c.showChatIncomingCall && c.showChatIncomingCall(!busy, window);
    // A busy user gets the window alone, without the tone.
    if (!busy && shown && c.playRinging) c.playRinging();
}

void TeamChatController::hideOffer() {
    // The tone is stopped only if the callback reports true for taking the offer down; the order
    // of the && chain matters here.
    const auto& c = env.calls;
    if (c.showChatIncomingCall && c.showChatIncomingCall(false, false) && c.stopRinging) c.stopRinging();
}

void TeamChatController::cancelIncomingCallTask() {
    if (!incomingCallTask) return;
    incomingCallTask->cancel();
    incomingCallTask.reset();
}

// Passing a chat offers its call, passing null withdraws the current offer. A chat whose call is
// not incoming also falls through to the clearing part, which then cancels a timer that was just
// started for it.
void TeamChatController::assignIncomingCall(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // One offer at a time.
    if (incomingCallId && chat) return;
    if (chat && chat->info() && isIncoming(chat->callInfo())) {
        // The id is stored before the offer is shown, so incomingCallChat() already answers if the
        // screen asks for the chat while it is being put up.
        incomingCallId = chat->info()->id().cid;
        offerOnScreen();
        return;
    }
    // Remembered before the reset, because the id is what tells whether there is anything to hide.
    const bool offered = incomingCallId.has_value();
    incomingCallId.reset();
    cancelIncomingCallTask();
    // Only an offer that is up is taken down: the tone may be another caller's, the screen another call's.
    if (offered) hideOffer();
}

void TeamChatController::withdrawIncomingCallLater() {
    // Only one timer runs at a time. With starts at 0 s and 20 s the first timer is dropped and
    // the withdrawal comes at 50 s.
    cancelIncomingCallTask();
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    incomingCallTask = std::make_shared<async::deferTask>(kOfferWithdrawalMs, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The task lets go of itself first; otherwise assignIncomingCall would go on to cancel the
        // very task that is running.
        self->incomingCallTask.reset();
        if (self->incomingCallId) self->assignIncomingCall(nullptr);
    });
    async::add_task(incomingCallTask);
}

void TeamChatController::endCalls() {
    // The offered chat and the invitation belong to the client that goes.
    if (incomingCallId || incomingCallTask) {
        // State is cleared directly and not through assignIncomingCall, so that a timer without an
        // offer also leads to hideOffer.
        incomingCallId.reset();
        cancelIncomingCallTask();
        hideOffer();
    }
    if (!invite.id.empty()) {
        invite = PendingInvite{};
        hideOffer();
    }
}

// A chat's call events go to the running chat call of that chat; the pages read the chat again after each.

Meeting::IChatCall* TeamChatController::chatCallOf(Team::TeamChat* chat) const {
    // Matches by chat pointer, so the events of other chats yield null and reach only
    // notifyChatChange.
    auto* call = env.chatCall ? env.chatCall() : nullptr;
    return call && call->chat() == chat ? call : nullptr;
}

void TeamChatController::onTeamChatStartCallFail(Team::TeamChat* chat, UCC::UI::ACallInfo* call, unsigned int code,
                                                 const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* chatCall = chatCallOf(chat)) chatCall->onChatStartCallFail(call, code, text, chat);
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatCallBusy(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* chatCall = chatCallOf(chat)) chatCall->onChatCallBusy(call, chat);
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatCallStarted(Team::TeamChat* chat, UCC::UI::ACallInfo* call,
                                               UCC::UI::AChat* baseChat) {
    CVN_DCHECK_MAIN_THREAD();
    // Offered unless this user placed it or joined it here or on another device; every such start counts the
    // withdrawal from now.
    if (call && !call->isMine() && call->userCallState() != kCallJoined && call->mudValue() != kCallJoined) {
        // The timer starts before the offer is made: if assignIncomingCall finds the chat's call
        // no longer incoming, it cancels this timer again. In the reverse order the timer would be
        // left running with no offer.
        withdrawIncomingCallLater();
        assignIncomingCall(chat);
    }
    auto* chatCall = env.chatCall ? env.chatCall() : nullptr;
    // With a base chat the start is passed on even though the running call belongs to another
    // chat, and the new chat goes along as the second argument. Without one, the call must be the
    // running call's own chat, and null is passed. meetingChat is refreshed first in both cases.
    if (chatCall && (baseChat || chatCall->chat() == chat)) {
        meetingChat = findMeetingChat();
        chatCall->onChatCallStarted(call, baseChat ? chat : nullptr);
    }
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatCallRestarted(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* chatCall = chatCallOf(chat)) chatCall->onChatCallRestarted(call, chat);
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatCallUpdated(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    // Joined on another device: the offer here goes.
    if (incomingCallId && call && call->mudValue() == kCallJoined) assignIncomingCall(nullptr);
    auto* chatCall = env.chatCall ? env.chatCall() : nullptr;
    // Unlike the other events this one is not matched against the running call's chat: being in a
    // meeting is enough, and the freshly looked up meeting chat is passed instead of the event's.
    if (chatCall && env.meetingInMeeting && env.meetingInMeeting()) {
        meetingChat = findMeetingChat();
        chatCall->onChatCallUpdated(call, meetingChat);
    }
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatCallFinished(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* chatCall = chatCallOf(chat)) chatCall->onChatCallFinished(call, chat);
    // Whichever chat's call it was.
    assignIncomingCall(nullptr);
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatCallDeclined(Team::TeamChat* chat, UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    // The offer is left alone here; when this user declines, declineCall has already taken it
    // down.
    if (auto* chatCall = chatCallOf(chat)) chatCall->onChatCallDeclined(call, chat);
    notifyChatChange(chat);
}

// The user's answers. Each waits for the main window, and leaves a running meeting first; the meeting controller
// comes back here once it has stopped.

void TeamChatController::acceptCall(UCP::ChatID id, bool audio, bool video) {
    CVN_DCHECK_MAIN_THREAD();
    callAction(id, audio, video, true);
}

void TeamChatController::startCall(UCP::ChatID id, bool audio, bool video) {
    CVN_DCHECK_MAIN_THREAD();
    callAction(id, audio, video, false);
}

// Shared path of acceptCall and startCall. Only the id is carried through the stages, never a chat
// pointer, since the chat can disappear between them.
void TeamChatController::callAction(UCP::ChatID id, bool audio, bool video, bool accept) {
    // The steps hold the controller weakly: one that ends meanwhile ends them too.
    const std::weak_ptr<TeamChatController> weak = shared_from_this();
    if (env.calls.showMainWindow) env.calls.showMainWindow();
    async::waitFor(
        [weak] {
            auto self = weak.lock();
            // A controller that is gone ends the wait at once, and so does a missing
            // mainWindowShown callback; the continuation then checks the controller again.
            return !self || !self->env.calls.mainWindowShown || self->env.calls.mainWindowShown();
        },
        [weak, id, audio, video, accept] {
            auto self = weak.lock();
            if (!self) return;
            const auto& c = self->env.calls;
            // Nothing is joined on this branch. The kind, the flags and the chat id as text are
            // handed to stopMeeting so that the call can be resumed afterwards, and an accepted
            // offer is not cleared yet.
            if ((self->env.inMeeting && self->env.inMeeting()) || (c.hasSoftPhoneCall && c.hasSoftPhoneCall())) {
                if (c.stopMeeting)
                    c.stopMeeting(
                        accept ? Meeting::StopMeeting::KindAcceptChatCall : Meeting::StopMeeting::KindStartChatCall,
                        stopFlags(audio, video), Team::ChatUtils::CID_2_STR(id));
                return;
            }
            auto joinOrPlace = [weak, id, audio, video, accept](bool mustUpdate) {
                auto self = weak.lock();
                if (!self) return;
                const auto& calls = self->env.calls;
                if (mustUpdate) {
                    // The offer stays as the main window's banner while the user decides.
                    if (accept) {
                        // Neither incomingCallId nor its timer is touched, so the offer can still
                        // be withdrawn while the update question is open.
                        if (calls.showChatIncomingCall) calls.showChatIncomingCall(true, false);
                        if (calls.stopRinging) calls.stopRinging();
                    }
                    if (calls.confirmUpdate) calls.confirmUpdate();
                    return;
                }
                // Opening comes before the offer is cleared: if the chat cannot be opened, the
                // offer stays up and can be answered again.
                if (!self->openChat(id)) return;
                if (accept) self->assignIncomingCall(nullptr);
                async::post([weak, id, audio, video, accept] {
                    auto later = weak.lock();
                    // Looked up again: the chat may have gone meanwhile.
                    auto* chat = later ? later->findChat(id) : nullptr;
                    if (!chat) return;
                    const auto& steps = later->env.calls;
                    if (accept && steps.joinChatCall) steps.joinChatCall(chat, audio, video);
                    if (!accept && steps.startChatCall) steps.startChatCall(chat, audio, video);
                });
            };
            if (c.checkUpdates) {
                c.checkUpdates(std::move(joinOrPlace));
            } else {
                // Without an update check the call goes ahead as if no update were required.
                joinOrPlace(false);
            }
        });
}

// Returns true when nothing was running and the action has been run on the spot. False means that
// it has not run yet: it runs later if the answer is "yes", and is dropped otherwise. The action
// is moved into the answer handler, so whatever it captures must stay valid until then.
bool TeamChatController::confirmedCall(std::function<void()> action) {
    CVN_DCHECK_MAIN_THREAD();
    std::string title, text;
    // A softphone call is tested first, so its wording wins when both conditions hold.
    if (env.calls.hasSoftPhoneCall && env.calls.hasSoftPhoneCall()) {
        title = "Leave Call";
        text = "You are already participating in the call. Do you want to leave it and hop to the new meeting ?";
    } else if (env.meetingInMeeting && env.meetingInMeeting()) {
        title = "Leave Meeting";
        text = "You are already participating in the meeting. Do you want to leave it and hop to the new meeting ?";
    }
    if (title.empty()) {
        if (action) action();
        return true;
    }
    // Nobody can answer without a screen: the running call stays.
    if (env.calls.confirmWithTitle) {
        env.calls.confirmWithTitle(I18n::tr(text), I18n::tr(title),
                                   [action = std::move(action)](const std::string& answer) {
                                       if (answer == "yes" && action) action();
                                   });
    }
    return false;
}

void TeamChatController::declineCall(UCP::ChatID id) {
    CVN_DCHECK_MAIN_THREAD();
    auto* chat = findChat(id);
    if (!chat) return;
    assignIncomingCall(nullptr);
    // The decline is sent only while the chat still has a call; the offer has gone either way.
    if (chat->callInfo()) chat->setCallState(kCallDeclined);
}

// Personal invitations: a user of the service invites this user straight into a meeting.

void TeamChatController::onTeamClientNewPersonalInvite(UCC::UI::APersonalInvite* incoming) {
    CVN_DCHECK_MAIN_THREAD();
    if (!incoming) return;
    const auto& c = env.calls;
    // One invitation at a time: a pending one, or an incoming call already on screen, makes the
    // new one be declined at once.
    if (!invite.id.empty() || (c.incomingCallShown && c.incomingCallShown())) {
        incoming->decline();
        return;
    }
    // The user's own invitation from another device gets no answer here. The users list knows the own user once
    // it has loaded; until then the client's signed-in id stands in.
    uint64_t self = client ? client->myUID() : 0;
    if (self == 0 && client && client->netClient()) self = client->netClient()->myUID();
    if (UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr) {
        UCC::UI::AUsersList* users = persona->usersList();
        if (users && users->me() && users->me()->uid() != 0) self = users->me()->uid();
    }
    // Zero means the own id is still unknown; the comparison is then skipped and the invitation is
    // treated as somebody else's.
    if (self != 0 && incoming->fromUID() == self) return;
    const PersonalInvite body = readPersonalInvite(incoming->content());
    if (body.meeting_url.empty()) {
        LOGF(Log::WRN, "[teamchat] Personal invite without a meeting declined");
        incoming->decline();
        return;
    }
    // Setting the id marks the invitation as pending. Id and sender come from the invitation
    // object, and only the meeting address is taken from its body.
    invite.id = incoming->uuid();
    invite.from = Team::ChatUtils::UID_2_STR(incoming->fromUID());
    invite.meetingUrl = body.meeting_url;
    offerOnScreen();
}

void TeamChatController::onTeamClientPersonalInviteRemoved(UCC::UI::APersonalInvite* removed, uint32_t) {
    CVN_DCHECK_MAIN_THREAD();
    // Only the invitation on offer is withdrawn; removing any other one must not take down the
    // current screen or tone.
    if (!removed || invite.id.empty() || removed->uuid() != invite.id) return;
    invite = PendingInvite{};
    hideOffer();
}

void TeamChatController::acceptPersonalInvite(bool audio, bool video) {
    CVN_DCHECK_MAIN_THREAD();
    if (invite.id.empty()) return;
    const std::weak_ptr<TeamChatController> weak = shared_from_this();
    if (env.calls.showMainWindow) env.calls.showMainWindow();
    // Copied because the record is reset below, before the delayed steps need the address.
    const std::string meetingUrl = invite.meetingUrl;
    // The lookup needs invite.id, so it has to come before the reset. If the invitation is no
    // longer found, nothing is accepted on the service but the join still goes ahead.
    if (UCC::UI::APersonalInvite* pending = client ? client->findPersonalInvite(invite.id) : nullptr) pending->accept();
    invite = PendingInvite{};
    hideOffer();
    async::waitFor(
        [weak] {
            auto self = weak.lock();
            return !self || !self->env.calls.mainWindowShown || self->env.calls.mainWindowShown();
        },
        [weak, meetingUrl, audio, video] {
            auto self = weak.lock();
            if (!self) return;
            const auto& c = self->env.calls;
            // A softphone call's meeting is not left for an invitation.
            if (self->env.inMeeting && self->env.inMeeting()) {
                if (c.stopMeeting)
                    c.stopMeeting(Meeting::StopMeeting::KindJoinMeeting, stopFlags(audio, video), meetingUrl);
                return;
            }
            JoinCredentials credentials;
            // Without the callback, name and email keep their default values.
            if (c.meetingNames) std::tie(credentials.name, credentials.email) = c.meetingNames();
            credentials.meetingId = meetingUrl;
            Meeting::MeetingStartRequest request;
            request.replaceCurrent = false;
            request.skipLobby = audio;
            request.startVideo = video;
            request.welcomePrompt = true;
            request.joinedOwnMeeting = false;
            // Credentials and request are captured by value, as the locals are gone by the time
            // the posted step runs.
            async::post([weak, credentials, request] {
                auto later = weak.lock();
                if (later && later->env.calls.joinWithCredentials)
                    later->env.calls.joinWithCredentials(credentials, request);
            });
        });
}

void TeamChatController::declinePersonalInvite() {
    CVN_DCHECK_MAIN_THREAD();
    if (invite.id.empty()) return;
    // An invitation the client no longer knows is still cleared locally and its offer hidden.
    if (UCC::UI::APersonalInvite* pending = client ? client->findPersonalInvite(invite.id) : nullptr)
        pending->decline();
    invite = PendingInvite{};
    hideOffer();
}

}  // namespace Controllers
