/*
 * Gives the script pages one object through which they list, search, sort and open chats, answer
 * calls and read or set the online status. Nearly every request goes to the shared team-chat
 * controller, while the last chat and the avatar setting come from the preferences. Ids arrive as
 * text and are converted before the controller sees them. Chats go out as new Chat objects or as
 * maps from ChatUtils, and contacts found by a search as ChatContactProxy objects. The controller
 * may have no chat list, so code that needs the list tests for it first. Everything a script can
 * reach runs on the main thread.
 */
#include "OM/Chat/UIChats.h"

#include "OM/Chat/Chat.h"
#include "OM/Chat/ChatContactProxy.h"
#include "OM/Chat/UIChatUtils.h"
#include "Preferences/IPreferencesController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "Teamchat/Users/TeamUser.h"
#include "TeamchatController/ITeamChatController.h"

#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <list>
#include <set>
#include <utility>
#include <vector>

namespace OM {

// Both hooks are static, so all Chats objects share them, and either may be left empty. Without
// meetingState the user counts as outside a meeting; without trackMeetingTeamchatEvent the event
// is skipped.
std::function<int()> Chats::meetingState;
std::function<void(const std::string&)> Chats::trackMeetingTeamchatEvent;

namespace {

constexpr uint32_t kPrivateChat = 1;

// The category word of a chat search: group chats only, private chats and contacts, or everything.
enum class Category { All = 0, Group = 1, Private = 2 };

// The match is exact and case-sensitive, so an empty word, "Group" or any unknown word searches
// everything.
Category categoryOf(const std::string& word) {
    if (word == "group") return Category::Group;
    if (word == "private") return Category::Private;
    return Category::All;
}

// The text form of each element of an array; nothing for any other value.
std::vector<std::string> textsOf(const sciter::value& v) {
    // Order and duplicates are kept and each element adds exactly one entry, so the size equals
    // the array's length. startChat relies on that size.
    std::vector<std::string> texts;
    if (!v.is_array()) return texts;
    for (size_t i = 0; i < v.length(); ++i) {
        std::string text;
        sciter::getter(v.get_item(i), &text);
        texts.push_back(std::move(text));
    }
    return texts;
}

// A chat whose info is absent counts as not private, so findChats lists it with the group chats.
bool isPrivate(const Team::TeamChat* chat) { return chat->info() && chat->info()->info.type == kPrivateChat; }

}  // namespace

// The methods use the controller without a null test, so it must be set for the whole life of the
// object.
Chats::Chats(std::shared_ptr<Controllers::ITeamChatController> controller) : m_controller(std::move(controller)) {}

Chats::~Chats() = default;

sciter::value Chats::chatObject(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // Each call makes a new Chat, so asking twice for the same chat gives two distinct script
    // objects.
    return sciter::value::wrap_asset(new Chat(chat));
}

bool Chats::inMeeting() const {
    // Only states 2 and 3 count as being in a meeting; a missing hook reads as 0 and gives false.
    const int state = meetingState ? meetingState() : 0;
    return state == 2 || state == 3;
}

void Chats::startPrivateChat(std::string userId) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->startPrivateChat(Team::ChatUtils::STR_2_UID(userId));
}

void Chats::startGroupChat(sciter::value userIds, std::string title) {
    CVN_DCHECK_MAIN_THREAD();
    // The set drops repeated ids: the texts "5", "5", "8" become two ids. A value that is not an
    // array leaves the set empty, and the request is still sent.
    std::set<uint64_t> ids;
    for (const auto& text : textsOf(userIds)) ids.insert(Team::ChatUtils::STR_2_UID(text));
    m_controller->startGroupChat(ids, title, nullptr);
}

void Chats::startChat(sciter::value userIds) {
    CVN_DCHECK_MAIN_THREAD();
    // The choice goes by the number of entries before duplicates are dropped: one entry starts a
    // private chat, while none or several take the group path with an empty title. The texts are
    // read first because userIds is moved away below.
    const auto texts = textsOf(userIds);
    if (texts.size() == 1) return startPrivateChat(texts.front());
    startGroupChat(std::move(userIds), std::string());
}

