// Reads arbitrary bytes as a run of phone-call packets of one persona (each a 16-bit length, then the fixed part
// and body; an empty one is a lost and regained connection) through the io side's readers, and applies the
// events to a phone-call manager on the UI side.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/APhoneCallManager.h"
#include "cvn_libucc_ui/UCC/UI/NetPCM.h"
#include "cvn_libucc_ui/UCC/UI/PCMember.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Checks a call manager's bookkeeping from inside its own callbacks and again after every packet,
// aborting on a mismatch. The entry point stands in for the network: it wraps slices of the input
// in packet headers, hands them to a NetPCM, drains the client so that the events reach the
// manager, then calls check(). The client builds the manager through createPhoneCallManager, and
// the NetPCM must be attached to it before the first packet and detached before the client is
// destroyed.
class FuzzManager final : public UCC::UI::APhoneCallManager {
public:
    using APhoneCallManager::APhoneCallManager;
    void onPhoneCallAdded(UCC::UI::PhoneCall* call) override { owned(call); }
    void onPhoneCallUpdated(UCC::UI::PhoneCall* call, bool) override { owned(call); }
    // The back pointer must already be cleared when this runs, so owned() would not hold here.
    void onPhoneCallRemoved(UCC::UI::PhoneCall* call) override {
        if (call->manager) std::abort();
    }
    void onCallMemberAdded(UCC::UI::PhoneCall* call, UCC::UI::PCMember* member) override {
        if (call->findMember(member->info->memberId) != member) std::abort();
    }
    // Compares pointers, so another member under the same id is accepted; the removed one must no
    // longer be found.
    void onCallMemberRemoved(UCC::UI::PhoneCall* call, UCC::UI::PCMember* member) override {
        if (call->findMember(member->info->memberId) == member) std::abort();
    }
    void onPhoneMeetingShown(UCC::UI::PhoneMeeting* meeting) override {
        if (isMeetingConnected(meeting->meetingId)) std::abort();
    }
    void onPhoneMeetingHidden(UCC::UI::PhoneMeeting*) override {}

    // Every known call is filed under its id and owned here; a meeting is marked connected exactly while a call
    // is bridged into it.
    void check() const {
        for (const auto& [id, call] : m_calls)
            if (call->info->callId != id || call->manager != this) std::abort();
        for (const auto& [id, meeting] : m_meetings)
            if (bool(meeting->meetingFlags & UCC::UI::PhoneMeeting::Connected) != isMeetingConnected(id)) std::abort();
    }

private:
    // Tests both directions: the call points to this manager, and looking up its id gives this
    // very object.
    void owned(UCC::UI::PhoneCall* call) const {
        if (call->manager != this || findCall(call->info->callId) != call) std::abort();
    }
};

class FuzzClient final : public cvn::fuzz::ChatUIFuzzClient {
public:
    using ChatUIFuzzClient::ChatUIFuzzClient;
    UCC::UI::APhoneCallManager* createPhoneCallManager() override { return new FuzzManager(netClient()); }
};

constexpr size_t kFixed = 32;
constexpr int kMaxPackets = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size > (1u << 16)) return 0;
    // Declared outside the block so that it outlives the client that refers to it.
    boost::asio::io_context io;
    {
        FuzzClient client(io);
        client.init(1001, "", false);
        auto* manager = static_cast<FuzzManager*>(client.phoneCallManager());
        if (!manager) std::abort();
        UCC::UI::NetPCM pcm;
        pcm.init(1001);
        pcm.setUI(manager);
        pcm.onChannelReady();
        pcm.onPersonaReady();
        size_t at = 0;
        for (int n = 0; n < kMaxPackets && at + 2 <= size; ++n) {
            // Little-endian: bytes 05 01 give 261.
            const size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
            if (length == 0) {
                pcm.onClientDisconnected(true);
                pcm.onChannelReady();
            } else {
                // A length beyond the input is cut to what is left: 100 with 40 bytes remaining
                // takes 40. Under 32 ends the run.
                const size_t take = std::min(length, size - at);
                if (take < kFixed) break;
                // The total counts the 16 header bytes and is written little-endian: take 40 gives
                // 56, so header[0] is 56 and the next three are 0.
                const uint32_t total = uint32_t(16 + take);
                uint8_t header[16] = {};
                for (int i = 0; i < 4; ++i) header[i] = uint8_t(total >> (8 * i));
                header[8] = uint8_t(UCP::PKT::PhoneCall::kCommand);
                RefObj::Ptr<UCP::PKT::BasePacket> packet(UCP::PKT::PhoneCall::create(header));
                std::memcpy(packet->mutableBufferData() + 16, data + at, take);
                pcm.onPacket(static_cast<UCP::PKT::PhoneCall*>(packet.get()));
                at += take;
            }
            // Events must be applied before check(), or it would look at the state before this
            // packet.
            client.drain();
            manager->check();
        }
        pcm.setUI(nullptr);
        client.destroy();
        client.drain();
    }
    return 0;
}
