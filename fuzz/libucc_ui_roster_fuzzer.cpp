// Reads arbitrary bytes as the bodies of roster packets, through the chat client's roster reader and the UI
// model's listener into the main persona's resolver and users list, as during a sign-in; every roster member
// then has its groups in ascending order, each once.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/Protocol.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A received roster packet with these entries.
class RosterBody final : public UCP::PKT::KVPacket {
public:
    RosterBody(const uint8_t* data, uint32_t size, bool removed) : KVPacket(10, 0, size) {
        if (size) std::memcpy(grow(size), data, size);
        if (removed) addFlags(UCP::PF_REMOVED);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size < 2 || size > (1u << 16)) return 0;
    const uint8_t mode = data[0];
    const size_t split = 2 + size_t(data[1]) * (size - 2) / 255;

    boost::asio::io_context io;
    {
        cvn::fuzz::ChatUIFuzzClient client(io);
        client.init(1001, "", false);
        UCC::UI::NetClient* net = client.netClient();
        UCC::UI::Resolver* resolver = net->io_resolver4chn(0);
        resolver->prepareRosterToSync();
        const struct {
            const uint8_t* data;
            size_t size;
            bool removed;
        } packets[] = {{data + 2, split - 2, false}, {data + split, size - split, bool(mode & 1)}};
        for (const auto& p : packets) {
            RefObj::Ptr<RosterBody> packet(new RosterBody(p.data, uint32_t(p.size), p.removed));
            try {
                UCC::Protocol::s_onRosterItems(net->client()->impl(), packet.get(), mode & 2);
            } catch (const Exception&) {
            }
            client.drain();
        }
        // The session is up: what the sign-in collected is applied.
        resolver->onClientConnected(0);
        client.drain();
        const UCC::UI::AUsersList* users = client.mainPersona()->usersList();
        for (const UCC::UI::AUser* u = users->firstRosterUser(); u; u = UCC::UI::AUsersList::nextUser(u)) {
            const auto& groups = u->info()->info.groups;
            for (size_t i = 1; i < groups.size(); ++i)
                if (groups[i - 1] >= groups[i]) std::abort();
            if (groups.empty() && !u->isSelf()) std::abort();
        }
        client.destroy();
        client.drain();
    }
    return 0;
}
