/*
 * Shows one chat's search of the current content type to script as an indexed list. searchInChat
 * picks the type and starts the search, and fetchRecords asks it for more. The reads by index use
 * a cached copy of the found messages, rebuilt when its ends no longer match those of the search.
 */
#include "OM/Chat/ChatGallery.h"

#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Search/TeamChatSearch.h"
#include "Teamchat/TeamChat.h"

#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

namespace {

// Goes to the type lookup when a search is closed or its history opened; searchInChat passes Any
// there instead.
constexpr int kAllTypes = -1;

// What a page would show as a deleted message is not listed.
bool listed(const UCC::UI::AMessage* message) {
    // A message of another class gives null here and is judged by its text and meta alone.
    const auto* team = dynamic_cast<const Team::TeamChatMessage*>(message);
    if (team && team->deleted) return false;
    // Either one is enough: a file sent without text is listed as long as it has meta.
    return !message->text.empty() || !message->meta.empty();
}

bool forcedType(int type) { return type == UCC::UI::ASearchRequest::File || type == UCC::UI::ASearchRequest::Url; }

}  // namespace

ChatGallery::ChatGallery(Team::TeamChat* chat) : m_chat(chat, true) {}

ChatGallery::~ChatGallery() = default;

// Looked up anew on each call, so no pointer to a closed search is kept. Null when the current
// type has no search, which callers must test.
Team::TeamChatSearchRequest* ChatGallery::request() const { return m_chat->getSearchRequest(m_contentType); }

void ChatGallery::buildMessageList() {
    m_messages.clear();
    const auto* search = request();
    if (!search) return;
    // Walks from last back to first, which makes index 0 the newest: a chain of 1, 2, 3 is listed
    // as 3, 2, 1.
    for (UCC::UI::AMessage* m = search->found().last; m; m = m->prev)
        if (listed(m)) m_messages.emplace_back(m, true);
}

void ChatGallery::refresh() {
    const auto* search = request();
    if (!search) return;
    const auto& found = search->found();
    // The list runs backwards, so its front is compared with the search's last message and its
    // back with the first. Only the ends are compared; a change between them needs
    // updateMessageList. If a message at either end is not listed, the ends differ and the list is
    // rebuilt on each call.
    if (m_messages.empty() || m_messages.front().get() != found.last || m_messages.back().get() != found.first)
        buildMessageList();
}

sciter::value ChatGallery::recordAt(unsigned int index) {
    CVN_DCHECK_MAIN_THREAD();
    refresh();
    // With three messages listed, index 3 already gives undefined.
    if (index >= m_messages.size()) return sciter::value();
    return ChatUtils::toValue(m_chat.get(), m_messages[index].get(), true, true);
}

bool ChatGallery::fetchRecords(unsigned int count) {
    CVN_DCHECK_MAIN_THREAD();
    auto* search = request();
    if (!search) return false;
    // True means that records are on their way, so a second call while one request is pending
    // starts no other. False means that waiting is useless: there is no search, or its end is
    // reached.
    if (search->pendingCount() != 0) return true;
    if (search->isEndReached()) return false;
    search->loadMore(count);
    return true;
}

sciter::value ChatGallery::indexOfRecordByKey(std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    refresh();
    // The index counts in the same newest-first list that recordAt reads. An id that is not listed
    // gives undefined, not -1.
    const uint64_t objectId = Team::ChatUtils::STR2ID(id);
    for (size_t i = 0; i < m_messages.size(); ++i)
        if (m_messages[i]->objectId == objectId) return sciter::value(static_cast<int>(i));
    return sciter::value();
}

sciter::value ChatGallery::messageBy(std::string timestamp) {
    CVN_DCHECK_MAIN_THREAD();
    const auto* search = request();
    if (!search) return sciter::value();
    // Asks the search itself, not the cached list, so the listed() filter does not apply here.
    UCC::UI::AMessage* message = search->found().findMessage(Team::ChatUtils::STR2ID(timestamp));
    return message ? ChatUtils::toValue(m_chat.get(), message, true, true) : sciter::value();
}

void ChatGallery::searchInChat(std::string text, unsigned int count, std::string contentType, std::string extensions) {
    CVN_DCHECK_MAIN_THREAD();
    // Switching types ends the search of the old one.
    m_chat->searchClose(m_contentType);
    // Set before the search starts, since request() finds the search by this type from now on. The
    // close above still needed the old value.
    m_contentType = Team::ChatUtils::getChatSearchContentType(contentType, UCC::UI::ASearchRequest::Any);
    // The empty text lists every file or link.
    m_chat->search(text, count, m_contentType, extensions, forcedType(m_contentType));
}

void ChatGallery::searchClose(std::string contentType) {
    CVN_DCHECK_MAIN_THREAD();
    m_chat->searchClose(Team::ChatUtils::getChatSearchContentType(contentType, kAllTypes));
    // Later reads look for a search of type Any, whichever type was closed.
    m_contentType = UCC::UI::ASearchRequest::Any;
}

void ChatGallery::openSearchHistory(std::string contentType, std::string timestamp) {
    CVN_DCHECK_MAIN_THREAD();
    m_chat->openSearchHistory(Team::ChatUtils::getChatSearchContentType(contentType, kAllTypes),
                              Team::ChatUtils::STR2ID(timestamp));
}

void ChatGallery::updateMessageList() {
    CVN_DCHECK_MAIN_THREAD();
    // Rebuilds even when both ends are unchanged, which refresh() would not do.
    if (request()) buildMessageList();
}

unsigned int ChatGallery::recordCount() {
    CVN_DCHECK_MAIN_THREAD();
    refresh();
    return static_cast<unsigned int>(m_messages.size());
}

bool ChatGallery::mayHaveRecords() {
    CVN_DCHECK_MAIN_THREAD();
    const auto* search = request();
    // Starts nothing, unlike fetchRecords, so a page may ask it at any time.
    return search && !search->isEndReached();
}

som_passport_t* ChatGallery::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Pages use these names, and two differ from the methods behind them: messageAt is recordAt
    // and messageCount is recordCount.
    static sciter::om::passport_def def("ChatGallery",
                                        {
                                            method<&ChatGallery::recordAt>("messageAt"),
                                            method<&ChatGallery::fetchRecords>("fetchRecords"),
                                            method<&ChatGallery::indexOfRecordByKey>("indexOfRecordByKey"),
                                            method<&ChatGallery::messageBy>("messageBy"),
                                            method<&ChatGallery::searchInChat>("searchInChat"),
                                            method<&ChatGallery::searchClose>("searchClose"),
                                            method<&ChatGallery::openSearchHistory>("openSearchHistory"),
                                            method<&ChatGallery::updateMessageList>("updateMessageList"),
                                        },
                                        {
                                            ro_property<&ChatGallery::recordCount>("messageCount"),
                                            ro_property<&ChatGallery::mayHaveRecords>("mayHaveRecords"),
                                        });
    return def.get();
}

}  // namespace OM
