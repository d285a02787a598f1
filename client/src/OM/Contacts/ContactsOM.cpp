/*
 * Gives the pages phone contacts and chat users as script objects. Contacts is the entry point: it
 * creates one PhoneContacts and one ChatUsers on first use, hands them out as properties and joins
 * their results in its own lists. PhoneContacts works on the normal and blocked lists of the
 * shared ContactsController, ChatUsers on the user list of the team chat controller. Either
 * controller may be null, and the methods then answer with an empty or undefined value. Static
 * function hooks supply login state, screen, translation and the chat controller. Everything runs
 * on the main thread.
 */
#include "OM/Contacts/ContactsOM.h"

#include "Account/IAccount.h"
#include "Contacts/ContactsController.h"
#include "Contacts/Lists/PhoneContacts.h"
#include "Contacts/Records/PhoneContactValues.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/IMeetingController.h"
#include "OM/Chat/UIChatUtils.h"
#include "Screen/Boxes/ModalBox.h"
#include "Screen/IScreenController.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Users/TeamUser.h"
#include "TeamchatController/ITeamChatController.h"
#include "Utils/Text/Util.h"
#include "Utils/Text/Validation.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/lexical_cast.hpp>

#include <list>
#include <optional>
#include <utility>

namespace OM {

namespace {

// A contact id the pages send back. The pages pass only ids of contact values, but a script may pass any text:
// one that is no decimal number is no contact.
std::optional<unsigned long long> contactIdOf(const std::string& text) {
    try {
        return ::Contacts::ContactsController::str2id<unsigned long long>(text);
    } catch (const boost::bad_lexical_cast&) {
        // Logs only the length, since the text comes from a script and could be personal, such as
        // a phone number.
        LOGF(Log::WRN, "[contacts] not a contact id length=%zu", text.size());
        return std::nullopt;
    }
}

// Gives 0 for a user without info or status, the same code that the online filter in getUsers
// drops. The user must not be null.
int presenceCode(UCC::UI::AUser* user) {
    const auto* info = user->info();
    if (!info || !info->status()) return 0;
    return static_cast<int>(info->status()->code);
}

// The client keeps a placeholder of id 0 for a user it has not learnt yet: nobody the user can reach.
bool isSomebody(UCC::UI::AUser* user) { return user->uid() != 0; }

bool isFavorite(UCC::UI::AUser* user) { return (user->flags() & UCC::UI::AUser::Favorite) != 0; }

// favoritesOnly keeps favorites, but nobody at all when includeFavorites is false. Without it,
// includeFavorites true keeps everyone and false keeps just the users who are not favorites.
bool favoriteKept(bool favorite, bool includeFavorites, bool favoritesOnly) {
    if (favoritesOnly) return includeFavorites && favorite;
    return includeFavorites || !favorite;
}

// Copies element by element so that the result stays one flat array; appending the array itself
// would nest it.
void appendAll(sciter::value& to, const sciter::value& from) {
    for (size_t i = 0; i < from.length(); ++i) to.append(from.get_item(i));
}

}  // namespace

// The controller may be null; it is passed on to PhoneContacts, which tests it before use.
Contacts::Contacts(std::shared_ptr<::Contacts::ContactsController> controller) : m_controller(std::move(controller)) {}

// The two child objects are let go before the controller. A script may still hold one of them, and
// PhoneContacts has its own share of the controller for that case.
Contacts::~Contacts() {
    m_phone = nullptr;
    m_users = nullptr;
    m_controller.reset();
}

// The hook is asked once, when the object is created, and ChatUsers keeps that controller from
// then on. The returned pointer is borrowed: m_users holds the reference.
ChatUsers* Contacts::getChatUsers() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_users) m_users = new ChatUsers(ChatUsers::teamChatController ? ChatUsers::teamChatController() : nullptr);
    return m_users.ptr();
}

// Created on first use and kept, so each read of the "phone" property reaches the same object.
PhoneContacts* Contacts::getPhoneContacts() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_phone) m_phone = new PhoneContacts(m_controller);
    return m_phone.ptr();
}

