// Reads arbitrary bytes as a group information answer with the request's reader and hands what it read to the
// main persona's users list, as the answer's call on the UI thread does.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/Group.h"
#include "cvn_libucc_ui/UCC/UI/UCCGroupInfoRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size > (1u << 16)) return 0;
    uint64_t version = 0;
    RefObj::Ptr<UCC::UI::ContactInfo> contact(new UCC::UI::ContactInfo);
    UCP::PKT::KVPacket::Iterator it(data, uint32_t(size));
    try {
        UCC::UI::UCCGroupInfoRequest::readAnswer(it, version, *contact);
    } catch (const Exception&) {
        return 0;
    }
    boost::asio::io_context io;
    {
        cvn::fuzz::ChatUIFuzzClient client(io);
        client.init(1001, "", false);
        UCC::UI::AUsersList* users = client.mainPersona()->usersList();
        users->syncGroupInfo(42, version, *contact);
        const UCC::UI::Group* group = users->findGroup(42);
        if (!group || !group->loaded) std::abort();
        const std::string& key = group->contact()->sortKey();
        if (group->contact()->displayName().empty() != key.empty()) std::abort();
        // Reloading the same record changes no name.
        if (users->findGroup(42)->contact()->syncUserInfo(*contact)) std::abort();
        client.destroy();
        client.drain();
    }
    return 0;
}
