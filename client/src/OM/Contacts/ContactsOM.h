#pragma once

#include "cvn_platform_uikit/Om.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Contacts {
class ContactsController;
}
namespace Controllers {
class ITeamChatController;
}
namespace phone_contacts {
class PhoneContacts;
}
namespace Screen {
class IScreenController;
struct ModalBox;
}  // namespace Screen

namespace OM {

class ChatUsers;
class PhoneContacts;

// ScriptOM.contacts: everybody the user can reach, the phone contacts first, then the team chat's users. Keeps no
// list of its own; every call reads the current lists. A null controller reads as an empty phone book. Main thread
// only.
class Contacts : public sciter::om::asset<Contacts> {
public:
    explicit Contacts(std::shared_ptr<::Contacts::ContactsController> controller);
    ~Contacts() override;

    sciter::value all(bool includeFavorites, bool skipAttendees);
    sciter::value find(std::string text, bool byName, bool byEmail, bool byNumber, bool skipAttendees);
    sciter::value get_Users();
    sciter::value get_Phone();

    // Made on first use and kept for this object's life.
    ChatUsers* getChatUsers();
    PhoneContacts* getPhoneContacts();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Contacts::ContactsController> m_controller;
    sciter::om::hasset<PhoneContacts> m_phone;
    sciter::om::hasset<ChatUsers> m_users;
};

// ScriptOM.contacts.users: the team chat's users, filtered and searched; undefined lists while the team chat has
// no users list. Main thread only.
class ChatUsers : public sciter::om::asset<ChatUsers> {
public:
    explicit ChatUsers(std::shared_ptr<Controllers::ITeamChatController> controller);
    ~ChatUsers() override;

    sciter::value find(std::string text, bool byName, bool byEmail, bool onlineOnly, bool skipAttendees);
    sciter::value all(bool includeFavorites, bool skipAttendees);
    sciter::value online(bool includeFavorites);
    sciter::value favorites();
    sciter::value thisUser();
    sciter::value byID(std::string userId);
    void makeFavorite(std::string userId, bool favorite);

    // In the users list's order; undefined without a users list.
    sciter::value getUsers(bool onlineOnly, bool includeFavorites, bool favoritesOnly, bool skipAttendees);
    // The subscription ids of the running meeting's attendees; empty outside a meeting.
    static std::set<uint64_t> getInMeetingUsers();

    som_passport_t* asset_get_passport() const override;

    // The team-chat controller of the moment; the application's by default. Null: no users.
    static std::function<std::shared_ptr<Controllers::ITeamChatController>()> teamChatController;

private:
    std::shared_ptr<Controllers::ITeamChatController> m_controller;
};

// ScriptOM.contacts.phone: the phone book and the blocked numbers, their searches and the block requests, whose
// outcomes reach the pages as the controller's events. Main thread only.
class PhoneContacts : public sciter::om::asset<PhoneContacts> {
public:
    explicit PhoneContacts(std::shared_ptr<::Contacts::ContactsController> controller);
    ~PhoneContacts() override;

    sciter::value find(std::string text, bool byName, bool byNumber, bool addTypedNumber);
    sciter::value findBlocked(std::string text, bool byName, bool byNumber, bool addTypedNumber);
    sciter::value findNotBlocked(std::string text, bool byName, bool byNumber, bool addTypedNumber);
    sciter::value byID(std::string contactId);
    sciter::value byNumber(std::string number);
    bool setPrimaryPhoneNumberForContact(std::string contactId, std::string number);
    void blockContact(std::string contactId);
    void blockNumber(std::string number, bool askFirst, bool lookUpContact);
    void unblockContact(std::string contactId);
    bool unblockNumber(std::string number);
    sciter::value blockedById(std::string contactId);
    sciter::value blockedByNumber(std::string number);

    sciter::value all();
    sciter::value blocked();
    sciter::value notBlocked();
    bool blocking();

    // Not case-sensitive; a null list searches the phone book. The typed text as a number of its own comes last
    // when asked for and dialable.
    sciter::value findContacts(phone_contacts::PhoneContacts* list, const std::string& text, bool byName, bool byNumber,
                               bool addTypedNumber, bool skipBlocked);
    // The value of a typed text of 4 to 15 digits after its separators are dropped; undefined otherwise.
    static sciter::value phoneNumber2Contact(const std::string& text);
    void askForBlocking(const std::string& number, bool lookUpContact);
    void blockContactOrNumber(const std::string& number);

    som_passport_t* asset_get_passport() const override;

    // Whether an account is signed in; the application's by default.
    static std::function<bool()> isLoggedIn;
    // The screen the boxes show in; empty or null: no screen.
    static std::function<std::shared_ptr<::Screen::IScreenController>()> screenCommands;
    // Shows a box in the main window; its answer comes on a later main-thread turn. By default through
    // screenCommands; empty or without a screen, the box is answered "cancel".
    static std::function<void(::Screen::ModalBox)> showModalBox;
    // The catalogue's translation; the text itself by default.
    static std::function<std::string(const std::string&)> translate;

private:
    std::shared_ptr<::Contacts::ContactsController> m_controller;
};

}  // namespace OM