// Phone contacts come first, then chat users. Both flags act on the users only.
sciter::value Contacts::all(bool includeFavorites, bool skipAttendees) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = getPhoneContacts()->all();
    const sciter::value users = getChatUsers()->getUsers(false, includeFavorites, false, skipAttendees);
    // getUsers gives undefined, not an empty array, when there is no user list; the phone contacts
    // are then the whole answer.
    if (!users.is_undefined()) appendAll(out, users);
    return out;
}

// byEmail reaches only the chat users and byNumber only the phone contacts. Blocked contacts are
// not left out, and no entry is added for the typed number.
sciter::value Contacts::find(std::string text, bool byName, bool byEmail, bool byNumber, bool skipAttendees) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneContacts* phone = getPhoneContacts();
    sciter::value out = phone->findContacts(nullptr, text, byName, byNumber, false, false);
    // The text is moved here, so the phone search, which also needs it, has to come first.
    // ChatUsers::find gives an array even without a user list, so no test for undefined is needed.
    appendAll(out, getChatUsers()->find(std::move(text), byName, byEmail, false, skipAttendees));
    return out;
}

sciter::value Contacts::get_Users() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::value::wrap_asset(getChatUsers());
}

sciter::value Contacts::get_Phone() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::value::wrap_asset(getPhoneContacts());
}

som_passport_t* Contacts::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built on the first call and shared by all instances. The quoted names are what scripts use,
    // so renaming one breaks the pages.
    static sciter::om::passport_def def(
        "Contacts", {method<&Contacts::all>("all"), method<&Contacts::find>("find")},
        {ro_property<&Contacts::get_Users>("users"), ro_property<&Contacts::get_Phone>("phone")});
    return def.get();
}

// A hook that can be replaced; getChatUsers treats an empty one as having no controller. It must
// be set before the first getChatUsers call to have an effect on that Contacts.
std::function<std::shared_ptr<Controllers::ITeamChatController>()> ChatUsers::teamChatController = [] {
    return Controllers::getTeamChatController();
};

ChatUsers::ChatUsers(std::shared_ptr<Controllers::ITeamChatController> controller)
    : m_controller(std::move(controller)) {}

ChatUsers::~ChatUsers() = default;

// Collects the ids that getUsers and find compare with a user's uid. Outside a running meeting the
// set is empty, so skipping attendees then removes nobody.
std::set<uint64_t> ChatUsers::getInMeetingUsers() {
    CVN_DCHECK_MAIN_THREAD();
    std::set<uint64_t> ids;
    const auto meeting = Meeting::getMeetingController();
    if (!meeting || !meeting->getConference() || meeting->getMeetingState() != Meeting::InMeeting) return ids;
    Meeting::Attendee::queryAttendees([&](const rz::MeetingAttendeeReadonly& attendee) {
        // An id of 0 identifies no user and is left out.
        if (const uint64_t id = attendee.subscriptionID(); id != 0) ids.insert(id);
        return true;
    });
    return ids;
}

// Undefined means that there is no user list; an empty array means that nobody passed the filters.
sciter::value ChatUsers::getUsers(bool onlineOnly, bool includeFavorites, bool favoritesOnly, bool skipAttendees) {
    CVN_DCHECK_MAIN_THREAD();
    UCC::UI::AUsersList* users = m_controller ? m_controller->usersList() : nullptr;
    if (!users) return sciter::value();
    // Read once before the loop. If attendees are to stay, the set is empty and the test below
    // rejects nobody.
    const std::set<uint64_t> attendees = skipAttendees ? getInMeetingUsers() : std::set<uint64_t>();
    sciter::value out = sciter::value::make_array();
    // The whole list in its order: the roster, then the users met only in chats.
    for (UCC::UI::AUser* first : {users->firstRosterUser(), users->firstTmpUser()}) {
        // Each chain ends at null, and an empty one is passed over because its first user is null.
        for (UCC::UI::AUser* user = first; user; user = UCC::UI::AUsersList::nextUser(user)) {
            if (!isSomebody(user)) continue;
            // Code 0 also covers a user with no known status, so such a user counts as not online.
            if (onlineOnly && presenceCode(user) == 0) continue;
            if (!favoriteKept(isFavorite(user), includeFavorites, favoritesOnly)) continue;
            if (attendees.count(user->uid()) != 0) continue;
            out.append(ChatUtils::toValue(user));
        }
    }
    return out;
}

