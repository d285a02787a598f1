// A connected team-chat controller with a chat: conference-call records and the call state that chat messages carry,
// with arbitrary numbers and texts, then new messages, search reports, attachment lookups and a placed chat's title.
// Every event reaches the pages with a name and a map, a text or nothing; nothing crashes, nothing is left running.
#include "Account/IAccount.h"
#include "Notifications/INotificationController.h"
#include "OM/Chat/ChatEventValues.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Value.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each input builds its own loop, environment and controller, and starts the named client thread.
// It then waits up to five seconds for the chat list that the connected client brings. One chat is
// synced into that list and receives events until the bytes run out, with the loop and the tasks
// pumped after each event. The timestamps of stored messages are kept, so later call records and
// attachment lookups can point at real messages. Teardown stops the thread before the controller
// goes, and the locals that the environment refers to outlive both.
constexpr uint64_t kMe = 1001;

class MainLoopDispatcher final : public IThreadDispatcher {
public:
    // Posting moves the work to the loop, so a call made on the client's thread runs on the thread
    // that pumps the loop.
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// Asks each source at once; what it shows goes nowhere.
class DroppingNotices final : public Notifications::INotificationController {
public:
    void show(Notifications::Notification&&) override {}
    void ping(std::shared_ptr<Notifications::Source> source) override {
        // The source is asked inside ping, without a delay or grouping, so its code runs during
        // the controller's own call.
        if (source) source->notify();
    }
};

void checkEvent(const std::string& name, const sciter::value& payload) {
    if (name.empty()) std::abort();
    // A number, a boolean or an array as payload aborts.
    if (!payload.is_undefined() && !payload.is_map() && !payload.is_string()) std::abort();
}

std::string text(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(64); }

uint64_t stampOf(FuzzedDataProvider& in, const std::vector<uint64_t>& stamps) {
    // Testing for an empty list first also keeps size() - 1 from wrapping around. A known stamp
    // makes a record hit a stored message, while an arbitrary number will usually miss.
    if (!stamps.empty() && in.ConsumeBool()) return stamps[in.ConsumeIntegralInRange<size_t>(0, stamps.size() - 1)];
    return in.ConsumeIntegral<uint64_t>();
}

// Loop work can start tasks and tasks can post loop work, so the two alternate. The last run picks
// up what the fourth beat posted. The fixed number of rounds keeps this finite even if work keeps
// renewing itself.
void pump(cvn::mainloop::TestMainLoop& loop) {
    for (int i = 0; i < 4; ++i) {
        loop.runPending();
        async::heartbit();
    }
    loop.runPending();
}

}  // namespace

