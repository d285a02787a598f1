#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/ContactsArray.h"
#include "cvn_libucc_ui/UCC/UI/UITimer.h"

#include <cstdint>
#include <map>
#include <set>

namespace UCC::UI {

class AContact;
class BasePersona;
class ContactInfo;

// A persona's address-book contacts as the service keeps them: synchronised from the list's version once the
// persona is ready, again 30 seconds after a failed attempt. UI thread only.
class AContactsList : public RefObj {
public:
    // Retries a failed synchronisation.
    class ResyncTimer final : public UITimer {
    public:
        ResyncTimer(NetClient* netClient, AContactsList* owner);
        bool onTick() override;
        void detach() { m_owner = nullptr; }

    private:
        AContactsList* m_owner;
    };

    static constexpr uint32_t kResyncMs = 30000;

    explicit AContactsList(BasePersona* persona);
    ~AContactsList() override;

    virtual void onContactAdded(AContact* contact);
    virtual void onContactChanged(AContact* contact);
    // The contact is still alive during the call.
    virtual void onContactRemoved(AContact* contact);
    virtual void onContactsReady();

    void onClientReady();
    void onClientDisconnected();
    void onSyncFailed();
    void doResync();

    // A complete list follows: every contact it leaves out goes when the list is ready.
    void markAllContacts();
    void onContactInfo(const ContactInfo& info);
    void tryRemoveContactId(uint64_t contactId);
    void setContactsReady(uint64_t version);

    AContact* findByContactId(uint64_t contactId) const;
    const ContactsArray& contacts() const { return m_contacts; }
    size_t size() const { return m_byId.size(); }
    uint64_t version() const { return m_version; }
    bool isReady() const { return m_ready; }
    BasePersona* persona() const { return m_persona; }
    // The persona sets and clears it.
    void setOwner(BasePersona* persona) { m_persona = persona; }

private:
    void removeContact(uint64_t contactId);

    BasePersona* m_persona;
    ContactsArray m_contacts;
    std::map<uint64_t, RefObj::Ptr<AContact>> m_byId;
    std::set<uint64_t> m_pending;
    uint64_t m_version = 0;
    bool m_ready = false;
    RefObj::Ptr<ResyncTimer> m_resyncTimer;
};

}  // namespace UCC::UI
