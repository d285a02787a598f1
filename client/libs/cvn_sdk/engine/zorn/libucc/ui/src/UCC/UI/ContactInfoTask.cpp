#include "cvn_libucc_ui/UCC/UI/ContactInfoTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AContactsList.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

ContactInfoTask::ContactInfoTask(bool final, uint32_t client, bool bothClients)
    : m_final(final), m_client(client), m_bothClients(bothClients) {}

ContactInfoTask::~ContactInfoTask() = default;

void ContactInfoTask::loadPacket(UCP::PKT::KVPacket* packet) {
    UCP::PKT::KVPacket::Iterator it(packet);
    loadEntries(it);
}

void ContactInfoTask::loadEntries(UCP::PKT::KVPacket::Iterator& it) {
    while (it.isValid()) {
        switch (it.key()) {
            case 13:
                m_version = it.u64();
                break;
            case 93: {
                RefObj::Ptr<ContactInfo> contact(new ContactInfo);
                contact->load(it, false);
                putContact(contact.detach());
                break;
            }
            case 103:
                m_allContacts = true;
                break;
            case 104:
                m_removedIds.push_back(it.u64());
                break;
            default:
                LOGF(Log::PNC, "UCC::UI skip entry 0x%08X in contacts response", it.tag());
        }
        it.nextReq();
    }
}

void ContactInfoTask::putContact(ContactInfo* contact) { m_contacts.emplace_back(contact); }

void ContactInfoTask::requestObjects(Resolver* resolver) {
    for (const auto& contact : m_contacts) {
        if (contact->uid == 0) continue;
        ANetUserInfo* user = resolver->requestUser(contact->uid);
        if (user && !user->isResolved()) m_waitingUsers.push_back(user);
    }
}

bool ContactInfoTask::isReady(Resolver*) {
    for (size_t i = 0; i < m_waitingUsers.size();) {
        if (m_waitingUsers[i]->isResolved()) {
            m_waitingUsers[i] = m_waitingUsers.back();
            m_waitingUsers.pop_back();
        } else {
            ++i;
        }
    }
    return m_waitingUsers.empty();
}

void ContactInfoTask::io_exec(NetClient* netClient, Resolver* resolver) {
    // Only the main UI client exists here.
    if (m_client == 0) ResolvTask::io_exec(netClient, resolver);
}

void ContactInfoTask::ui_exec(NetClient* netClient, uint64_t uid) {
    AClient* client = netClient->uiClient();
    APersona* persona = client ? client->findPersona(uid) : nullptr;
    if (persona && persona->contactsList()) ui_updateContacts(persona->contactsList());
}

void ContactInfoTask::ui_updateContacts(AContactsList* list) {
    if (m_allContacts) list->markAllContacts();
    for (uint64_t id : m_removedIds) list->tryRemoveContactId(id);
    for (const auto& contact : m_contacts) list->onContactInfo(*contact);
    if (m_final) list->setContactsReady(m_version);
}

std::string ContactInfoTask::io_info() { return "ContactInfoTask"; }

}  // namespace UCC::UI
