// Reads arbitrary bytes as a contacts answer with the contact information task's reader and applies the task to
// a persona's contacts list, first as a part and then as the final answer, as the task's call on the UI thread
// does.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc_ui/UCC/UI/AContact.h"
#include "cvn_libucc_ui/UCC/UI/AContactsList.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfoTask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The array holds every contact of the list once, in order.
void checkList(const UCC::UI::AContactsList& list) {
    const UCC::UI::ContactsArray& array = list.contacts();
    if (array.size() != list.size()) std::abort();
    for (size_t i = 0; i < array.size(); ++i) {
        const UCC::UI::AContact* c = array[i].contact;
        if (list.findByContactId(c->abPart().contactId) != c) std::abort();
        if (i > 0 && UCC::UI::ContactsArray::l_cntCompare(array[i], array[i - 1])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size > (1u << 16)) return 0;
    RefObj::Ptr<UCC::UI::ContactInfoTask> part(new UCC::UI::ContactInfoTask(false, 0, false));
    RefObj::Ptr<UCC::UI::ContactInfoTask> final(new UCC::UI::ContactInfoTask(true, 0, false));
    try {
        UCP::PKT::KVPacket::Iterator first(data, uint32_t(size));
        part->loadEntries(first);
        UCP::PKT::KVPacket::Iterator second(data, uint32_t(size));
        final->loadEntries(second);
    } catch (const Exception&) {
        return 0;
    }
    boost::asio::io_context io;
    {
        cvn::fuzz::ChatUIFuzzClient client(io);
        client.init(1001, "", false);
        RefObj::Ptr<UCC::UI::AContactsList> list(new UCC::UI::AContactsList(client.mainPersona()));
        part->ui_updateContacts(list.get());
        checkList(*list);
        if (list->isReady()) std::abort();
        final->ui_updateContacts(list.get());
        checkList(*list);
        if (!list->isReady() || list->version() != final->version()) std::abort();
        list->onClientDisconnected();
        list = nullptr;
        client.destroy();
        client.drain();
    }
    return 0;
}
