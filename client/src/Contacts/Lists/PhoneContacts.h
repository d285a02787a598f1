#pragma once

#include "Contacts/Records/PhoneContact.h"
#include "Utils/Signals/Observable.h"

#include <rapidjson/fwd.h>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

class IThreadDispatcher;

namespace rz::web {
class string_entity;
}
namespace rz::web::CVN {
class ServicesAPI;
}

namespace phone_contacts {

class PhoneContacts;

// What a phone contact list reports; on the main thread.
class PhoneContactsListener {
public:
    virtual ~PhoneContactsListener() = default;
    virtual void onPhoneContactsLoaded(PhoneContacts* list) = 0;
    virtual void onPhoneContactsLoadFailed(PhoneContacts* list) = 0;
    virtual void onPhoneContactBlocked(PhoneContacts* list, unsigned long long contactId, bool blocked) = 0;
    virtual void onBlockContactFailed(unsigned long long contactId, bool blocked) = 0;
    virtual void onPhoneContactsPrimaryNumber(PhoneContact* contact) = 0;
};

struct SearchParameters {
    bool byName = false;
    bool byNumber = false;
    bool skipBlocked = false;
    bool caseSensitive = false;
    bool firstNumberOnly = false;
};

using ContactPtr = boost::shared_ptr<PhoneContact>;

// The account's phone book as the service keeps it, fetched whole. Main thread, except onLoadResponse (any
// thread) and the listener set (any thread).
class PhoneContacts : public vz::Observable<PhoneContactsListener> {
public:
    PhoneContacts() : PhoneContacts(false) {}
    PhoneContacts(const PhoneContacts&) = delete;
    PhoneContacts& operator=(const PhoneContacts&) = delete;
    virtual ~PhoneContacts();

    // Empties the list, keeps the account texts and asks for the list; true when the request was sent.
    bool load(const std::string& subscriptionId, const std::string& accessToken);
    bool sync();
    // Empties the list and forgets the account texts.
    void clear();
    // The service's answer, on the web client's thread; dropped while the list has no dispatcher.
    void onLoadResponse(boost::shared_ptr<rz::web::string_entity> answer);

    void fromJSON(const rapidjson::Value& value);
    // The contact read and indexed; empty for a value whose "id" is no integer (skipped).
    ContactPtr addContactFromJSON(const rapidjson::Value& value);
    void removeContact(unsigned long long contactId);

    ContactPtr findById(unsigned long long contactId) const;
    // Any formatting; only the digits count. A suffix match is remembered under its digits.
    ContactPtr findByNumber(const std::string& number);
    ContactPtr matchNumber(const std::string& number, uint32_t minMatch) const;
    // Appends the matches in ascending id order, each once.
    void findContacts(const std::string& text, std::list<ContactPtr>& out, const SearchParameters& params) const;

    // False for an unknown contact; otherwise the contact's own choice.
    bool setPrimaryNumber(unsigned long long contactId, const std::string& number);

    void onPhoneContactsLoaded();
    void onPhoneContactsLoadFailed();
    void onPhoneContactsPrimaryNumber(PhoneContact* contact);

    bool isBlockedList() const { return blockedList; }

    std::string subscriptionId;
    std::string accessToken;
    std::string versionHash;
    int32_t versionTimestamp = 0;
    std::map<unsigned long long, ContactPtr> contactsById;
    std::map<std::string, ContactPtr> contactsByNumber;
    // The web-services front object, or null while the services are not started. Main thread.
    using ServicesSource = std::function<rz::web::CVN::ServicesAPI*()>;
    void setServices(ServicesSource source) { m_services = std::move(source); }

    // Where answers go; set by the owner's start, null after its stop. Main thread.
    void setDispatcher(IThreadDispatcher* target);
    IThreadDispatcher* dispatcher() const;
    rz::web::CVN::ServicesAPI* services() const { return m_services ? m_services() : nullptr; }

protected:
    // What a pending request's callback holds: the list may be gone when the answer arrives.
    struct Link {
        // Written on the main thread, read on the web client's thread.
        std::atomic<IThreadDispatcher*> dispatcher{nullptr};
        // Main thread only; null once the list is destroyed.
        PhoneContacts* list = nullptr;
    };

    explicit PhoneContacts(bool blocked);
    // Hands the step to the main thread, where it runs only while the list exists and is started.
    static void deliver(const std::shared_ptr<Link>& link, std::function<void(PhoneContacts&)> step);
    void readLoadAnswer(const boost::shared_ptr<rz::web::string_entity>& answer);

    std::shared_ptr<Link> m_link;
    ServicesSource m_services;

    const bool blockedList = false;
};

// The account's blocked contacts and numbers, with the block and unblock requests.
class BlockedContacts : public PhoneContacts {
public:
    // The id a blocked number is answered with before the service gives it one.
    static constexpr unsigned long long kNumberId = ~0ull;

    BlockedContacts() : PhoneContacts(true) {}

    void blockContact(unsigned long long contactId, bool blocked);
    void blockNumber(const std::string& number);
    // On the web client's thread; dropped while the list has no dispatcher.
    void onBlockContactResponse(boost::shared_ptr<rz::web::string_entity> answer, unsigned long long contactId,
                                bool blocked);
    void notifyContactBlocked(unsigned long long contactId, bool blocked);
    void notifyContactBlockFailed(unsigned long long contactId, bool blocked);

private:
    void readBlockAnswer(const boost::shared_ptr<rz::web::string_entity>& answer, unsigned long long contactId,
                         bool blocked);
};

}  // namespace phone_contacts