// Searches by the text and then removes placeholders and, on request, meeting attendees. Unlike
// getUsers, it answers with an empty array when there is no user list.
sciter::value ChatUsers::find(std::string text, bool byName, bool byEmail, bool onlineOnly, bool skipAttendees) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_array();
    // The search belongs to Team::TeamUserList, so a list of another type gives no results. The
    // cast of a null list is null as well.
    auto* users = m_controller ? dynamic_cast<Team::TeamUserList*>(m_controller->usersList()) : nullptr;
    if (!users) return out;
    std::list<UCC::UI::AUser*> found;
    users->findUsers(text, found, Team::TeamUserList::SearchUsersParameters(byName, byEmail, false, onlineOnly, {}));
    found.remove_if([](UCC::UI::AUser* user) { return !isSomebody(user); });
    if (skipAttendees) {
        // The attendees are collected only when they are to be skipped, and once for the whole
        // list.
        const std::set<uint64_t> attendees = getInMeetingUsers();
        found.remove_if([&](UCC::UI::AUser* user) { return attendees.count(user->uid()) != 0; });
    }
    for (UCC::UI::AUser* user : found) out.append(ChatUtils::toValue(user));
    return out;
}

sciter::value ChatUsers::all(bool includeFavorites, bool skipAttendees) {
    CVN_DCHECK_MAIN_THREAD();
    return getUsers(false, includeFavorites, false, skipAttendees);
}

// Keeps meeting attendees in the result, as favorites() does.
sciter::value ChatUsers::online(bool includeFavorites) {
    CVN_DCHECK_MAIN_THREAD();
    return getUsers(true, includeFavorites, false, false);
}

sciter::value ChatUsers::favorites() {
    CVN_DCHECK_MAIN_THREAD();
    // includeFavorites has to be true as well: favoritesOnly without it keeps nobody.
    return getUsers(false, true, true, false);
}

sciter::value ChatUsers::thisUser() {
    CVN_DCHECK_MAIN_THREAD();
    UCC::UI::AUsersList* users = m_controller ? m_controller->usersList() : nullptr;
    return users ? ChatUtils::toValue(users->me()) : sciter::value();
}

// Gives null when there is no user list, but undefined for an id that reads as 0, the
// placeholder's id. The search covers the roster, not the users met only in chats.
sciter::value ChatUsers::byID(std::string userId) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t uid = Team::ChatUtils::STR2ID(userId);
    UCC::UI::AUsersList* users = m_controller ? m_controller->usersList() : nullptr;
    if (!users) return sciter::value::null();
    if (uid == 0) return sciter::value();
    return ChatUtils::toValue(users->findByUID(uid, UCC::UI::AUsersList::RosterOnly));
}

// A missing list, an id that reads as 0 or a user outside the roster leaves everything as it was,
// with no sign to the script.
void ChatUsers::makeFavorite(std::string userId, bool favorite) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t uid = Team::ChatUtils::STR2ID(userId);
    UCC::UI::AUsersList* users = m_controller ? m_controller->usersList() : nullptr;
    if (!users || uid == 0) return;
    if (UCC::UI::AUser* user = users->findByUID(uid, UCC::UI::AUsersList::RosterOnly))
        user->setFavorites(favorite, true);
}

