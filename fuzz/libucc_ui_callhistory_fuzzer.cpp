// Reads arbitrary bytes as a call-history packet (a recents or group answer, or a pushed call record) with the
// readers the listener and the requests use, and applies what they read to a persona's call history, twice.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/ACallHistory.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/RecentCallsTask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class FuzzEntry final : public UCC::UI::ACallHistoryObject {
public:
    using ACallHistoryObject::ACallHistoryObject;
};
class FuzzGroup final : public UCC::UI::ACallHistoryGroup {
public:
    using ACallHistoryGroup::ACallHistoryGroup;
};
// Supplies the concrete groups and entries that the base class asks for while records are applied,
// and ignores its notifications. Deriving from the history also gives check access to the base's
// containers.
class FuzzHistory final : public UCC::UI::ACallHistory {
public:
    using ACallHistory::ACallHistory;
    UCC::UI::ACallHistoryGroup* createGroup(const UCC::UI::CHItemInfo& info) override { return new FuzzGroup(info); }
    UCC::UI::ACallHistoryObject* createItem(const UCC::UI::CHItemInfo& info) override { return new FuzzEntry(info); }
    void onGroupAdded(UCC::UI::ACallHistoryGroup*, UCC::UI::ACallHistoryObject*) override {}
    void onItemAdded(UCC::UI::ACallHistoryGroup*, UCC::UI::ACallHistoryObject*, bool) override {}
    void onHistoryLoaded(uint32_t, uint64_t) override {}
    void onGroupHistoryLoaded(UCC::UI::ACallHistoryGroup*, uint32_t, uint64_t) override {}

    // Newest first with no time twice, in the array of groups and in every group; every group under its key.
    void check() const {
        strictlyNewestFirst(m_groupsByTime);
        // The sorted array and the keyed map must hold equally many groups, so a group added to or
        // dropped from just one of them is noticed.
        if (m_groupsByTime.items().size() != m_groups.size()) std::abort();
        for (const auto& [key, group] : m_groups) {
            if (group->record.key != key) std::abort();
            strictlyNewestFirst(group->calls);
            // A group exists only together with at least one call; an empty one must not stay in
            // the map.
            if (group->calls.items().empty()) std::abort();
        }
    }

private:
    static void strictlyNewestFirst(const UCC::UI::CHObjectsArray& array) {
        const auto& items = array.items();
        // Comparing neighbours is enough, since a strict decrease carries along the whole array.
        // Times 30, 20, 20 fail at index 2; an array with no item or just one passes.
        for (size_t i = 1; i < items.size(); ++i)
            if (items[i - 1]->record.ts <= items[i]->record.ts) std::abort();
    }
};

// The persona and client overrides form a chain: the client creates this persona, which creates
// the FuzzHistory. The cast of callHistory() in the entry point depends on both.
class FuzzPersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    UCC::UI::ACallHistory* createCallHistory() override { return new FuzzHistory(netClient()); }
};
class FuzzClient final : public cvn::fuzz::ChatUIFuzzClient {
public:
    using ChatUIFuzzClient::ChatUIFuzzClient;
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new FuzzPersona(netClient(), uid); }
};

// The least body accepted. With the 16-byte header in front, the smallest packet is 64 bytes.
constexpr uint32_t kFixed = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size < kFixed || size > (1u << 16)) return 0;
    // The header is built here and not taken from the input, so its length always matches the body
    // and the command is always CallMessage; only the body is arbitrary.
    const uint32_t length = uint32_t(16 + size);
    uint8_t header[16] = {};
    for (int i = 0; i < 4; ++i) header[i] = uint8_t(length >> (8 * i));
    header[8] = uint8_t(UCP::PKT::CallMessage::kCommand);
    RefObj::Ptr<UCP::PKT::BasePacket> packet(UCP::PKT::CallMessage::create(header));
    std::memcpy(packet->mutableBufferData() + 16, data, size);
    auto* message = static_cast<UCP::PKT::CallMessage*>(packet.get());

    boost::asio::io_context io;
    {
        FuzzClient client(io);
        // The client must be initialised before its main persona and that persona's history are
        // asked for.
        client.init(1001, "", false);
        auto* history = static_cast<FuzzHistory*>(client.mainPersona()->callHistory());
        if (!history) std::abort();
        // The second round applies the same packet to a history that already holds its records. A
        // repeat must be merged, since a second entry with the same time would fail the strict
        // order in check.
        for (int round = 0; round < 2; ++round) {
            // A fresh task each round makes the second one read the packet again, with nothing
            // carried over from the first.
            RefObj::Ptr<UCC::UI::RecentCallsTask> task(new UCC::UI::RecentCallsTask);
            try {
                if (message->messageType() == UCP::PKT::CallMessage::PHONE_HISTORY_ITEM)
                    task->loadRealTimeItem(message, client.netClient());
                else
                    task->load(message, client.netClient());
            } catch (const Exception&) {
            }
            // Runs even when loading threw, so whatever the task had collected by then must also
            // leave the history in order.
            task->apply(history);
            history->check();
        }
        // Destroys the client first and then drains the work this leaves, while both the client
        // object and the context still exist.
        client.destroy();
        client.drain();
    }
    return 0;
}