void Chats::startSMSChat(std::string number) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->startSMSChat(number);
}

sciter::value Chats::recentChats() {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = m_controller->chatsList();
    // Outside a meeting this stays null and the loop below filters nothing.
    if (!list) return sciter::value();
    // The meeting's own chat is shown by the meeting while it runs.
    const Team::TeamChat* meetingChat = inMeeting() ? m_controller->findMeetingChat() : nullptr;
    sciter::value out = sciter::value::make_array();
    // Favorites come before recent chats, each in the order the list holds them.
    for (const auto* sequence : {&list->favoriteChats(), &list->recentChats()}) {
        for (Team::TeamChat* chat : *sequence) {
            // The chats are matched by id, not by pointer. If either one has no info they can't be
            // compared and the chat stays in the result.
            if (meetingChat && chat->info() && meetingChat->info() &&
                chat->info()->id().cid == meetingChat->info()->id().cid)
                continue;
            out.append(chatObject(chat));
        }
    }
    // No chats gives undefined, not an empty array; findChats differs and always returns an array.
    return out.length() ? out : sciter::value();
}

bool Chats::fetchMoreChats(int count) {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = m_controller->chatsList();
    // Refuses when everything is loaded or a request is still pending, so only one request runs at
    // a time. True means that loading was asked for, not that chats have arrived.
    if (!list || list->recentCompleted() || list->recentRequested() != 0) return false;
    list->loadRecent(static_cast<uint32_t>(count));
    return true;
}

int Chats::getOnlineStatus() {
    CVN_DCHECK_MAIN_THREAD();
    // Negative results stand for the connection: -2 while connecting, -1 when offline or when the
    // user's own record isn't there yet. Once connected, 0 is also the answer when the record
    // carries no status.
    if (m_controller->isConnected()) {
        auto* users = m_controller->usersList();
        UCC::UI::AUser* me = users ? users->me() : nullptr;
        if (!me || !me->info()) return -1;
        const auto& status = me->info()->status();
        return status ? static_cast<int>(status->code) : 0;
    }
    return m_controller->isConnecting() ? -2 : -1;
}

int Chats::setOnlineStatus(int status) {
    CVN_DCHECK_MAIN_THREAD();
    // Any negative value means going offline and is handed back unchanged, so the -1 that
    // getOnlineStatus reports can be passed in here.
    if (status < 0) {
        m_controller->disconnect();
        return status;
    }
    // The status is set before connecting, so it is already in place when the connection starts.
    // An attempt under way is left alone and not started again.
    m_controller->setOnlineStatus(status, std::string());
    if (!m_controller->isConnected() && !m_controller->isConnecting()) m_controller->connect();
    return status;
}

void Chats::resetUnreadChats() {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->resetUnreadChats();
}

void Chats::sortByTime() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* list = m_controller->chatsList()) list->sortByTime(true);
}

void Chats::sortByName() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* list = m_controller->chatsList()) list->sortByName(true);
}

void Chats::sortByUnread() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* list = m_controller->chatsList()) list->sortByUnread(true);
}