som_passport_t* ChatUsers::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // getUsers and getInMeetingUsers are not published, so scripts reach them only through the
    // methods named here. There are no properties: even thisUser must be called.
    static sciter::om::passport_def def("ChatUsers",
                                        {
                                            method<&ChatUsers::find>("find"),
                                            method<&ChatUsers::all>("all"),
                                            method<&ChatUsers::online>("online"),
                                            method<&ChatUsers::favorites>("favorites"),
                                            method<&ChatUsers::thisUser>("thisUser"),
                                            method<&ChatUsers::byID>("byID"),
                                            method<&ChatUsers::makeFavorite>("makeFavorite"),
                                        },
                                        {});
    return def.get();
}

// Having no account counts as not logged in.
std::function<bool()> PhoneContacts::isLoggedIn = [] {
    const auto account = Controllers::getAccount();
    return account && account->isLoggedIn();
};
// Empty until it is set. showModalBox looks it up for each box, so a later assignment takes effect
// at once.
std::function<std::shared_ptr<::Screen::IScreenController>()> PhoneContacts::screenCommands;
// Without a screen the box is answered with "cancel", so its owner still gets a reply. The box is
// moved only in the first branch, which leaves the callback intact for the second.
std::function<void(::Screen::ModalBox)> PhoneContacts::showModalBox = [](::Screen::ModalBox box) {
    if (const auto screen = screenCommands ? screenCommands() : nullptr) {
        screen->showModalBox(std::move(box));
    } else if (box.callback) {
        box.callback("cancel");
    }
};
std::function<std::string(const std::string&)> PhoneContacts::translate = [](const std::string& text) {
    return I18n::tr(text);
};

PhoneContacts::PhoneContacts(std::shared_ptr<::Contacts::ContactsController> controller)
    : m_controller(std::move(controller)) {}

PhoneContacts::~PhoneContacts() = default;

// Makes a contact-like entry for a number that was typed in, or undefined if it cannot be dialled.
// The number is normalized one way for the check and another for display. The id is the word
// "number", not a decimal id, so passing it back to byID finds no contact.
sciter::value PhoneContacts::phoneNumber2Contact(const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (!Validation::dialNumberValid(Util::normalizePhoneNumber(text, false))) return sciter::value();
    sciter::value v = sciter::value::make_map();
    v.set_item("id", sciter::value(std::string("number")));
    v.set_item("display_name", sciter::value(Util::normalizePhoneNumber(text, true)));
    v.set_item("type", sciter::value(std::string("phone")));
    return v;
}

// Common search behind find, findBlocked, findNotBlocked and Contacts::find. A null list means the
// controller's normal list. If there is no controller either, the typed number can still be the
// single entry.
sciter::value PhoneContacts::findContacts(phone_contacts::PhoneContacts* list, const std::string& text, bool byName,
                                          bool byNumber, bool addTypedNumber, bool skipBlocked) {
    CVN_DCHECK_MAIN_THREAD();
    if (!list && m_controller) list = &m_controller->phoneContacts();
    sciter::value out = sciter::value::make_array();
    if (list) {
        phone_contacts::SearchParameters params;
        params.byName = byName;
        params.byNumber = byNumber;
        params.skipBlocked = skipBlocked;
        std::list<phone_contacts::ContactPtr> found;
        list->findContacts(text, found, params);
        out = sciter::setter(found);
    }
    // The typed number comes last, whether or not a found contact already has it. Text that is no
    // valid number adds nothing.
    if (addTypedNumber) {
        const sciter::value typed = phoneNumber2Contact(text);
        if (!typed.is_undefined()) out.append(typed);
    }
    return out;
}

sciter::value PhoneContacts::find(std::string text, bool byName, bool byNumber, bool addTypedNumber) {
    CVN_DCHECK_MAIN_THREAD();
    return findContacts(m_controller ? &m_controller->phoneContacts() : nullptr, text, byName, byNumber, addTypedNumber,
                        false);
}

