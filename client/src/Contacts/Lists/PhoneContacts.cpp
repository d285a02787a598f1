/*
 * Fetches the account's contacts as JSON, indexes them by id and by number, searches them, and
 * sends the requests that block a contact or change its primary number. A request's callback holds
 * only a shared Link; deliver carries the answer to the main thread, where readLoadAnswer or
 * readBlockAnswer checks it, updates the maps and raises a notice to the listeners.
 * BlockedContacts uses the same maps and the same path with its own requests. load has to come
 * first, since it sets the account texts that the requests send.
 */
#include "Contacts/Lists/PhoneContacts.h"

#include "Contacts/Lists/ThreadDispatcher.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_radivo/SPC/Numbers.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"
#include "cvn_webservices/rz/web/Entities.h"
#include "cvn_webservices/rz/web/Entity.h"
#include "cvn_webservices/rz/web/Parameters.h"

#include <rapidjson/document.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>

#include <exception>
#include <utility>

namespace phone_contacts {

namespace {

using HandlerSet = rz::web::Entity<rz::web::string_entity>::HandlerSet;

// An answer that failed on the way or carries an error status is no answer of the phone book, whatever its body.
bool answerArrived(const rz::web::string_entity& answer) {
    // Both ends of the range count as success: 200 and 299 pass, 300 does not, and a 404 with a
    // well-formed JSON body is still a failure.
    return answer.failure == 0 && answer.status >= 200 && answer.status <= 299;
}

// The body as JSON; false when it is empty or no JSON.
bool parseBody(const rz::web::string_entity& answer, rz::web::data_entity& json) {
    json.copy_from(answer);
    return json.valid();
}

}  // namespace

PhoneContacts::PhoneContacts(bool blocked) : m_link(std::make_shared<Link>()), blockedList(blocked) {
    m_link->list = this;
}

PhoneContacts::~PhoneContacts() {
    // Pending callbacks share ownership of the Link, so it outlives the list and they find null
    // here. The field is a plain pointer read on the main thread, so the list has to be destroyed
    // there too.
    m_link->list = nullptr;
    m_link->dispatcher.store(nullptr);
}

void PhoneContacts::setDispatcher(IThreadDispatcher* target) {
    CVN_DCHECK_MAIN_THREAD();
    m_link->dispatcher.store(target);
}

IThreadDispatcher* PhoneContacts::dispatcher() const { return m_link->dispatcher.load(); }

// Callable from the web client's thread because it touches nothing but the Link's atomic
// dispatcher there. The list pointer is read inside the dispatched call, on the main thread, and
// the step is given the list then instead of capturing it.
void PhoneContacts::deliver(const std::shared_ptr<Link>& link, std::function<void(PhoneContacts&)> step) {
    IThreadDispatcher* target = link->dispatcher.load();
    // A list that is not started loses the answer without any notice to its listeners.
    if (!target) return;
    target->dispatchCall([link, step = std::move(step)] {
        // Stopped or gone while the answer was on its way.
        if (!link->list || !link->dispatcher.load()) return;
        step(*link->list);
    });
}

bool PhoneContacts::load(const std::string& subscription, const std::string& token) {
    CVN_DCHECK_MAIN_THREAD();
    // Has to come before the assignments, since it wipes the same two fields. The arguments are
    // references, so a caller must not pass the list's own subscriptionId and accessToken: they
    // would be empty by the time they are copied.
    clear();
    subscriptionId = subscription;
    accessToken = token;
    return sync();
}

// Asks again with the texts kept by load. It does not empty the list, so the answer is added to
// the contacts already held. Missing texts or services give false, and no listener is told.
bool PhoneContacts::sync() {
    CVN_DCHECK_MAIN_THREAD();
    if (subscriptionId.empty() || accessToken.empty()) return false;
    auto* front = services();
    if (!front) return false;
    rz::web::ContactsParameters params;
    params.use_cache = true;
    params.access_token = accessToken;
    params.subscription_id = subscriptionId;
    HandlerSet handlers;
    // Captures the Link and not this, because the list may be destroyed before the answer arrives.
    handlers.result = [link = m_link](boost::shared_ptr<rz::web::string_entity> answer) {
        deliver(link, [answer](PhoneContacts& list) { list.readLoadAnswer(answer); });
    };
    return blockedList ? front->getBlockedContacts(params, handlers) : front->getContacts(params, handlers);
}

// Contacts held elsewhere live on through their shared pointers. With the texts gone, sync returns
// false until load sets them again.
void PhoneContacts::clear() {
    CVN_DCHECK_MAIN_THREAD();
    subscriptionId.clear();
    accessToken.clear();
    versionHash.clear();
    versionTimestamp = 0;
    contactsById.clear();
    contactsByNumber.clear();
}

void PhoneContacts::onLoadResponse(boost::shared_ptr<rz::web::string_entity> answer) {
    deliver(m_link, [answer](PhoneContacts& list) { list.readLoadAnswer(answer); });
}

// Every check ends in a notice: a missing answer, a bad status, unreadable JSON, an error code or
// a standard exception raises the failed one, and only an answer that has been read raises the
// loaded one.
void PhoneContacts::readLoadAnswer(const boost::shared_ptr<rz::web::string_entity>& answer) {
    CVN_DCHECK_MAIN_THREAD();
    try {
        rz::web::data_entity json;
        if (!answer || !answerArrived(*answer) || !parseBody(*answer, json)) {
            LOGS(Log::FLT, "PhoneContacts::onLoadResponse invalid entity");
            onPhoneContactsLoadFailed();
            return;
        }
        const rapidjson::Document& doc = json.get_json();
        if (doc.IsObject()) {
            const auto it = doc.FindMember("retcode");
            // A body without "retcode" counts as success. When present it must be the integer 0: 5
            // fails and is logged as 5, while the string "0" fails and is logged as -1.
            if (it != doc.MemberEnd() && !(it->value.IsInt64() && it->value.GetInt64() == 0)) {
                const long long code = it->value.IsInt64() ? it->value.GetInt64() : -1;
                LOGF(Log::FLT, "PhoneContacts::onLoadResponse error retcode %lld", code);
                onPhoneContactsLoadFailed();
                return;
            }
        }
        // Filled before the notice is raised, so listeners already find the new contacts in the
        // maps.
        fromJSON(doc);
        onPhoneContactsLoaded();
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "PhoneContacts::onLoadResponse exception %s", e.what());
        onPhoneContactsLoadFailed();
    }
}