sciter::value Chats::findChats(std::string text, sciter::value options, std::string category) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_array();
    Team::TeamChatList::SearchParameters parameters;
    // Without an options map the search keeps the default parameters.
    if (options.is_map())
        parameters.caseSensitive = sciter::om::detail::from_value<bool>(options.get_item("caseSensitive"));
    auto* list = m_controller->chatsList();
    if (!list) return out;
    std::vector<Team::TeamChat*> matches;
    list->findChats(text, matches, parameters);
    const Category wanted = categoryOf(category);
    // Read once, so the group and private passes below judge every chat by the same meeting state.
    const bool meeting = inMeeting();
    // A chat whose call the user is in belongs to the meeting while it runs.
    const auto shown = [meeting](Team::TeamChat* chat) { return !(meeting && chat->callInfo() && chat->isMeJoined()); };

    // The result order is group chats, private chats, then contacts. "group" stops after the first
    // part, and "private" skips it.
    if (wanted != Category::Private) {
        for (Team::TeamChat* chat : matches)
            if (!isPrivate(chat) && shown(chat)) out.append(chatObject(chat));
    }
    if (wanted == Category::Group) return out;

    // Collects the people already represented by a listed private chat, so the contact search
    // doesn't show them again. For a chat between the user, id 1, and id 7, only 7 is excluded;
    // for a chat holding just id 1, 1 is excluded. A chat hidden by the meeting is skipped before
    // this, so its contact can still be found below.
    std::set<uint64_t> excluded;
    for (Team::TeamChat* chat : matches) {
        if (!isPrivate(chat) || !shown(chat)) continue;
        out.append(chatObject(chat));
        // A chat with oneself counts one member: then the user's own entry is its contact too.
        const bool alone = chat->info() && chat->info()->info.members.size() == 1;
        for (UCC::UI::AMember* m = chat->firstMember(); m; m = m->next) {
            if (!m->user || !m->user->info()) continue;
            if (alone || !m->user->isSelf()) excluded.insert(m->user->info()->uid());
        }
    }
    // The search needs the TeamUserList class. With no user list, or one of another class, the
    // result holds the chats alone.
    auto* users = dynamic_cast<Team::TeamUserList*>(m_controller->usersList());
    if (!users) return out;
    std::list<UCC::UI::AUser*> found;
    users->findUsers(text, found, Team::TeamUserList::SearchUsersParameters(true, false, false, false, excluded));
    for (UCC::UI::AUser* user : found) out.append(sciter::value::wrap_asset(new ChatContactProxy(user, m_controller)));
    return out;
}

void Chats::setRecentChatById(std::string chatId) {
    CVN_DCHECK_MAIN_THREAD();
    Application::prefs().presence.settings.last_chat = chatId;
}

sciter::value Chats::byId(std::string chatId) {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = m_controller->chatsList();
    if (!list) return sciter::value();
    // The cast covers both an id that isn't found and a chat of another class: each gives
    // undefined.
    auto* chat = dynamic_cast<Team::TeamChat*>(list->findByChatID(Team::ChatUtils::STR_2_CID(chatId)));
    return chat ? chatObject(chat) : sciter::value();
}

void Chats::openChat(std::string chatId) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->openChat(Team::ChatUtils::STR_2_CID(chatId));
}

void Chats::acceptCall(std::string chatId, bool audio, bool video) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->acceptCall(Team::ChatUtils::STR_2_CID(chatId), audio, video);
}

void Chats::declineCall(std::string chatId) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->declineCall(Team::ChatUtils::STR_2_CID(chatId));
}

void Chats::acceptPersonalInvite(bool audio, bool video) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->acceptPersonalInvite(audio, video);
}

void Chats::declinePersonalInvite() {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->declinePersonalInvite();
}

void Chats::backToMessages() {
    CVN_DCHECK_MAIN_THREAD();
    if (trackMeetingTeamchatEvent) trackMeetingTeamchatEvent("back_to_messages");
    // The lookup doesn't depend on inMeeting. The id is turned into text below because openChat
    // takes text and converts it back.
    const Team::TeamChat* chat = m_controller->findMeetingChat();
    // The all-zero id matches no chat: only the messages screen shows.
    openChat(Team::ChatUtils::CID_2_STR(chat && chat->info() ? chat->info()->id().cid : UCP::ChatID()));
}

void Chats::sendContactUnavailableMessage(std::string text) {
    CVN_DCHECK_MAIN_THREAD();
    m_controller->sendContactUnavailableMessage(text);
}

int Chats::unreadChatsCount() {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<int>(m_controller->unreadChatsCount());
}

std::string Chats::recentChatId() {
    CVN_DCHECK_MAIN_THREAD();
    return Application::prefs().presence.settings.last_chat;
}

bool Chats::showAvatars() {
    CVN_DCHECK_MAIN_THREAD();
    return Application::prefs().presence.settings.show_avatars;
}

