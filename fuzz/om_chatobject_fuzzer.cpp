// Arbitrary script arguments (kinds, counts, texts, ids) into every method and property of the chat object over a
// group chat with members, a guest and messages: no call crashes and no exception leaves a thunk.
#include "ChatUIFuzzClient.h"
#include "OM/Chat/Chat.h"
#include "OM/Chat/ChatEventValues.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// This user is both the client's own and the first member of the group.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kUsers[] = {kMe, 2002, 3003};

// Makes one script value from the input. Maps and lists are possible at depth 0 and 1 only; at
// depth 2 the range ends at 5, which leaves the plain kinds, so the recursion stops. A list inside
// a map can hold numbers and texts, but no further list.
sciter::value argument(FuzzedDataProvider& in, int depth = 0) {
    switch (in.ConsumeIntegralInRange<int>(0, depth < 2 ? 8 : 5)) {
        case 0:
            return {};
        case 1:
            return sciter::value::null();
        case 2:
            return sciter::value(in.ConsumeIntegral<int>());
        case 3:
            return sciter::value(in.ConsumeBool());
        case 4:
            return sciter::value(in.ConsumeRandomLengthString(64));
        // A full 64-bit number in decimal can name a message made below: "8589934593" is the
        // timestamp of the second one.
        case 5:
            // A key of the chat's messages or of nothing, as the pages pass them.
            return sciter::value(std::to_string(in.ConsumeIntegral<uint64_t>()));
        case 6: {
            sciter::value map = sciter::value::make_map();
            static const char* const keys[] = {"status",
                                               "text",
                                               "timestamp",
                                               "quote",
                                               "attachments",
                                               "textFull",
                                               "path",
                                               "message",
                                               "replyMessageFragment",
                                               "replyMessageTimestamp"};
            // The range 0 to 9 has to match the ten keys above. A key drawn twice is set again, so
            // the map can end up with fewer entries than draws.
            for (int n = in.ConsumeIntegralInRange<int>(0, 5); n > 0; --n)
                map.set_item(keys[in.ConsumeIntegralInRange<size_t>(0, 9)], argument(in, depth + 1));
            return map;
        }
        case 7: {
            sciter::value list = sciter::value::make_array();
            for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) list.append(argument(in, depth + 1));
            return list;
        }
        default:
            // Lengths on both sides of 10000 from a few input bytes; the random texts above stop
            // at 64 characters.
            return sciter::value(std::string(in.ConsumeIntegralInRange<size_t>(9990, 10010), 'x'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size > (1u << 14)) return 0;
    FuzzedDataProvider in(data, size);
    // Declared before the controller, the client and the chat, so it is still there when they are
    // released.
    cvn::mainloop::TestMainLoop loop;
    Controllers::TeamChatController::Environment env;
    // Events are accepted and dropped, as no page listens here.
    env.sendEvent = [](const std::string&, const sciter::value&) {};
    env.values = OM::ChatUtils::teamChatEventValues();
    // The environment is moved away here, so its fields have to be filled before this line. Every
    // run installs a controller of its own in place of the last one.
    auto controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
    Controllers::setTeamChatController(controller);

    boost::asio::io_context io;
    {
        cvn::fuzz::ChatUIFuzzClient client(io);
        client.init(kMe, "", false);
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID((uint64_t(1) << 60) | 77, 5), kMe}, 2));
        // Gives each member a value of its own: 7007 for user 1001, 14014 for 2002, 21021 for
        // 3003.
        for (uint64_t uid : kUsers) info->info.members[uid] = UCC::MRSInfo{uid * 7, 0};
        RefObj::Ptr<Team::TeamChat> chat(new Team::TeamChat(nullptr, info.get(), client.mainPersona(), nullptr));
        chat->doCreate();
        RefObj::Ptr<UCC::UI::AGuestInfo> guest(new UCC::UI::AGuestInfo(UCC::UserChatID{UCP::ChatID(), kMe}, 9));
        UCC::GuestInfo given;
        given.identifier = "g-9";
        // The guest gets its identifier before the chat is told about it two lines down.
        guest->syncInfo(given);
        chat->syncGuestInfo(guest.get());
        std::vector<RefObj::Ptr<Team::TeamChatMessage>> messages;
        for (uint32_t second = 1; second <= 3; ++second) {
            UCC::UI::MessageInfo made;
            made.type = UCC::UI::MessageInfo::Text;
            messages.emplace_back(new Team::TeamChatMessage(made));
            // The second fills the upper 32 bits and the counter the lower: 1 gives 4294967297 and
            // 2 gives 8589934593, so the timestamps rise in the order of insertion.
            messages.back()->ts = (uint64_t(second) << 32) | 1;
            messages.back()->objectId = second;
            messages.back()->text = "message";
            // The history's last entry is read again for every message, so each call sees the one
            // put in before it.
            chat->messages().history().putMessage(messages.back().get(), chat->messages().history().last, false);
        }

        {
            // The inner block lets go of this reference to the script object before the chat
            // reference is dropped and the client destroyed.
            sciter::om::hasset<OM::Chat> object(new OM::Chat(chat.get()));
            cvn::uikit::Kit::ClassInfo cls;
            // The names come from the object's own description, so a newly added method or
            // property is called without a change here.
            if (!cvn::uikit::Kit::describe(object.ptr(), &cls)) std::abort();
            try {
                // At most 64 calls keep a run short. Once its data is used up the provider returns
                // the lowest value of every range, so going on would only repeat the first method
                // without arguments.
                for (int call = 0; call < 64 && in.remaining_bytes() > 0; ++call) {
                    if (in.ConsumeBool()) {
                        // Both name lists must have entries: with an empty one, size() - 1 would
                        // wrap to the largest size_t. Properties are only read here, never set.
                        const auto& property =
                            cls.properties[in.ConsumeIntegralInRange<size_t>(0, cls.properties.size() - 1)];
                        cvn::uikit::Kit::getProperty(object.ptr(), property.first);
                        continue;
                    }
                    const std::string& method =
                        cls.methods[in.ConsumeIntegralInRange<size_t>(0, cls.methods.size() - 1)];
                    // The count does not depend on the method, so calls with too few, too many and
                    // wrongly typed arguments all occur.
                    std::vector<sciter::value> args;
                    for (int n = in.ConsumeIntegralInRange<int>(0, 5); n > 0; --n) args.push_back(argument(in));
                    cvn::uikit::Kit::callMethod(object.ptr(), method, args);
                }
            } catch (...) {
                // An exception that gets this far has left a call, which counts as a failure even
                // if it is a standard one.
                std::abort();
            }
        }
        // The chat was built on the client's main persona, so this reference goes before the
        // client is destroyed.
        chat = nullptr;
        client.destroy();
        client.drain();
    }
    // Runs after the client is gone and before the loop ends, so that tasks of this input do not
    // wait for the next one, which has another chat and controller. What the loop still has queued
    // is run last.
    async::force_clear();
    loop.runPending();
    return 0;
}