// Merges into the list instead of replacing it; load gets a fresh list by clearing first. The
// version fields are reset when missing or of the wrong type, and a value that is no object
// changes nothing.
void PhoneContacts::fromJSON(const rapidjson::Value& value) {
    CVN_DCHECK_MAIN_THREAD();
    if (!value.IsObject()) return;
    auto it = value.FindMember("version_hash");
    if (it != value.MemberEnd() && it->value.IsString())
        versionHash.assign(it->value.GetString(), it->value.GetStringLength());
    else
        versionHash.clear();
    it = value.FindMember("version_timestamp");
    // Stays 0 for a missing or non-integer value. Larger integers keep their low 32 bits, read as
    // signed: 1700000000 is unchanged, 4294967297 becomes 1 and 3000000000 becomes -1294967296.
    // The unsigned branch takes values too large for a signed 64-bit integer.
    versionTimestamp = 0;
    if (it != value.MemberEnd() && it->value.IsInt64())
        versionTimestamp = static_cast<int32_t>(static_cast<uint32_t>(it->value.GetInt64()));
    else if (it != value.MemberEnd() && it->value.IsUint64())
        versionTimestamp = static_cast<int32_t>(static_cast<uint32_t>(it->value.GetUint64()));
    it = value.FindMember("contacts");
    if (it == value.MemberEnd() || !it->value.IsArray()) return;
    // An element without an integer id is skipped on its own, and the rest of the array is still
    // read.
    for (const auto& element : it->value.GetArray()) addContactFromJSON(element);
}

ContactPtr PhoneContacts::addContactFromJSON(const rapidjson::Value& value) {
    CVN_DCHECK_MAIN_THREAD();
    const auto integerId = [&value] {
        if (!value.IsObject()) return false;
        const auto it = value.FindMember("id");
        // The unsigned test admits ids above 9223372036854775807, which do not fit a signed 64-bit
        // integer.
        return it != value.MemberEnd() && (it->value.IsInt64() || it->value.IsUint64());
    };
    if (!integerId()) {
        LOGS(Log::WRN, "PhoneContacts::addContactFromJSON contact without an integer id skipped");
        return {};
    }
    auto contact = boost::make_shared<PhoneContact>();
    // A raw back pointer through which the contact reaches the services and account texts, so it
    // must not be used once the list is destroyed.
    contact->owner = this;
    contact->fromJSON(value);
    // emplace does not overwrite: for a repeated id the map keeps the contact it has, while the
    // one just read is returned.
    contactsById.emplace(contact->id, contact);
    for (const auto& [numberId, number] : contact->numbers) {
        (void)numberId;
        // Numbers without an E.164 form stay out of the index, where they would all share the
        // empty key; matchNumber can still look at their contact. When two contacts share a
        // number, the one read first keeps the entry.
        if (!number->e164PhoneNumber.empty()) contactsByNumber.emplace(number->e164PhoneNumber, contact);
    }
    return contact;
}