sciter::value Chats::chatsWithCall() {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = m_controller->chatsList();
    if (!list) return sciter::value();
    sciter::value out = sciter::value::make_array();
    // Walks the whole linked list, not just the favorite and recent sequences, so a chat with a
    // call is found wherever it is sorted. The entries are maps, not Chat objects.
    for (UCC::UI::AChat* chat = list->head(); chat; chat = chat->next) {
        auto* teamChat = dynamic_cast<Team::TeamChat*>(chat);
        if (teamChat && teamChat->callInfo()) out.append(ChatUtils::toValue(teamChat));
    }
    return out.length() ? out : sciter::value();
}

sciter::value Chats::incomingCallChat() {
    CVN_DCHECK_MAIN_THREAD();
    // With no incoming call the null chat converts to undefined.
    return ChatUtils::toValue(m_controller->incomingCallChat());
}

sciter::value Chats::personalInvite() {
    CVN_DCHECK_MAIN_THREAD();
    // A map with the three keys is returned in every case, so getting a value doesn't by itself
    // show that an invite is waiting.
    const auto& invite = m_controller->personalInvite();
    sciter::value out = sciter::value::make_map();
    out.set_item("id", sciter::value(invite.id));
    out.set_item("from", sciter::value(invite.from));
    out.set_item("meeting_url", sciter::value(invite.meetingUrl));
    return out;
}

int Chats::recentChatsCount() {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = m_controller->chatsList();
    // Counts the list as it stands, including a meeting chat that recentChats leaves out: with
    // five recent chats, one of them the meeting's, this still gives 5.
    return list ? static_cast<int>(list->recentChats().size()) : 0;
}

int Chats::favoriteChatsCount() {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = m_controller->chatsList();
    return list ? static_cast<int>(list->favoriteChats().size()) : 0;
}

som_passport_t* Chats::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built on the first call and shared by all Chats objects. The quoted names are what scripts
    // use, so changing one breaks the pages although the C++ still compiles. The properties are
    // read-only and run their getter on each read: chatsWithCall builds a new array every time,
    // and recentChatId is changed through setRecentChatById.
    static sciter::om::passport_def def(
        "Chats",
        {
            method<&Chats::startPrivateChat>("startPrivateChat"),
            method<&Chats::startGroupChat>("startGroupChat"),
            method<&Chats::startChat>("startChat"),
            method<&Chats::startSMSChat>("startSMSChat"),
            method<&Chats::recentChats>("recentChats"),
            method<&Chats::fetchMoreChats>("fetchMoreChats"),
            method<&Chats::getOnlineStatus>("getOnlineStatus"),
            method<&Chats::setOnlineStatus>("setOnlineStatus"),
            method<&Chats::resetUnreadChats>("resetUnreadChats"),
            method<&Chats::sortByTime>("sortByTime"),
            method<&Chats::sortByName>("sortByName"),
            method<&Chats::sortByUnread>("sortByUnread"),
            method<&Chats::findChats>("findChats"),
            method<&Chats::setRecentChatById>("setRecentChatById"),
            method<&Chats::byId>("byId"),
            method<&Chats::openChat>("openChat"),
            method<&Chats::acceptCall>("acceptCall"),
            method<&Chats::declineCall>("declineCall"),
            method<&Chats::acceptPersonalInvite>("acceptPersonalInvite"),
            method<&Chats::declinePersonalInvite>("declinePersonalInvite"),
            method<&Chats::backToMessages>("backToMessages"),
            method<&Chats::sendContactUnavailableMessage>("sendContactUnavailableMessage"),
        },
        {
            ro_property<&Chats::unreadChatsCount>("unreadChatsCount"),
            ro_property<&Chats::recentChatId>("recentChatId"),
            ro_property<&Chats::showAvatars>("showAvatars"),
            ro_property<&Chats::chatsWithCall>("chatsWithCall"),
            ro_property<&Chats::incomingCallChat>("incomingCallChat"),
            ro_property<&Chats::personalInvite>("personalInvite"),
            ro_property<&Chats::recentChatsCount>("recentChatsCount"),
            ro_property<&Chats::favoriteChatsCount>("favoriteChatsCount"),
        });
    return def.get();
}

}  // namespace OM
