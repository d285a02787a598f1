#pragma once

#include "Contacts/Lists/PhoneContacts.h"

#include "cvn_platform_uikit/Value.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Contacts {

// The account's phone book: the contact list and the blocked numbers, their loads and the block requests, each
// outcome told to native code by signal and to the pages by event. Main thread only.
class ContactsController : public std::enable_shared_from_this<ContactsController>,
                           private phone_contacts::PhoneContactsListener {
public:
    // What the controller reaches outside its module; the composition root fills it.
    struct Env {
        // The signed-in account's subscription id and access token; empty texts when signed out.
        std::function<std::pair<std::string, std::string>()> account;
        // Connects to the account's signed-in signal (true after a sign-in, false at sign-out).
        std::function<boost::signals2::connection(std::function<void(bool)>)> connectLogInChanged;
        // Sends a named event with one value to the pages.
        std::function<void(const std::string&, const sciter::value&)> sendEvent;
        // Shows a desktop notification with the default sound: title, text.
        std::function<void(const std::string&, const std::string&)> notify;
        // The web-services front object, or null while the services are not started.
        phone_contacts::PhoneContacts::ServicesSource services;
        // The catalog's translation of a text.
        std::function<std::string(const std::string&)> translate;
    };

    explicit ContactsController(Env env);
    ~ContactsController() override;

    // Owned by a shared pointer before this runs (std::bad_weak_ptr otherwise).
    void initialize();
    void cleanup();
    // Lets the lists hand answers to the main thread and report here.
    void start();
    void stop();

    void onLogInChange(bool signedIn);
    // True when the request was sent.
    bool loadPhoneContacts();
    bool loadBlockedPhoneContacts();
    void blockPhoneContact(unsigned long long contactId);
    void unblockPhoneContact(unsigned long long contactId);
    void blockPhoneNumber(const std::string& number);

    sciter::value contactsStatus(bool load) const;
    void notifyLoginRequired();

    // A contact id written as text; boost::bad_lexical_cast when it is none.
    template <class T>
    static T str2id(const std::string& text);

    // The script value of a contact.
    static sciter::value contactValue(const phone_contacts::PhoneContact& contact);

    boost::signals2::signal<void(bool)> contactsLoaded;
    boost::signals2::signal<void(bool)> blockedContactsLoaded;

    phone_contacts::PhoneContacts& phoneContacts() { return *m_phoneContacts; }
    phone_contacts::BlockedContacts& blockedContacts() { return *m_blockedContacts; }
    bool blocking() const { return m_blocking; }

private:
    void onPhoneContactsLoaded(phone_contacts::PhoneContacts* list) override;
    void onPhoneContactsLoadFailed(phone_contacts::PhoneContacts* list) override;
    void onPhoneContactBlocked(phone_contacts::PhoneContacts* list, unsigned long long contactId,
                               bool blocked) override;
    void onBlockContactFailed(unsigned long long contactId, bool blocked) override;
    void onPhoneContactsPrimaryNumber(phone_contacts::PhoneContact* contact) override;

    void blockingStep();
    void send(const std::string& name, const sciter::value& value) const;
    std::string tr(const std::string& text) const;

    Env m_env;
    std::unique_ptr<phone_contacts::PhoneContacts> m_phoneContacts;
    std::unique_ptr<phone_contacts::BlockedContacts> m_blockedContacts;
    // One flag for all requests: the first outcome clears it.
    bool m_blocking = false;
    boost::signals2::scoped_connection m_loginConnection;
};

template <>
unsigned long long ContactsController::str2id<unsigned long long>(const std::string& text);

// The program's controller, set by the composition root; null before and after.
std::shared_ptr<ContactsController> getContacts();
void setContacts(std::shared_ptr<ContactsController> controller);

}  // namespace Contacts