// An unknown id is logged and leaves both maps as they are.
void PhoneContacts::removeContact(unsigned long long contactId) {
    CVN_DCHECK_MAIN_THREAD();
    const auto found = contactsById.find(contactId);
    if (found == contactsById.end() || !found->second) {
        LOGF(Log::WRN, "PhoneContacts::removeContact: missing contact: %llu", contactId);
        return;
    }
    const ContactPtr contact = found->second;
    for (const auto& [numberId, number] : contact->numbers) {
        (void)numberId;
        if (!number->e164PhoneNumber.empty()) contactsByNumber.erase(number->e164PhoneNumber);
    }
    // The contact can also be indexed under digits that findByNumber remembered, which need not be
    // among its own numbers. Comparing pointers over the whole index finds those entries, which
    // would otherwise keep returning a removed contact.
    for (auto it = contactsByNumber.begin(); it != contactsByNumber.end();)
        it = it->second == contact ? contactsByNumber.erase(it) : std::next(it);
    contactsById.erase(found);
}

ContactPtr PhoneContacts::findById(unsigned long long contactId) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto found = contactsById.find(contactId);
    return found == contactsById.end() ? ContactPtr() : found->second;
}

// Looks up the normalized digits first and scores every contact only on a miss. Not const, because
// a scored match is stored in the index.
ContactPtr PhoneContacts::findByNumber(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string digits = SPC::normalizePhoneNumber(number);
    const auto hit = contactsByNumber.find(digits);
    if (hit != contactsByNumber.end()) return hit->second;
    // The second argument is the minimum match handed on to each contact's own scoring.
    ContactPtr contact = matchNumber(digits, 6);
    if (!contact) return {};
    LOGF(Log::INF, "PhoneContacts::findByNumber matched contact: %llu", static_cast<unsigned long long>(contact->id));
    // The next call with the same digits is answered by the index. Misses are not remembered, so
    // an unknown number scans the contacts each time.
    contactsByNumber.emplace(digits, contact);
    return contact;
}

ContactPtr PhoneContacts::matchNumber(const std::string& number, uint32_t minMatch) const {
    CVN_DCHECK_MAIN_THREAD();
    ContactPtr best;
    uint32_t bestScore = 0;
    for (const auto& [id, contact] : contactsById) {
        (void)id;
        if (!contact) continue;
        const uint32_t score = contact->matchNumber(number, minMatch);
        // Strictly greater, so a score of 0 is no match and a tie goes to the lower id, which the
        // map visits first: scores of 0, 7 and 7 pick the second contact.
        if (score > bestScore) {
            bestScore = score;
            best = contact;
        }
        // Nothing later could replace a full match, so the scan ends here.
        if (bestScore == PhoneNumber::kFullMatch) break;
    }
    return best;
}

// Tries the name first and the numbers only if the name did not match. Leaving a contact at its
// first hit is what keeps it from being appended twice. With both byName and byNumber off, nothing
// is found.
void PhoneContacts::findContacts(const std::string& text, std::list<ContactPtr>& out,
                                 const SearchParameters& params) const {
    CVN_DCHECK_MAIN_THREAD();
    const std::string search = params.caseSensitive ? text : boost::algorithm::to_lower_copy(text);
    // The search text and the stored numbers go through the same normalization, so they are
    // compared in one form.
    const std::string numberKey =
        params.byNumber ? PhoneNumber::normalizeInternationalNumber(search, true) : std::string();
    for (const auto& [id, contact] : contactsById) {
        (void)id;
        if (!contact) continue;
        if (params.skipBlocked && contact->blocked) continue;
        if (params.byName) {
            const std::string name =
                params.caseSensitive ? contact->displayName : boost::algorithm::to_lower_copy(contact->displayName);
            // Matches anywhere in the name: "ann" finds "Joanna". An empty search text is found in
            // every name, so it returns all contacts that were not skipped as blocked.
            if (name.find(search) != std::string::npos) {
                out.push_back(contact);
                continue;
            }
        }
        if (!params.byNumber) continue;
        for (const auto& [numberId, number] : contact->numbers) {
            (void)numberId;
            const std::string international =
                PhoneNumber::normalizeInternationalNumber(number->internationalFormatPhoneNumber, true);
            if (international.find(numberKey) != std::string::npos) {
                out.push_back(contact);
                break;
            }
            // Reached only after the first number has failed to match, so the remaining numbers
            // are left out of the search.
            if (params.firstNumberOnly) break;
        }
    }
}

