// Arbitrary personal invitations (bodies, senders, ids, answers and removals) and chat-call state payloads into the
// team-chat controller with a client and two chats, mixed with the user's answers and the passing of time on the
// loop's clock. Nothing may crash or hang; the pending invitation always names a meeting, and the offer names one
// of the chats or none. Every input starts from a new client.
#include "Account/IAccount.h"
#include "Account/Records/Credentials.h"
#include "Meeting/IMeeting.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// One World lives as long as the process and holds the loop, the controller and the flags that the
// environment callbacks read. Each input resets the controller's client, makes one chat with each
// of two peers and plays up to 64 steps against them. Calls the controller hands to the dispatcher
// wait in the loop, so each step ends by draining it and then checking the invitation and the
// offer. The end of an input releases the client and puts the shared flags back, because the next
// input meets the same World.
constexpr uint64_t kMe = 1001;
// 2002 and 3003 are the peers of the two chats, so a sender can match a chat, be the user or, with
// 0, match neither.
constexpr uint64_t kPeers[] = {kMe, 2002, 3003, 0};
// With four ids, later invitations can repeat an earlier id with another status or sender.
// checkState reads the empty id as nothing pending.
const char* const kInviteIds[] = {"a", "b", "c", ""};
const char* const kAnswers[] = {"yes", "no", "Yes", ""};

class FuzzDispatcher final : public IThreadDispatcher {
public:
    // The call is queued, not run here, so its effects show only after the loop has run.
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// The callbacks capture this, so a World must stay at one address while its controller lives.
struct World {
    World() {
        Utils::SOM::instance().initAll();
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            // Tasks move only on these beats, so their progress follows the loop's clock and not
            // real time.
            if (async::active_tasks() != 0) async::heartbit();
        });
        Controllers::TeamChatController::Environment env;
        env.isLoggedIn = [] { return true; };
        // This and the next two callbacks read one flag, so they cannot disagree about a meeting.
        env.inMeeting = [this] { return meeting; };
        env.isInConference = [this] { return meeting; };
        env.meetingInMeeting = [this] { return meeting; };
        env.conferenceNumber = [] { return std::optional<uint64_t>(); };
        auto& c = env.calls;
        c.showChatIncomingCall = [this](bool, bool) { return screenAnswers; };
        c.applicationActive = [] { return true; };
        c.mainWindowShown = [] { return true; };
        c.hasSoftPhoneCall = [this] { return softPhone; };
        // The result is delivered before checkUpdates returns, so the controller must cope with
        // being called back inside its own call.
        c.checkUpdates = [this](std::function<void(bool)> done) { done(mustUpdate); };
        // The question stays open until a later step answers it. A second question replaces an
        // unanswered one.
        c.confirmWithTitle = [this](const std::string&, const std::string&,
                                    std::function<void(const std::string&)> answered) { answer = std::move(answered); };
        c.joinWithCredentials = [](const JoinCredentials& credentials, const Meeting::MeetingStartRequest&) {
            if (credentials.meetingId.empty()) std::abort();
        };
        controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
        controller->initialize(&dispatcher);
    }

    // Time moves one period per turn, so a long wait becomes many small advances instead of one
    // jump.
    void beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    }

    cvn::mainloop::TestMainLoop loop;
    FuzzDispatcher dispatcher;
    std::shared_ptr<Controllers::TeamChatController> controller;
    bool meeting = false, softPhone = false, mustUpdate = false, screenAnswers = true;
    std::function<void(const std::string&)> answer;
};

World& world() {
    // The pointer is never deleted, so no destructor of the World runs at process exit.
    static World* w = new World();
    return *w;
}

void checkState(World& w, const std::vector<Team::TeamChat*>& chats) {
    const auto& invite = w.controller->personalInvite();
    if (!invite.id.empty() && invite.meetingUrl.empty()) std::abort();
    // Without an id the sender and the URL must be blank too, so a half-cleared invitation aborts:
    // id "" with from 2002 fails.
    if (invite.id.empty() && (!invite.from.empty() || !invite.meetingUrl.empty())) std::abort();
    Team::TeamChat* offered = w.controller->incomingCallChat();
    // Pointers are compared, not ids, so another object for the same peer would fail.
    if (offered && offered != chats[0] && offered != chats[1]) std::abort();
}

}  // namespace

