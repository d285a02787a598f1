/*
 * Joins the two phone contact lists to the rest of the program: it passes the account's texts into
 * them, listens to their outcomes and turns those into signals, page events and notifications. A
 * load or block request goes down to a list, and its answer comes back through the private
 * listener methods. initialize and cleanup bracket the sign-in connection, while start and stop
 * bracket the flow of answers: before start a request's answer is dropped. m_blocking is shared by
 * the block requests and their outcomes.
 */
#include "Contacts/ContactsController.h"

#include "Contacts/Lists/ThreadDispatcher.h"
#include "Contacts/Records/PhoneContactValues.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/lexical_cast.hpp>

namespace Contacts {

namespace {

std::shared_ptr<ContactsController>& theContacts() {
    static std::shared_ptr<ContactsController> one;
    return one;
}

}  // namespace

std::shared_ptr<ContactsController> getContacts() {
    CVN_DCHECK_MAIN_THREAD();
    return theContacts();
}

// Drops the holder's reference to the old controller, which may not be the last one: the callback
// made in initialize owns the controller too, until cleanup disconnects it.
void setContacts(std::shared_ptr<ContactsController> controller) {
    CVN_DCHECK_MAIN_THREAD();
    theContacts() = std::move(controller);
}

ContactsController::ContactsController(Env env)
    : m_env(std::move(env)),
      m_phoneContacts(std::make_unique<phone_contacts::PhoneContacts>()),
      m_blockedContacts(std::make_unique<phone_contacts::BlockedContacts>()) {
    // Each list keeps its own copy of the source and calls it at each request, so services that
    // start later are picked up.
    m_phoneContacts->setServices(m_env.services);
    m_blockedContacts->setServices(m_env.services);
}

// The lists are members and outlive this body, so the listener is taken off here even when stop
// was not called.
ContactsController::~ContactsController() {
    m_phoneContacts->remove(this);
    m_blockedContacts->remove(this);
}

void ContactsController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    // Taken before the check for a connector, so the ownership rule is enforced even when there is
    // nothing to connect.
    std::shared_ptr<ContactsController> self = shared_from_this();
    if (!m_env.connectLogInChanged) return;
    // The callback owns the controller through self, so the object lives as long as the signal
    // keeps the slot.
    m_loginConnection = m_env.connectLogInChanged([self](bool signedIn) { self->onLogInChange(signedIn); });
}

void ContactsController::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    m_loginConnection.disconnect();
}

void ContactsController::start() {
    CVN_DCHECK_MAIN_THREAD();
    // The cast gives both entries of the braced list one type; without it the loop's initializer
    // list cannot be deduced.
    for (phone_contacts::PhoneContacts* list :
         {m_phoneContacts.get(), static_cast<phone_contacts::PhoneContacts*>(m_blockedContacts.get())}) {
        list->setDispatcher(ThreadDispatcher::instance().dispatcher());
        list->add(this);
    }
}

void ContactsController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    for (phone_contacts::PhoneContacts* list :
         {m_phoneContacts.get(), static_cast<phone_contacts::PhoneContacts*>(m_blockedContacts.get())}) {
        list->remove(this);
        // With no dispatcher the list drops answers that arrive later, and also those already
        // queued for the main thread unless start has run again by then.
        list->setDispatcher(nullptr);
    }
}

// Acts on a sign-out alone: the lists lose their contacts and account texts, so a later sync sends
// nothing until the next load. A sign-in loads nothing here.
void ContactsController::onLogInChange(bool signedIn) {
    CVN_DCHECK_MAIN_THREAD();
    if (signedIn) return;
    m_phoneContacts->clear();
    m_blockedContacts->clear();
}

bool ContactsController::loadPhoneContacts() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_env.account) return false;
    const auto [subscription, token] = m_env.account();
    // load empties the list before the texts are checked, so a signed-out account with its empty
    // texts gives false and an empty list, with no error event.
    return m_phoneContacts->load(subscription, token);
}

bool ContactsController::loadBlockedPhoneContacts() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_env.account) return false;
    const auto [subscription, token] = m_env.account();
    return m_blockedContacts->load(subscription, token);
}