bool PhoneContacts::setPrimaryNumber(unsigned long long contactId, const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    const auto found = contactsById.find(contactId);
    if (found == contactsById.end() || !found->second) return false;
    return found->second->setPrimaryNumber(number);
}

// Returns false and changes nothing when the number is unknown, the contact has no owner or the
// services are not started. True means the request was handed over, not that the service accepted
// it.
bool PhoneContact::setPrimaryNumberByID(int32_t numberId, bool primary) {
    CVN_DCHECK_MAIN_THREAD();
    const auto found = numbers.find(numberId);
    if (found == numbers.end()) return false;
    auto* front = owner ? owner->services() : nullptr;
    if (!front) return false;
    rz::web::ContactPhoneNumberParameters params;
    params.use_cache = true;
    params.access_token = owner->accessToken;
    params.subscription_id = owner->subscriptionId;
    params.number.contact_id = std::to_string(id);
    params.number.id = numberId;
    params.number.primary = primary;
    // Changed before the service hears of it, and kept whatever it answers.
    primaryNumber = primary ? found->second : boost::shared_ptr<PhoneNumber>();
    // The handler set is empty and the result is not read, so the answer leads to no notice.
    front->updateContactPhoneNumber(params, HandlerSet());
    // Listeners run inside this call, before the caller gets its true, and already see the new
    // primaryNumber.
    owner->onPhoneContactsPrimaryNumber(this);
    return true;
}

bool PhoneContact::setPrimaryNumber(const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    // An empty text takes the primary mark off the current number, and gives false when there is
    // none.
    if (text.empty()) return primaryNumber && setPrimaryNumberByID(primaryNumber->id, false);
    for (const auto& [numberId, number] : numbers) {
        // Compares the exact text with each of the three stored forms, without normalizing, so
        // different spacing is no match. The first number that fits decides the result, even if
        // its request cannot be sent.
        if (number->e164PhoneNumber == text || number->internationalFormatPhoneNumber == text ||
            number->phoneNumber == text)
            return setPrimaryNumberByID(numberId, true);
    }
    return false;
}

void PhoneContacts::onPhoneContactsLoaded() {
    CVN_DCHECK_MAIN_THREAD();
    // The list passes itself along, so one listener can serve several lists and tell them apart.
    raise([this](PhoneContactsListener* l) { l->onPhoneContactsLoaded(this); });
}

void PhoneContacts::onPhoneContactsLoadFailed() {
    CVN_DCHECK_MAIN_THREAD();
    raise([this](PhoneContactsListener* l) { l->onPhoneContactsLoadFailed(this); });
}

void PhoneContacts::onPhoneContactsPrimaryNumber(PhoneContact* contact) {
    CVN_DCHECK_MAIN_THREAD();
    raise([contact](PhoneContactsListener* l) { l->onPhoneContactsPrimaryNumber(contact); });
}

// The account texts come from this list's own last load and are not checked for being empty, as
// sync does. The outcome reaches the listeners by notice, since nothing is returned.
void BlockedContacts::blockContact(unsigned long long contactId, bool blocked) {
    CVN_DCHECK_MAIN_THREAD();
    rz::web::BlockContactParameters params;
    params.access_token = accessToken;
    params.subscription_id = subscriptionId;
    params.contact_id = std::to_string(contactId);
    params.blocked = blocked;
    HandlerSet handlers;
    handlers.result = [link = m_link, contactId, blocked](boost::shared_ptr<rz::web::string_entity> answer) {
        deliver(link, [answer, contactId, blocked](PhoneContacts& list) {
            // The cast holds because this Link belongs to the BlockedContacts that made the
            // request.
            static_cast<BlockedContacts&>(list).readBlockAnswer(answer, contactId, blocked);
        });
    };
    auto* front = services();
    // A request that never leaves would keep its caller waiting for an outcome.
    if (!front || !front->blockContact(params, handlers)) notifyContactBlockFailed(contactId, blocked);
}