// The target is its own composition root: no account, so the chat values name nobody from one.
namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return nullptr; }
}  // namespace Controllers

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 14)) return 0;
    World& w = world();
    FuzzedDataProvider in(data, size);
    w.controller->resetClient();
    // The client is fetched after the reset, since a pointer taken earlier would belong to the
    // previous client.
    Team::TeamClient* client = w.controller->teamClient();
    client->setMyUID(kMe);
    std::vector<RefObj::Ptr<UCC::UI::AChatInfo>> infos;
    std::vector<Team::TeamChat*> chats;
    for (uint64_t peer : {uint64_t(2002), uint64_t(3003)}) {
        // infos keeps a reference to each chat info until the input ends.
        infos.emplace_back(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, peer), kMe}, 1));
        chats.push_back(dynamic_cast<Team::TeamChat*>(w.controller->chatsList()->syncChatInfo(infos.back().get())));
        if (!chats.back()) std::abort();
    }
    uint64_t callId = 100;
    // When the bytes run out inside a step, the provider returns the lowest value of each range,
    // so the step still completes.
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        Team::TeamChat* chat = chats[in.ConsumeBool() ? 1 : 0];
        switch (in.ConsumeIntegralInRange<int>(0, 11)) {
            case 0: {
                UCC::PersonalInviteInfo info;
                info.uuid = kInviteIds[in.ConsumeIntegralInRange<int>(0, 3)];
                info.from = kPeers[in.ConsumeIntegralInRange<int>(0, 3)];
                info.to = kMe;
                info.timeout = 30;
                info.status = in.ConsumeIntegralInRange<uint32_t>(0, 7);
                info.content = in.ConsumeRandomLengthString(512);
                client->onPersonalInvite(info);
                break;
            }
            case 1: {
                // A call starts in the chat, placed by another member or this user.
                RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
                invite->chat = chat->info()->id();
                // The counter grows before use, so the first call is 101 and no two calls of one
                // input share an id.
                invite->callId = ++callId;
                invite->startValue = 1;
                // The two are drawn independently and may contradict each other, such as mine
                // being true with initiator 2002.
                invite->mine = in.ConsumeBool();
                invite->initiator = kPeers[in.ConsumeIntegralInRange<int>(0, 3)];
                chat->onConfInvite(invite.get());
                break;
            }
            case 2:
                // A call-state payload of the chat's call message, then the update it brings.
                if (UCC::UI::ACallInfo* call = chat->callInfo()) {
                    call->syncMUDJSON(chat, in.ConsumeRandomLengthString(256));
                    chat->onCallUpdated(call);
                }
                break;
            case 3:
                if (UCC::UI::ACallInfo* call = chat->callInfo()) chat->onCallFinished(call);
                break;
            case 4:
                w.controller->acceptPersonalInvite(in.ConsumeBool(), in.ConsumeBool());
                break;
            case 5:
                w.controller->declinePersonalInvite();
                break;
            case 6:
                w.controller->declineCall(chat->info()->id().cid);
                break;
            case 7:
                if (in.ConsumeBool()) {
                    w.controller->acceptCall(chat->info()->id().cid, true, in.ConsumeBool());
                } else {
                    w.controller->startCall(chat->info()->id().cid, true, in.ConsumeBool());
                }
                break;
            case 8:
                w.controller->confirmedCall([] {});
                // The question may come from this call or from an earlier step that left it open.
                if (w.answer) {
                    auto answer = std::move(w.answer);
                    // The slot is emptied before the answer runs, because answering may raise a
                    // new question that has to stay stored. A moved-from function is not
                    // guaranteed to be empty, hence the explicit null.
                    w.answer = nullptr;
                    answer(kAnswers[in.ConsumeIntegralInRange<int>(0, 3)]);
                }
                break;
            case 9:
                w.meeting = in.ConsumeBool();
                w.softPhone = in.ConsumeBool();
                w.mustUpdate = in.ConsumeBool();
                w.screenAnswers = in.ConsumeBool();
                break;
            case 10:
                w.beats(in.ConsumeIntegralInRange<int>(1, 300));
                break;
            default:
                w.controller->assignIncomingCall(in.ConsumeBool() ? chat : nullptr);
                break;
        }
        // Queued calls run first, so the check sees the settled state of the step.
        w.loop.runPending();
        checkState(w, chats);
    }
    w.controller->releaseClient();
    // This comes before the loop runs again, so releaseClient itself must have cleared both.
    if (!w.controller->personalInvite().id.empty() || w.controller->incomingCallChat()) std::abort();
    w.beats(3);
    w.loop.runPending();
    // The task list is shared by the whole process, so what the three beats left would otherwise
    // run in the next input.
    async::force_clear();
    w.meeting = w.softPhone = w.mustUpdate = false;
    w.screenAnswers = true;
    // A kept answer could still refer to the released client.
    w.answer = nullptr;
    return 0;
}
