/*
 * Keeps a persona's contacts both by id and in an ordered list, and brings them in step with the
 * server by versioned sync requests. Records come in through onContactInfo and tryRemoveContactId,
 * and setContactsReady closes the round and stores its version for the next request. For a full
 * round markAllContacts must run before the records arrive, since whatever is still marked at the
 * end is removed. A failed sync is tried again by the timer.
 */
#include "cvn_libucc_ui/UCC/UI/AContactsList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AContact.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/UCCSyncContactsRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

AContactsList::ResyncTimer::ResyncTimer(NetClient* netClient, AContactsList* owner)
    : UITimer(netClient, 0), m_owner(owner) {}

bool AContactsList::ResyncTimer::onTick() {
    // One attempt per failure: a failed answer starts the timer again.
    if (m_owner) m_owner->doResync();
    return false;
}

AContactsList::AContactsList(BasePersona* persona)
    : m_persona(persona), m_resyncTimer(new ResyncTimer(persona->netClient(), this)) {}

AContactsList::~AContactsList() {
    // The timer calls back into this list, so it is stopped and detached before the list's members
    // go.
    m_resyncTimer->stop();
    m_resyncTimer->detach();
}

void AContactsList::onContactAdded(AContact*) {}

void AContactsList::onContactChanged(AContact*) {}

void AContactsList::onContactRemoved(AContact*) {}

void AContactsList::onContactsReady() {}

void AContactsList::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    doResync();
}

void AContactsList::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    m_resyncTimer->stop();
    // A round cut off here must not leave marks behind, or the next setContactsReady would remove
    // contacts it was never told about. m_version stays, so the next request starts from the last
    // finished round.
    m_pending.clear();
}

void AContactsList::onSyncFailed() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "UCC::AContactsList setup sync retry timer on 30 seconds");
    m_resyncTimer->start(kResyncMs);
}

void AContactsList::doResync() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_persona || !m_persona->hasChannel()) return;
    (new UCCSyncContactsRequest(m_persona, m_version, false))->postExec();
}

void AContactsList::markAllContacts() {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& [id, contact] : m_byId) m_pending.insert(id);
}

void AContactsList::onContactInfo(const ContactInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    m_pending.erase(info.contactId);
    auto found = m_byId.find(info.contactId);
    if (found == m_byId.end()) {
        RefObj::Ptr<AContact> contact(new AContact(m_persona ? m_persona->uid() : 0));
        // Loaded before the contact joins the list, so that its name and sort key are already
        // there.
        contact->syncABInfo(info);
        AContact* raw = contact.get();
        m_byId.emplace(info.contactId, std::move(contact));
        m_contacts.add(raw, 0);
        onContactAdded(raw);
        return;
    }
    AContact* contact = found->second.get();
    // The position depends on the name, so it is fixed only when that changed; the hook runs for
    // other changes as well.
    if (contact->syncABInfo(info)) m_contacts.fixContactPos(contact);
    onContactChanged(contact);
}

void AContactsList::tryRemoveContactId(uint64_t contactId) {
    CVN_DCHECK_MAIN_THREAD();
    m_pending.erase(contactId);
    removeContact(contactId);
}

void AContactsList::setContactsReady(uint64_t version) {
    CVN_DCHECK_MAIN_THREAD();
    // With 1, 2 and 3 marked and records received for 1 and 3, only 2 is removed here.
    // removeContact leaves m_pending alone, so the set can be walked meanwhile.
    for (uint64_t id : m_pending) removeContact(id);
    m_pending.clear();
    m_version = version;
    m_ready = true;
    m_resyncTimer->stop();
    LOGF(Log::INF, "UCC::UI %u contacts ready, version %llu", unsigned(m_byId.size()),
         static_cast<unsigned long long>(version));
    onContactsReady();
}

AContact* AContactsList::findByContactId(uint64_t contactId) const {
    auto found = m_byId.find(contactId);
    return found == m_byId.end() ? nullptr : found->second.get();
}

void AContactsList::removeContact(uint64_t contactId) {
    auto found = m_byId.find(contactId);
    if (found == m_byId.end()) return;
    // This reference keeps the contact alive after its map entry is gone, for the list removal and
    // the hook below.
    RefObj::Ptr<AContact> contact = std::move(found->second);
    m_byId.erase(found);
    m_contacts.del(contact.get());
    onContactRemoved(contact.get());
}

}  // namespace UCC::UI