// There is no contact id to send or report yet, so a failure is told under kNumberId,
// 18446744073709551615. On success the listeners get the id from the service's answer instead.
void BlockedContacts::blockNumber(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    rz::web::BlockNumberParameters params;
    params.access_token = accessToken;
    params.subscription_id = subscriptionId;
    params.phone_number = number;
    HandlerSet handlers;
    handlers.result = [link = m_link](boost::shared_ptr<rz::web::string_entity> answer) {
        deliver(link, [answer](PhoneContacts& list) {
            static_cast<BlockedContacts&>(list).readBlockAnswer(answer, kNumberId, true);
        });
    };
    auto* front = services();
    if (!front || !front->blockNumber(params, handlers)) notifyContactBlockFailed(kNumberId, true);
}

void BlockedContacts::onBlockContactResponse(boost::shared_ptr<rz::web::string_entity> answer,
                                             unsigned long long contactId, bool blocked) {
    deliver(m_link, [answer, contactId, blocked](PhoneContacts& list) {
        static_cast<BlockedContacts&>(list).readBlockAnswer(answer, contactId, blocked);
    });
}

// Ends in a blocked or a failed notice, so whoever waits for the request hears of it. contactId
// and blocked are what was asked for, carried along by the callback.
void BlockedContacts::readBlockAnswer(const boost::shared_ptr<rz::web::string_entity>& answer,
                                      unsigned long long contactId, bool blocked) {
    CVN_DCHECK_MAIN_THREAD();
    try {
        rz::web::data_entity json;
        // Stricter than the load path: the body must be a JSON object here, since "retcode" and
        // "contact" are looked up in it directly.
        if (!answer || !answerArrived(*answer) || !parseBody(*answer, json) || !json.get_json().IsObject()) {
            LOGS(Log::FLT, "BlockedContacts::onBlockContactResponse invalid entity");
            notifyContactBlockFailed(contactId, blocked);
            return;
        }
        const rapidjson::Document& doc = json.get_json();
        const auto code = doc.FindMember("retcode");
        if (code != doc.MemberEnd() && !(code->value.IsInt64() && code->value.GetInt64() == 0)) {
            const long long value = code->value.IsInt64() ? code->value.GetInt64() : -1;
            LOGF(Log::FLT, "BlockedContacts::onBlockContactResponse error retcode %lld", value);
            notifyContactBlockFailed(contactId, blocked);
            return;
        }
        // Unblocking needs no contact in the answer. The contact is removed before the notice, so
        // listeners see the list without it; an id the list does not hold is only logged, and the
        // notice still goes out.
        if (!blocked) {
            removeContact(contactId);
            notifyContactBlocked(contactId, false);
            return;
        }
        const auto contact = doc.FindMember("contact");
        // Stays empty when "contact" is missing, is {} or has no integer id. Each of these counts
        // as a failed block, although the service answered without an error code.
        ContactPtr added;
        if (contact != doc.MemberEnd() && contact->value.IsObject() && contact->value.MemberCount() > 0)
            added = addContactFromJSON(contact->value);
        if (!added) {
            LOGS(Log::FLT, "BlockedContacts::onBlockContactResponse empty contact ");
            notifyContactBlockFailed(contactId, blocked);
            return;
        }
        // Reports the id from the answer, not contactId, which is only kNumberId when a number was
        // blocked.
        notifyContactBlocked(added->id, true);
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "BlockedContacts::onBlockContactResponse exception %s", e.what());
        // Listeners are told here too, so an answer that throws while being read does not leave a
        // request without an outcome.
        notifyContactBlockFailed(contactId, blocked);
    }
}

void BlockedContacts::notifyContactBlocked(unsigned long long contactId, bool blocked) {
    CVN_DCHECK_MAIN_THREAD();
    raise([this, contactId, blocked](PhoneContactsListener* l) { l->onPhoneContactBlocked(this, contactId, blocked); });
}

// The id may be kNumberId, so listeners must not take it for a contact in the list.
void BlockedContacts::notifyContactBlockFailed(unsigned long long contactId, bool blocked) {
    CVN_DCHECK_MAIN_THREAD();
    raise([contactId, blocked](PhoneContactsListener* l) { l->onBlockContactFailed(contactId, blocked); });
}

}  // namespace phone_contacts