sciter::value PhoneContacts::findBlocked(std::string text, bool byName, bool byNumber, bool addTypedNumber) {
    CVN_DCHECK_MAIN_THREAD();
    // Taken only without a controller, where the null list leaves just the typed number. With a
    // controller, a null list would search the normal contacts instead of the blocked ones.
    if (!m_controller) return findContacts(nullptr, text, byName, byNumber, addTypedNumber, false);
    return findContacts(&m_controller->blockedContacts(), text, byName, byNumber, addTypedNumber, false);
}

// Searches the normal list and leaves blocked contacts out by the last flag, because that list can
// hold contacts marked as blocked.
sciter::value PhoneContacts::findNotBlocked(std::string text, bool byName, bool byNumber, bool addTypedNumber) {
    CVN_DCHECK_MAIN_THREAD();
    return findContacts(m_controller ? &m_controller->phoneContacts() : nullptr, text, byName, byNumber, addTypedNumber,
                        true);
}

// A malformed id, an unknown id and a missing controller all give undefined. For example, "abc"
// fails to convert in contactIdOf and is not looked up.
sciter::value PhoneContacts::byID(std::string contactId) {
    CVN_DCHECK_MAIN_THREAD();
    const auto id = contactIdOf(contactId);
    if (!m_controller || !id) return sciter::value();
    const auto contact = m_controller->phoneContacts().findById(*id);
    return contact ? sciter::setter(*contact) : sciter::value();
}

// Same steps as byID on the blocked list, so a contact that is only in the normal list gives
// undefined.
sciter::value PhoneContacts::blockedById(std::string contactId) {
    CVN_DCHECK_MAIN_THREAD();
    const auto id = contactIdOf(contactId);
    if (!m_controller || !id) return sciter::value();
    const auto contact = m_controller->blockedContacts().findById(*id);
    return contact ? sciter::setter(*contact) : sciter::value();
}

// The number goes to the list as the script wrote it, with no normalizing here.
sciter::value PhoneContacts::byNumber(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return sciter::value();
    const auto contact = m_controller->phoneContacts().findByNumber(number);
    return contact ? sciter::setter(*contact) : sciter::value();
}

sciter::value PhoneContacts::blockedByNumber(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return sciter::value();
    const auto contact = m_controller->blockedContacts().findByNumber(number);
    return contact ? sciter::setter(*contact) : sciter::value();
}

// False covers a missing controller and a malformed id as well as a refusal by the list; the tests
// run in that order, so the list is reached only with a usable id.
bool PhoneContacts::setPrimaryPhoneNumberForContact(std::string contactId, std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    const auto id = contactIdOf(contactId);
    return m_controller && id && m_controller->phoneContacts().setPrimaryNumber(*id, number);
}

// Blocks without asking; the question and the login check belong to blockNumber. A malformed id is
// ignored apart from the log entry.
void PhoneContacts::blockContact(std::string contactId) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto id = contactIdOf(contactId); m_controller && id) m_controller->blockPhoneContact(*id);
}

void PhoneContacts::unblockContact(std::string contactId) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto id = contactIdOf(contactId); m_controller && id) m_controller->unblockPhoneContact(*id);
}

// Looks the number up among the blocked contacts and unblocks the entry by its id. True means that
// such an entry was found and handed on, false that there was none or no controller.
bool PhoneContacts::unblockNumber(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return false;
    const auto contact = m_controller->blockedContacts().findByNumber(number);
    if (!contact) return false;
    m_controller->unblockPhoneContact(contact->id);
    return true;
}

// If the number belongs to a known contact, the contact is blocked by its id; otherwise the bare
// number is blocked.
void PhoneContacts::blockContactOrNumber(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return;
    if (const auto contact = m_controller->phoneContacts().findByNumber(number))
        m_controller->blockPhoneContact(contact->id);
    else
        m_controller->blockPhoneNumber(number);
}

void PhoneContacts::blockNumber(std::string number, bool askFirst, bool lookUpContact) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return;
    // Checked before the question, so a user who is not logged in is sent to log in instead of
    // being asked first. An empty hook counts as not logged in.
    if (!isLoggedIn || !isLoggedIn()) {
        m_controller->notifyLoginRequired();
        return;
    }
    // askFirst hands lookUpContact on to the box, so both ways end in the same choice between
    // contact and bare number.
    if (askFirst)
        askForBlocking(number, lookUpContact);
    else if (lookUpContact)
        blockContactOrNumber(number);
    else
        m_controller->blockPhoneNumber(number);
}

