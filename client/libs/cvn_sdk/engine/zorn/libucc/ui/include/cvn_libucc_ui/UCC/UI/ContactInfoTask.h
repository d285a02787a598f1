#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

class AContactsList;
class ANetUserInfo;
class ContactInfo;

// Contacts that came from the service, pushed or as a synchronisation answer, for the persona's contacts
// list; it waits until the users the contacts name are resolved.
class ContactInfoTask final : public ResolvTask {
public:
    ContactInfoTask(bool final, uint32_t client, bool bothClients);
    ~ContactInfoTask() override;

    // Io thread; a malformed entry raises and leaves the task partly filled.
    void loadPacket(UCP::PKT::KVPacket* packet);
    void loadEntries(UCP::PKT::KVPacket::Iterator& it);
    // Takes over the caller's reference.
    void putContact(ContactInfo* contact);
    // UI thread.
    void ui_updateContacts(AContactsList* list);

    void requestObjects(Resolver* resolver) override;
    bool isReady(Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    void io_exec(NetClient* netClient, Resolver* resolver) override;
    std::string io_info() override;

    const std::vector<RefObj::Ptr<ContactInfo>>& contacts() const { return m_contacts; }
    const std::vector<uint64_t>& removedIds() const { return m_removedIds; }
    uint64_t version() const { return m_version; }
    bool allContacts() const { return m_allContacts; }
    bool isFinal() const { return m_final; }
    bool bothClients() const { return m_bothClients; }

private:
    std::vector<RefObj::Ptr<ContactInfo>> m_contacts;
    std::vector<uint64_t> m_removedIds;
    // The resolver keeps these users; no reference.
    std::vector<ANetUserInfo*> m_waitingUsers;
    uint64_t m_version = 0;
    bool m_allContacts = false;
    const bool m_final;
    const uint32_t m_client;
    const bool m_bothClients;
};

}  // namespace UCC::UI