void ContactsController::blockPhoneContact(unsigned long long contactId) {
    CVN_DCHECK_MAIN_THREAD();
    // The flag goes up before the request because blockContact reports a request it cannot send
    // within the same call. The other way round, that failure would clear the flag first and
    // blocking would stay true.
    blockingStep();
    m_blockedContacts->blockContact(contactId, true);
}

void ContactsController::unblockPhoneContact(unsigned long long contactId) {
    CVN_DCHECK_MAIN_THREAD();
    blockingStep();
    m_blockedContacts->blockContact(contactId, false);
}

void ContactsController::blockPhoneNumber(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    blockingStep();
    m_blockedContacts->blockNumber(number);
}

void ContactsController::blockingStep() {
    m_blocking = true;
    send("phone-contacts-blocked-change", contactsStatus(false));
}

// load tells which kind of step the status belongs to: true for the outcome of a load, false for
// the start or the outcome of a block request.
sciter::value ContactsController::contactsStatus(bool load) const {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value status = sciter::value::make_map();
    status.set_item("load", sciter::value(load));
    status.set_item("blocking", sciter::value(m_blocking));
    return status;
}

void ContactsController::notifyLoginRequired() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value reason = sciter::value::make_map();
    reason.set_item("reason", sciter::value(std::string("login-required")));
    send("login-error", reason);
}

// The whole text has to be the number: "42" gives 42, while "42a", " 42" and an empty text throw.
template <>
unsigned long long ContactsController::str2id<unsigned long long>(const std::string& text) {
    return boost::lexical_cast<unsigned long long>(text);
}

sciter::value ContactsController::contactValue(const phone_contacts::PhoneContact& contact) {
    return sciter::setter(contact);
}

// Both lists report here, so isBlockedList picks the signal and the event. Native listeners run
// before the pages hear of the load.
void ContactsController::onPhoneContactsLoaded(phone_contacts::PhoneContacts* list) {
    CVN_DCHECK_MAIN_THREAD();
    if (list->isBlockedList()) {
        blockedContactsLoaded(true);
        send("phone-contacts-blocked-change", contactsStatus(true));
    } else {
        contactsLoaded(true);
        send("phone-contacts-change", contactsStatus(true));
    }
}

void ContactsController::onPhoneContactsLoadFailed(phone_contacts::PhoneContacts* list) {
    CVN_DCHECK_MAIN_THREAD();
    if (list->isBlockedList()) {
        blockedContactsLoaded(false);
        send("phone-contacts-blocked-error", contactsStatus(true));
    } else {
        contactsLoaded(false);
        send("phone-contacts-error", contactsStatus(true));
    }
}

void ContactsController::onPhoneContactBlocked(phone_contacts::PhoneContacts*, unsigned long long contactId,
                                               bool blocked) {
    CVN_DCHECK_MAIN_THREAD();
    // Cleared before the status is built, so the event below already carries blocking as false.
    m_blocking = false;
    // The two lists hold separate objects for the same contact, so the phone list's one is given
    // the new state here. An id unknown to that list sends no contact event.
    if (const auto contact = m_phoneContacts->findById(contactId)) {
        contact->blocked = blocked;
        send("phone-contact-change", contactValue(*contact));
    }
    send("phone-contacts-blocked-change", contactsStatus(false));
    if (m_env.notify)
        m_env.notify(tr(blocked ? "Number blocked" : "Number unblocked"),
                     tr("Manage your blocked numbers in settings"));
}

void ContactsController::onBlockContactFailed(unsigned long long, bool) {
    CVN_DCHECK_MAIN_THREAD();
    m_blocking = false;
    // A failed load of the blocked list uses the same event name; load being false marks this one
    // as a failed block.
    send("phone-contacts-blocked-error", contactsStatus(false));
}

void ContactsController::onPhoneContactsPrimaryNumber(phone_contacts::PhoneContact* contact) {
    CVN_DCHECK_MAIN_THREAD();
    if (contact) send("phone-contact-change", contactValue(*contact));
}

void ContactsController::send(const std::string& name, const sciter::value& value) const {
    if (m_env.sendEvent) m_env.sendEvent(name, value);
}

std::string ContactsController::tr(const std::string& text) const {
    return m_env.translate ? m_env.translate(text) : text;
}

}  // namespace Contacts