// The users' values ask the account only for the signed-in user's own details, which this target leaves out.
namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return nullptr; }
}  // namespace Controllers

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static makes this run once per process, while everything below is rebuilt for each
    // input.
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size > (1u << 14)) return 0;
    FuzzedDataProvider in(data, size);
    cvn::mainloop::TestMainLoop loop;
    MainLoopDispatcher dispatcher;
    DroppingNotices notices;
    // The callbacks capture this and the map by reference, so both are declared before the
    // controller and outlive it.
    std::optional<uint64_t> conferenceNumber;
    std::map<std::string, Controllers::TeamChatController::StoredMessage> stored;

    Controllers::TeamChatController::Environment env;
    env.notices.notifications = [&notices] { return &notices; };
    env.notices.chatNotifications = [] { return std::string("All"); };
    env.notices.quietDuringMeetings = [] { return true; };
    // Derived from the same optional as conferenceNumber, so a meeting is under way exactly when a
    // number is set.
    env.notices.meetingUnderWay = [&conferenceNumber] { return conferenceNumber.has_value(); };
    // Only the exact title counts; "/generate " with a trailing space does not.
    env.notices.chatCommand = [](Team::TeamChat*, const std::string& title) { return title == "/generate"; };
    env.notices.attachment =
        [&stored](const std::string& sid) -> std::optional<Controllers::TeamChatController::StoredMessage> {
        const auto it = stored.find(sid);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    };
    // Previews share the attachment lookup, so one stored entry answers for both kinds of id.
    env.notices.linkPreview = env.notices.attachment;
    env.sendEvent = checkEvent;
    env.values = OM::ChatUtils::teamChatEventValues();
    env.isLoggedIn = [] { return true; };
    env.conferenceNumber = [&conferenceNumber] { return conferenceNumber; };
    Team::TeamClientThread::setName("TEAM");
    auto controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
    controller->initialize(&dispatcher);
    // The thread must be running before connect gives the client work.
    Team::TeamClientThread::instance()->wait4Run();
    // No service address: the client never reaches a server, and its lists come from its own start.
    Controllers::TeamChatController::ConnectInfo info;
    info.login = "ann";
    info.token = "token";
    info.withCredentials = true;
    controller->connect(info, {});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop has to run while waiting, because results from the client's thread arrive through
    // it. If the time runs out, the events are skipped and teardown still happens.
    while (!controller->chatsList() && std::chrono::steady_clock::now() < end) {
        loop.runPending();
        std::this_thread::yield();
    }

    if (auto* list = controller->chatsList()) {
        const uint32_t types[] = {1, 2, 4};
        const uint32_t type = types[in.ConsumeIntegralInRange(0, 2)];
        const uint64_t number = in.ConsumeIntegralInRange<uint64_t>(1, 0x0FFFFFFFFFFFFFFFull);
        // number stays below 2^60, so the 3 in the top four bits is never disturbed: number 1
        // gives 0x3000000000000001. The other two types use the id of a pair of users.
        const UCP::ChatID id = type == 4 ? UCP::ChatID((uint64_t(3) << 60) | number, 5) : UCP::ChatID(kMe, 2002);
        // For type 4 this equals the low 60 bits of the chat's id, so the meeting can be the one
        // of this chat.
        if (in.ConsumeBool()) conferenceNumber = number;
        RefObj::Ptr<UCC::UI::AChatInfo> chatInfo(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        // Half of the choices give the one title that chatCommand accepts, which random text would
        // hardly ever hit.
        chatInfo->info.profile.title = in.ConsumeBool() ? std::string("/generate") : text(in);
        chatInfo->info.userFlags = in.ConsumeIntegral<uint8_t>();
        auto* chat = dynamic_cast<Team::TeamChat*>(list->syncChatInfo(chatInfo.get()));
        std::vector<uint64_t> stamps;
        // A failed cast leaves chat null, and then no event is played.
        while (chat && in.remaining_bytes() > 0) {
            switch (in.ConsumeIntegralInRange(0, 5)) {
                case 0: {
                    // A message, with the call state its user data carries.
                    UCC::UI::MessageInfo m;
                    m.chat = chat;
                    m.type = in.ConsumeIntegralInRange<uint32_t>(0, 5);
                    // Setting the lowest bit keeps the time from being zero: 0 becomes 1 and 6
                    // becomes 7.
                    m.time = in.ConsumeIntegral<uint64_t>() | 1;
                    RefObj::Ptr<UCC::UI::AMessage> message(chat->createMessage(m));
                    // This leaves the switch, not the loop, so the pump still runs and the next
                    // event follows.
                    if (!message) break;
                    message->senderUid = in.ConsumeBool() ? kMe : in.ConsumeIntegral<uint64_t>();
                    message->flags = in.ConsumeIntegral<uint32_t>();
                    message->metaType = in.ConsumeIntegralInRange<uint32_t>(0, 3);
                    message->text = text(in);
                    message->altText = text(in);
                    message->userData = text(in);
                    message->meta = text(in);
                    // A timestamp already in the history is skipped, so no two messages share one
                    // and each entry in stamps names a message that was stored.
                    if (!chat->messages().history().findMessage(message->ts)) {
                        auto& history = chat->messages().history();
                        history.putMessage(message.get(), history.findPosition(message->ts), true);
                        stamps.push_back(message->ts);
                        // The message is in the history before it is announced, so handlers can
                        // find it there by its timestamp.
                        chat->onNewMessage(message.get(), in.ConsumeBool());
                    }
                    break;
                }
                case 1: {
                    // A conference-call record of the chat.
                    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
                    invite->chat = UCC::UserChatID{id, kMe};
                    invite->initiator = in.ConsumeBool() ? kMe : in.ConsumeIntegral<uint64_t>();
                    invite->callUuid = text(in);
                    invite->name = text(in);
                    invite->details = text(in);
                    invite->text = text(in);
                    // Only four values, so several records can concern the same call, for example
                    // one that starts it and one with ended set.
                    invite->callId = in.ConsumeIntegralInRange<uint64_t>(0, 3);
                    invite->messageId = stampOf(in, stamps);
                    invite->startValue = in.ConsumeIntegral<uint64_t>();
                    // Half of the time the base chat keeps its default; otherwise it is this chat
                    // or a pair that was never synced here.
                    if (in.ConsumeBool()) invite->baseChat = in.ConsumeBool() ? id : UCP::ChatID(kMe, 3003);
                    invite->ended = in.ConsumeBool();
                    invite->mine = in.ConsumeBool();
                    invite->inviteFlag = in.ConsumeBool();
                    chat->onConfInvite(invite.get());
                    break;
                }
                case 2: {
                    const int content = in.ConsumeIntegral<int>();
                    Team::TeamClient* client = controller->teamClient();
                    // The two choices give finished half of the draws, and failed and
                    // history-ready a quarter each.
                    if (in.ConsumeBool()) {
                        client->onTeamChatSearchFinished(chat, in.ConsumeIntegral<uint32_t>(), content);
                    } else if (in.ConsumeBool()) {
                        client->onTeamChatSearchFailed(chat, in.ConsumeIntegral<uint32_t>(), text(in), content);
                    } else {
                        client->onTeamChatSearchHistoryReady(chat, in.ConsumeIntegral<uint32_t>(),
                                                             in.ConsumeIntegral<uint64_t>(),
                                                             in.ConsumeIntegral<uint32_t>(), content);
                    }
                    break;
                }
                case 3: {
                    const std::string sid = text(in);
                    // The entry is stored before the notifications, because the controller finds
                    // the message by asking the environment for this sid. A repeated sid
                    // overwrites the older entry, and the chat named may be one the list does not
                    // hold.
                    stored[sid] = {in.ConsumeBool() ? id : UCP::ChatID(kMe, in.ConsumeIntegral<uint64_t>()),
                                   stampOf(in, stamps)};
                    controller->notifyAttachmentChange(sid);
                    controller->notifyAttachmentProgress(sid, 0.5);
                    controller->notifyPreviewImageChange(sid);
                    break;
                }
                case 4:
                    chat->setChatVisible(in.ConsumeBool());
                    break;
                default:
                    controller->executeChatCommand(chat, text(in));
                    break;
            }
            // Work caused by one event is given its turns before the next event arrives.
            pump(loop);
        }
    }

    controller->stop();
    pump(loop);
    // The thread stops before cleanup and reset, so it cannot post calls for a controller that is
    // being taken down.
    Team::TeamClientThread::instance()->stop(true);
    controller->cleanup();
    controller.reset();
    Team::TeamClientThread::setName("");
    // Calls still queued run while the dispatcher and the captured locals exist.
    loop.runPending();
    // Tasks live in a process-wide list, so any left here would run in the next input with
    // references to locals that are gone.
    async::force_clear();
    return 0;
}