// Returns once the box is handed over; the blocking happens in the callback. The callback copies
// the number, since the caller's string may be gone by the time of the answer.
void PhoneContacts::askForBlocking(const std::string& number, bool lookUpContact) {
    CVN_DCHECK_MAIN_THREAD();
    // Without a translate hook the English text is shown as it is.
    const auto tr = [](const char* text) { return translate ? translate(text) : std::string(text); };
    // The answer may come after the pages dropped this object: the box keeps it.
    sciter::om::hasset<PhoneContacts> self(this);
    ::Screen::ModalBox box(
        tr("You will no longer receive calls or texts from this number. Are you sure you want to block this number?"),
        tr("Block number"), ::Screen::ModalBox::yes_cancel,
        [self, number, lookUpContact](const std::string& answer) {
            CVN_DCHECK_MAIN_THREAD();
            // Only "yes" blocks. The "cancel" given when there is no screen ends here too, so
            // nothing is blocked without consent.
            if (answer != "yes" || !self->m_controller) return;
            if (lookUpContact)
                self->blockContactOrNumber(number);
            else
                self->m_controller->blockPhoneNumber(number);
        },
        0);
    // An empty hook is answered like a cancelled box, through the same callback.
    if (showModalBox)
        showModalBox(std::move(box));
    else
        box.callback("cancel");
}

// Gives an empty array without a controller, so Contacts::all can append the chat users to it.
sciter::value PhoneContacts::all() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller ? sciter::setter(m_controller->phoneContacts()) : sciter::value::make_array();
}

sciter::value PhoneContacts::blocked() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller ? sciter::setter(m_controller->blockedContacts()) : sciter::value::make_array();
}

// Walks the normal list and skips empty entries and contacts marked as blocked; blocked() reads
// the separate blocked list instead.
sciter::value PhoneContacts::notBlocked() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_array();
    if (!m_controller) return out;
    for (const auto& [id, contact] : m_controller->phoneContacts().contactsById)
        if (contact && !contact->blocked) out.append(sciter::setter(*contact));
    return out;
}

// Passes on the controller's own answer, and false when there is no controller.
bool PhoneContacts::blocking() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller && m_controller->blocking();
}

som_passport_t* PhoneContacts::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Here "all" is a property, read without a call, while Contacts and ChatUsers publish "all" as
    // a method. The list properties are built anew on each read, so a script that needs one
    // several times should keep the value.
    static sciter::om::passport_def def(
        "PhoneContacts",
        {
            method<&PhoneContacts::find>("find"),
            method<&PhoneContacts::findBlocked>("findBlocked"),
            method<&PhoneContacts::findNotBlocked>("findNotBlocked"),
            method<&PhoneContacts::byID>("byID"),
            method<&PhoneContacts::byNumber>("byNumber"),
            method<&PhoneContacts::setPrimaryPhoneNumberForContact>("setPrimaryPhoneNumberForContact"),
            method<&PhoneContacts::blockContact>("blockContact"),
            method<&PhoneContacts::blockNumber>("blockNumber"),
            method<&PhoneContacts::unblockContact>("unblockContact"),
            method<&PhoneContacts::unblockNumber>("unblockNumber"),
            method<&PhoneContacts::blockedById>("blockedById"),
            method<&PhoneContacts::blockedByNumber>("blockedByNumber"),
        },
        {
            ro_property<&PhoneContacts::all>("all"),
            ro_property<&PhoneContacts::blocked>("blocked"),
            ro_property<&PhoneContacts::notBlocked>("notBlocked"),
            ro_property<&PhoneContacts::blocking>("blocking"),
        });
    return def.get();
}

}  // namespace OM
