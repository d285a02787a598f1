/*
 * Keeps the users, chats and guests of one persona's channel on the io side, and runs tasks in
 * order once the objects they need are resolved. putTask queues a task while the resolver is
 * locked and otherwise passes it to putActiveTask; runTasks executes the ready tasks at the head
 * of the active list and starts a resolve request if users or chats are still missing. An answer
 * or a timeout leads back to runTasks, while a failure leads to a retry or to the end of the
 * session. The state belongs to the io thread, which many methods check.
 */
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/LoginOkTask.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"
#include "cvn_libucc_ui/UCC/UI/SessionReadyTask.h"
#include "cvn_libucc_ui/UCC/UI/SubChannelTask.h"
#include "cvn_libucc_ui/UCC/UI/UCCSyncRosterRequest.h"
#include "cvn_libucc_ui/UCC/UI/UnlockObjectTask.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <exception>

namespace UCC::UI {

namespace {

// Network client option: the roster comes by a synchronisation request after connecting, not with the sign-in.
constexpr uint32_t kRosterBySync = 0x2;

}  // namespace

namespace {

// Marks a resolver whose channel is gone after a disconnect. Channel 0, the main persona's, keeps
// its number instead.
constexpr uint32_t kNoChannel = 0xFFFFFFFF;
constexpr uint32_t kResolveErrorCode = 0x10005;
// Requests of one cycle sent before the service is taken to leave them unanswered: the first and one more.
constexpr uint32_t kAnswerAttempts = 2;

const char* resolverYesNo(bool on) { return on ? "YES" : "NO"; }

}  // namespace

// The link is inside the task, so a task can be in one list at a time. The list holds the
// reference it was given, and pop hands that reference to its caller.
void Resolver::TaskList::append(ResolvTask* task) {
    task->m_next = nullptr;
    if (tail)
        tail->m_next = task;
    else
        head = task;
    tail = task;
    ++size;
}

ResolvTask* Resolver::TaskList::pop() {
    ResolvTask* task = head;
    if (!task) return nullptr;
    head = task->m_next;
    // With the last task gone the tail must go too, or the next append would link behind a task
    // that has left the list.
    if (!head) tail = nullptr;
    task->m_next = nullptr;
    --size;
    return task;
}

// The mark makes a repeated append harmless, so callers need not know whether the chat is waiting
// already. The list does not own its chats: m_chats does, and a chat has to be unlinked before it
// is erased there.
void Resolver::ChatList::append(AChatInfo* chat) {
    if (chat->m_listed) return;
    chat->m_listed = true;
    chat->m_prev = tail;
    chat->m_next = nullptr;
    if (tail)
        tail->m_next = chat;
    else
        head = chat;
    tail = chat;
}

// Where a neighbour is missing, the list's own head or tail is moved instead, so the same two
// statements serve a first, middle, last or single entry.
void Resolver::ChatList::unlink(AChatInfo* chat) {
    if (!chat->m_listed) return;
    (chat->m_prev ? chat->m_prev->m_next : head) = chat->m_next;
    (chat->m_next ? chat->m_next->m_prev : tail) = chat->m_prev;
    chat->m_prev = chat->m_next = nullptr;
    chat->m_listed = false;
}

// Same scheme as ChatList, with the users owned by m_users or m_selfUser.
void Resolver::UserList::append(ANetUserInfo* user) {
    if (user->m_listed) return;
    user->m_listed = true;
    user->m_prev = tail;
    user->m_next = nullptr;
    if (tail)
        tail->m_next = user;
    else
        head = user;
    tail = user;
}

void Resolver::UserList::unlink(ANetUserInfo* user) {
    if (!user->m_listed) return;
    (user->m_prev ? user->m_prev->m_next : head) = user->m_next;
    (user->m_next ? user->m_next->m_prev : tail) = user->m_prev;
    user->m_prev = user->m_next = nullptr;
    user->m_listed = false;
}

ANetUserInfo* Resolver::nextUnresolvedUser(const ANetUserInfo* user) { return user->m_next; }

// There is no listed mark here: a guest's m_resolver tells whether it is pending, and requestGuest
// sets it together with the append.
void Resolver::GuestList::append(AGuestInfo* guest) {
    guest->m_prev = tail;
    guest->m_next = nullptr;
    (tail ? tail->m_next : head) = guest;
    tail = guest;
}

// The guest must be in the list. For one with both links null that is not in it, these statements
// would set head and tail to null and lose the guests waiting there.
void Resolver::GuestList::unlink(AGuestInfo* guest) {
    (guest->m_prev ? guest->m_prev->m_next : head) = guest->m_next;
    (guest->m_next ? guest->m_next->m_prev : tail) = guest->m_prev;
    guest->m_prev = guest->m_next = nullptr;
    guest->m_resolver = nullptr;
}

// A guest exists only under a chat already known here; for an unknown chat the result is null and
// nothing is asked for.
AGuestInfo* Resolver::requestGuest(const UCC::UserChatID& chatId, uint64_t guestId) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    AChatInfo* chat = findChat(chatId);
    if (!chat) return nullptr;
    if (AGuestInfo* known = chat->findGuest(guestId)) return known;
    RefObj::Ptr<AGuestInfo> made(newGuestInfo(chat, guestId));
    AGuestInfo* guest = made.get();
    chat->addGuest(guest);
    if (guest->isResolved()) {
        // A guest that is resolved from the start goes to the UI side from here only if its chat
        // is unlocked, so it does not get there ahead of a chat that is still locked.
        if ((chat->flags() & AObjectInfo::Unlocked) && guest->doUnlock()) guest->syncUI(this);
    } else {
        // This is a plain pointer back. unlink clears it, and both stop and the destructor unlink
        // the pending guests, so that none of them points to a resolver that is gone.
        guest->m_resolver = this;
        m_pendingGuests.append(guest);
    }
    return guest;
}

void Resolver::onPendingGuestRemoved(AGuestInfo* guest) {
    // A guest that has left the list, or waits with another resolver, is left alone; unlinking it
    // here would damage this list.
    if (guest->m_resolver == this) m_pendingGuests.unlink(guest);
}

ANetUserInfo* Resolver::requestUser(uint64_t uid) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    auto found = m_users.find(uid);
    if (found != m_users.end()) {
        if (m_client && m_client->isConnected()) found->second->syncUI(this);
        return found->second.get();
    }
    // The own user can be held by m_selfUser without an entry in m_users. Without this test a
    // second object would be made for the same uid.
    if (uid == m_owner && m_selfUser) return m_selfUser.get();
    RefObj::Ptr<ANetUserInfo> made(newUserInfo(uid, nullptr));
    ANetUserInfo* user = made.get();
    m_users.emplace(uid, std::move(made));
    if (user->isResolved() && (user->flags() & AObjectInfo::Unlocked)) {
        user->syncUI(this);
        return user;
    }
    if (!user->isResolved()) m_unresolvedUsers.append(user);
    // A new user that is resolved but still locked gets this task as well, so it is unlocked in
    // its turn among the active tasks.
    putActiveTask(new UnlockObjectTask(user));
    return user;
}

ANetUserInfo* Resolver::findUser(uint64_t uid) const {
    if (uid == m_owner && m_selfUser) return m_selfUser.get();
    auto found = m_users.find(uid);
    return found == m_users.end() ? nullptr : found->second.get();
}

AChatInfo* Resolver::nextUnresolvedChat(const AChatInfo* chat) { return chat->m_next; }

Resolver::Resolver(NetClient* netClient)
    : m_client(netClient),
      m_retryTimer(new ASIO::Timer(netClient->io())),
      m_answerTimer(new ASIO::Timer(netClient->io())) {}

// The lists are emptied before the maps let go of their objects, because unlink writes to an
// object and its neighbours.
Resolver::~Resolver() {
    while (AGuestInfo* guest = m_pendingGuests.head) m_pendingGuests.unlink(guest);
    while (ANetUserInfo* user = m_unresolvedUsers.head) m_unresolvedUsers.unlink(user);
    m_users.clear();
    while (AChatInfo* chat = m_unresolvedChats.head) m_unresolvedChats.unlink(chat);
    m_chats.clear();
    abortAllTasks();
    m_retryTimer->stop();
    m_answerTimer->stop();
    m_selfUser = nullptr;
}

// Cuts the link to the client and leaves the maps and task lists to the destructor. Handlers that
// still hold a reference to this resolver find m_client null and do no more work.
void Resolver::stop() {
    m_client = nullptr;
    m_pcm.setUI(nullptr);
    while (AGuestInfo* guest = m_pendingGuests.head) m_pendingGuests.unlink(guest);
    m_retryTimer->stop();
    m_answerTimer->stop();
    // The in-flight bit stays: nothing may start another request on a stopped resolver.
    if (m_flags & RequestInFlight) cancelRequest();
}

// Takes over the caller's reference on each path: it is released here when the resolver is
// stopped, and otherwise goes to one of the two lists or is released by putActiveTask.
void Resolver::putTask(ResolvTask* task) {
    if (!m_client) {
        task->releaseRef();
        return;
    }
    CVN_DCHECK_IO_THREAD(m_client->io());
    // onClientDisconnected sets Locked and onPersonaReady clears it, after which the queued tasks
    // move to the active list.
    if (m_flags & Locked) {
        m_queuedTasks.append(task);
        return;
    }
    putActiveTask(task);
}

void Resolver::putActiveTask(ResolvTask* task) {
    if (!m_client) {
        task->releaseRef();
        return;
    }
    CVN_DCHECK_IO_THREAD(m_client->io());
    if (!m_client->isSignedIn()) {
        LOGF(Log::WRN, "UCC::UI::Resolver[%p] drop task %p for disconected client", static_cast<void*>(this),
             static_cast<void*>(task));
        // A task for a signed-out client is told of the abort before its reference goes, unlike
        // one given to a stopped resolver, which is only released.
        task->io_abort();
        task->releaseRef();
        return;
    }
    // This comes before the append for the sake of order: a request for a new user or chat puts an
    // unlock task into the active list itself, so the objects a task needs are unlocked ahead of
    // the task.
    task->requestObjects(this);
    task->checkObjects(this);
    m_activeTasks.append(task);
    // Only the first task in the list posts a run; later ones are found by that run or by the one
    // that ends the current request. If requestObjects has put unlock tasks first, the first of
    // those has seen to it. A non-zero retry count means that a retry is pending.
    if (m_activeTasks.size == 1 && m_client->isConnected() && m_channel != kNoChannel && !(m_flags & RequestInFlight) &&
        m_retryCount == 0)
        postRunTasks();
}

// Returns the tail without a reference, so it is for use at once on the io thread. While the
// resolver is locked new tasks go to the other list, so the tail would not be the latest task put;
// fromSync is for callers to whom that does not matter.
ResolvTask* Resolver::lastActiveTask(bool fromSync) const {
    if (!m_client) return nullptr;
    CVN_DCHECK_IO_THREAD(m_client->io());
    if ((!fromSync && (m_flags & Locked)) || !m_client->isSignedIn()) return nullptr;
    return m_activeTasks.tail;
}

// Always posts and never calls runTasks directly, so a caller that is walking the lists is not
// re-entered. The reference keeps the resolver alive until the handler has run.
void Resolver::postRunTasks() {
    boost::asio::post(m_client->io(), [self = RefObj::Ptr<Resolver>(this, true)] { self->runTasks(); });
}

void Resolver::runTasks() {
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    // The UI parts of this run go over together once it ends, however it ends.
    struct FlushHeld {
        // A reference of its own, since a task may lead to stop, which sets m_client to null
        // before the flush.
        RefObj::Ptr<NetClient> client;
        ~FlushHeld() { client->io_flush2ui(); }
    } flush{RefObj::Ptr<NetClient>(m_client, true)};
    while (ResolvTask* first = m_activeTasks.head) {
        // The order is strict: a waiting head holds back what is behind it. With A ready, B
        // waiting and C ready, only A runs.
        if (!first->isReady(this)) {
            LOGF(Log::DBG, "UCC::UI::Resolver[%p] remain first not ready task %s (total: %u)", static_cast<void*>(this),
                 first->io_info().c_str(), m_activeTasks.size);
            break;
        }
        // The holder adopts the reference from the list, so the task is released even if io_exec
        // throws. A std::exception ends that one task and the run goes on with the next.
        RefObj::Ptr<ResolvTask> task(m_activeTasks.pop());
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] run first ready task %s", static_cast<void*>(this),
             task->io_info().c_str());
        try {
            task->io_exec(m_client, this);
        } catch (const std::exception& e) {
            LOGF(Log::PNC, "UCC::UI::Resolver[%p] error in ResolvTask [%s]: %s", static_cast<void*>(this),
                 task->io_info().c_str(), e.what());
        }
        // A task may have ended the session and with it this resolver's link to the client.
        if (!m_client) return;
    }
    // Objects can also be resolved by something other than an answer, such as a sync with the chat
    // client. They must leave the lists before these are tested below, or a request would go out
    // for nothing.
    pruneResolvedChats();
    // If a check asks for further objects, they are in the lists before the test below and go into
    // the same request.
    for (ResolvTask* task = m_activeTasks.head; task; task = task->m_next) task->checkObjects(this);
    if (m_unresolvedUsers.head || m_unresolvedChats.head) {
        // There is one resolve cycle at a time. New objects wait in the lists until the current
        // one is over.
        if ((m_flags & RequestInFlight) || m_retryCount != 0) {
            LOGF(Log::DBG, "UCC::UI::Resolver[%p] have pending resolve request", static_cast<void*>(this));
            return;
        }
        // The count taken here spans the whole cycle, so a retry or the repeat after a timeout
        // starts its request without raising it again.
        m_client->io_incIO();
        startResolveRequest();
        return;
    }
    // Nothing is missing and yet the head is not ready, so no answer could get the list moving
    // again. The session is ended instead of leaving the tasks to wait forever.
    if (m_activeTasks.head) {
        LOGF(Log::PNC, "UCC::UI::Resolver[%p] all objects is resolved, but have uncompleted tasks",
             static_cast<void*>(this));
        failSession(kResolveErrorCode, "All objects is resolved, but have uncompleted tasks");
    }
}

// Drops resolved users as well as chats from the waiting lists. The next link is read first,
// because unlink clears it.
void Resolver::pruneResolvedChats() {
    for (ANetUserInfo* user = m_unresolvedUsers.head; user;) {
        ANetUserInfo* next = user->m_next;
        if (user->isResolved()) m_unresolvedUsers.unlink(user);
        user = next;
    }
    for (AChatInfo* chat = m_unresolvedChats.head; chat;) {
        AChatInfo* next = chat->m_next;
        if (chat->isResolved()) m_unresolvedChats.unlink(chat);
        chat = next;
    }
}

AChatInfo* Resolver::requestChat(const UCC::UserChatID& id, uint64_t touchTime, bool onDemand) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    auto found = m_chats.find(id);
    if (found != m_chats.end()) {
        AChatInfo* chat = found->second.get();
        // A chat marked at a disconnect is asked for again only when someone wants it, so a
        // reconnect does not ask for all known chats at once.
        if (chat->flags() & AObjectInfo::ReResolveDue) reResolveChat(chat);
        if (touchTime != 0) chat->touch(touchTime, true, m_client);
        chat->syncUI(this);
        return chat;
    }
    LOGF(Log::DBG, "UCC::UI::Resolver[%p] add new info object for chat %s", static_cast<void*>(this),
         AChatInfo::logId(id).c_str());
    RefObj::Ptr<AChatInfo> made(newChatInfo(id));
    AChatInfo* chat = made.get();
    // Bit 0 tells whether the chat was first asked for on demand; the other bits are kept. A later
    // request for a known chat leaves the bit as it is.
    chat->info.globalFlags = (chat->info.globalFlags & ~1u) | (onDemand ? 1u : 0u);
    m_chats.emplace(id, std::move(made));
    chat->touch(touchTime, false, nullptr);
    // The chat client may hold the chat already, from a history page or a room packet: that resolves it at once.
    if (RefObj::Ptr<UCC::BaseChatImpl> known = coreChat(id)) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] chat %s found in UCC chat manager", static_cast<void*>(this),
             AChatInfo::logId(id).c_str());
        chat->syncWithUCCChat(known.get(), this);
    }
    if (chat->isResolved() && (chat->flags() & AObjectInfo::Unlocked)) {
        chat->syncUI(this);
        return chat;
    }
    // A chat that is resolved but locked skips the waiting list and gets only the unlock task; an
    // unresolved one needs both.
    if (!chat->isResolved()) m_unresolvedChats.append(chat);
    putActiveTask(new UnlockObjectTask(chat));
    return chat;
}

// More than a look-up: a chat that is due starts to be resolved again, so the result can be
// unresolved although it was resolved before the call.
AChatInfo* Resolver::findChat(const UCC::UserChatID& id) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    auto found = m_chats.find(id);
    if (found == m_chats.end()) return nullptr;
    AChatInfo* chat = found->second.get();
    if (chat->flags() & AObjectInfo::ReResolveDue) reResolveChat(chat);
    return chat;
}

void Resolver::reResolveChat(AChatInfo* chat) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::DBG, "UCC::UI::Resolver[%p] need re resolve chat %s", static_cast<void*>(this),
         AChatInfo::logId(chat->id()).c_str());
    // The due mark is cleared together with Resolved, so the next look-up does not start the same
    // work again.
    chat->clearFlags(AObjectInfo::Resolved | AObjectInfo::FromResolveAnswer | AObjectInfo::ReResolveDue);
    m_unresolvedChats.append(chat);
    putActiveTask(new UnlockObjectTask(chat));
}

void Resolver::invalidateChat(AChatInfo* chat) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    // A chat that is not yet resolved is left as it is, since its data is still to come.
    if (!chat->invalidate()) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] chat %s is not yet resolved, skip invalidate", static_cast<void*>(this),
             AChatInfo::logId(chat->id()).c_str());
        return;
    }
    // The chat client may hold the chat, in which case the sync can resolve it again without a
    // request.
    if (RefObj::Ptr<UCC::BaseChatImpl> known = coreChat(chat->id())) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] chat %s found in UCC chat manager on invalidate, resync",
             static_cast<void*>(this), AChatInfo::logId(chat->id()).c_str());
        chat->syncWithUCCChat(known.get(), this);
    }
    if (chat->isResolved()) {
        if (chat->flags() & AObjectInfo::Unlocked) chat->syncUI(this);
        return;
    }
    LOGF(Log::DBG, "UCC::UI::Resolver[%p] re-resolve chat %s", static_cast<void*>(this),
         AChatInfo::logId(chat->id()).c_str());
    // No task is put for it, so nothing is posted from here: the chat goes into the request made
    // by a later runTasks.
    m_unresolvedChats.append(chat);
}

// Null when the resolver is stopped, when the network client has no chat client, or when the chat
// manager does not find the chat.
RefObj::Ptr<UCC::BaseChatImpl> Resolver::coreChat(const UCC::UserChatID& id) const {
    UCC::Client* client = m_client ? m_client->client() : nullptr;
    return client ? client->impl()->chatManager().findChat(id) : RefObj::Ptr<UCC::BaseChatImpl>();
}

void Resolver::abortAllTasks() {
    // Each task is out of the list before its io_abort runs, and the reference taken over from the
    // list is released here.
    while (ResolvTask* task = m_activeTasks.pop()) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] abort active task %p", static_cast<void*>(this),
             static_cast<void*>(task));
        task->io_abort();
        task->releaseRef();
    }
    while (ResolvTask* task = m_queuedTasks.pop()) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] abort queued task %p", static_cast<void*>(this),
             static_cast<void*>(task));
        task->io_abort();
        task->releaseRef();
    }
}

void Resolver::failSession(uint32_t code, const std::string& text) {
    RefObj::Ptr<UCC::Error> error(new UCC::Error(UCC::ErrorLevel(3)));
    error->category = 3;
    error->title = "Resolve objects";
    error->code = code;
    error->details = text;
    // The pointer is copied because reporting the error may lead to stop, which sets m_client to
    // null, while the disconnect below still needs the client. The caller must make sure that
    // m_client is set on entry.
    NetClient* client = m_client;
    client->io_onError(error.get());
    if (UCC::Client* core = client->client()) core->disconnect();
}

void Resolver::startResolveRequest() {
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::DBG, "UCC::UI::Resolver[%p] do resolve objects ...", static_cast<void*>(this));
    // Set before doResolve and not after it: a failure from within clears the bit, and setting it
    // later would leave the resolver waiting for an answer that never comes.
    m_flags |= RequestInFlight;
    if (doResolve()) {
        // A request the chat client could not send has failed already.
        if (m_flags & RequestInFlight)
            m_answerTimer->oneShot(kAnswerWaitMs,
                                   [self = RefObj::Ptr<Resolver>(this, true)] { self->onAnswerTimeOut(); });
        return;
    }
    LOGF(Log::PNC, "UCC::UI::Resolver[%p] Fail start resolve request", static_cast<void*>(this));
    m_flags &= ~RequestInFlight;
    failSession(kResolveErrorCode, "Fail start resolve request");
}

void Resolver::onResolveRequestDone() {
    m_flags &= ~RequestInFlight;
    m_answerTimer->stop();
    m_unanswered = 0;
    if (!m_client) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] resolve request completed, but client is inactive",
             static_cast<void*>(this));
        return;
    }
    CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::EVT, "UCC::UI::Resolver[%p] resolve request completed", static_cast<void*>(this));
    uint32_t resolved = 0;
    uint32_t remaining = 0;
    for (ANetUserInfo* user = m_unresolvedUsers.head; user;) {
        ANetUserInfo* next = user->m_next;
        user->verifyObject(this);
        // The test is whether a request is still needed, not whether the object is resolved. An
        // object may leave the list unresolved; it then counts as progress but is not sent to the
        // UI side.
        if (!user->isNeedResolveRequest()) {
            m_unresolvedUsers.unlink(user);
            if (user->isResolved()) user->syncUI(this);
            ++resolved;
        } else {
            ++remaining;
        }
        user = next;
    }
    for (AChatInfo* chat = m_unresolvedChats.head; chat;) {
        AChatInfo* next = chat->m_next;
        chat->verifyObject(this);
        if (!chat->isNeedResolveRequest()) {
            m_unresolvedChats.unlink(chat);
            if (chat->isResolved()) chat->syncUI(this);
            ++resolved;
        } else {
            ++remaining;
        }
        chat = next;
    }
    // Guests count towards the progress of an answer, although runTasks starts no request for
    // pending guests alone.
    for (AGuestInfo* guest = m_pendingGuests.head; guest;) {
        AGuestInfo* next = guest->m_next;
        if (!guest->isNeedResolveRequest()) {
            m_pendingGuests.unlink(guest);
            guest->syncUI(this);
            ++resolved;
        } else {
            ++remaining;
        }
        guest = next;
    }
    LOGF(Log::EVT, "UCC::UI::Resolver[%p] %u objects resolved, remain %u", static_cast<void*>(this), resolved,
         remaining);
    // Progress with a single object ends the cycle and resets the retries: with 1 user resolved
    // and 9 remaining, the run posted here starts a new cycle for the 9. Only an answer that
    // resolves nothing while something remains is treated as a failure.
    if (resolved != 0 || remaining == 0) {
        m_retryCount = 0;
        m_client->io_decIO();
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] resolve proceses, post runTasks ...", static_cast<void*>(this));
        postRunTasks();
        return;
    }
    for (ANetUserInfo* user = m_unresolvedUsers.head; user; user = user->m_next)
        LOGF(Log::EVT, "UCC::UI::Resolver[%p] user %llu not resolved", static_cast<void*>(this),
             static_cast<unsigned long long>(user->uid()));
    for (AChatInfo* chat = m_unresolvedChats.head; chat; chat = chat->m_next)
        LOGF(Log::EVT, "UCC::UI::Resolver[%p] chat %s not resolved", static_cast<void*>(this),
             AChatInfo::logId(chat->id()).c_str());
    onResolveRequestFailed(1, "Zero objects was resolved");
}

void Resolver::onResolveRequestFailed(uint32_t code, const std::string& text) {
    m_flags &= ~RequestInFlight;
    m_answerTimer->stop();
    m_unanswered = 0;
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    const bool connected = m_client->isConnected();
    LOGF(Log::FLT, "UCC::UI::Resolver[%p] failed code %u [%s] (client connected: %s)", static_cast<void*>(this), code,
         text.c_str(), connected ? "YEs" : "NO");
    if (!connected) return;
    // With m_maxRetries at 3, the first and second failures arm the timer and the third ends the
    // session. The count stays above zero while the timer runs, which keeps putActiveTask and
    // runTasks from starting a request in between.
    if (++m_retryCount < m_maxRetries) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] setup retry timer in %u msec", static_cast<void*>(this), m_retryDelayMs);
        m_retryTimer->oneShot(m_retryDelayMs, [self = RefObj::Ptr<Resolver>(this, true)] { self->onRetryTimer(); });
        return;
    }
    // The counter and the in-flight bit are both clear before the session fails, so
    // onClientDisconnected does not give the io count back a second time.
    m_retryCount = 0;
    m_client->io_decIO();
    failSession(code, text);
}

void Resolver::onAnswerTimeOut() {
    // A timer handler can already be on its way when the timer is stopped, so it checks that a
    // request is still in flight.
    if (!m_client || !(m_flags & RequestInFlight)) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] ignore answer timer", static_cast<void*>(this));
        return;
    }
    CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::FLT, "UCC::UI::Resolver[%p] no answer to the resolve request in %u msec", static_cast<void*>(this),
         kAnswerWaitMs);
    // Should its answer still come, it is ignored: the next request asks for all that is still missing.
    cancelRequest();
    m_flags &= ~RequestInFlight;
    pruneResolvedChats();
    const bool missing = m_unresolvedUsers.head || m_unresolvedChats.head;
    // With kAnswerAttempts at 2, the first timeout raises m_unanswered to 1 and asks again; a
    // second in a row makes it 2, and the resolver stops waiting.
    if (missing && ++m_unanswered < kAnswerAttempts) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] ask once more", static_cast<void*>(this));
        startResolveRequest();
        return;
    }
    m_unanswered = 0;
    // Unlike a failed request, silence does not end the session: the missing objects are let
    // through and the waiting tasks get their run.
    if (missing) goOnWithWhatIsKnown();
    m_retryCount = 0;
    m_client->io_decIO();
    postRunTasks();
}

// Marks the missing objects as resolved, so that tasks waiting for them can go on. Chats also get
// ReResolveDue, so the next requestChat or findChat asks for them again; users get no such mark
// here.
void Resolver::goOnWithWhatIsKnown() {
    while (ANetUserInfo* user = m_unresolvedUsers.head) {
        m_unresolvedUsers.unlink(user);
        LOGF(Log::FLT, "UCC::UI::Resolver[%p] user %llu not resolved, go on without its details",
             static_cast<void*>(this), static_cast<unsigned long long>(user->uid()));
        user->setFlags(AObjectInfo::Resolved);
    }
    while (AChatInfo* chat = m_unresolvedChats.head) {
        m_unresolvedChats.unlink(chat);
        LOGF(Log::FLT, "UCC::UI::Resolver[%p] chat %s not resolved, go on with what is known", static_cast<void*>(this),
             AChatInfo::logId(chat->id()).c_str());
        chat->setFlags(AObjectInfo::Resolved | AObjectInfo::ReResolveDue);
    }
}

void Resolver::onRetryTimer() {
    // A zero count means that the cycle ended while the timer handler was on its way, so there is
    // nothing left to repeat.
    if (m_client && m_retryCount != 0) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] retry resolve", static_cast<void*>(this));
        startResolveRequest();
        return;
    }
    LOGF(Log::DBG, "UCC::UI::Resolver[%p] ignore retry timer", static_cast<void*>(this));
}

void Resolver::initPersona(uint64_t uid, uint32_t channel) {
    LOGF(Log::EVT, "UCC::UI::Resolver[%p]::initPersona(%llu, %u)", static_cast<void*>(this),
         static_cast<unsigned long long>(uid), channel);
    m_owner = uid;
    m_channel = channel;
    m_pcm.init(uid);
    // Channel 0 is the main persona's. A resolver for another persona takes the phone call manager
    // of the main one, so the two share it.
    if (channel != 0)
        if (Resolver* main = mainResolver(); main && main != this) m_pcm.setUI(main->m_pcm.manager());
    // Another persona: the UI side makes it now, so that its users have a list to go to before it is ready.
    if (channel != 0 && m_client && m_client->hasUIClient())
        m_client->io_post2ui(0, [net = RefObj::Ptr<NetClient>(m_client, true), uid] {
            if (AClient* client = net->uiClient()) client->requestPersona(uid);
        });
}

void Resolver::onClientConnected(uint32_t channel) {
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    m_channel = channel;
    LOGF(Log::DBG, "UCC::UI::Resolver[%p] client connected with channel %u", static_cast<void*>(this), channel);
    // These run while the resolver is still locked: the UI side makes the persona ready only after it has
    // learnt that the session is up.
    if (m_client->isGuest()) {
        putActiveTask(new LoginOkTask());
    } else {
        if (!m_selfUser || !m_selfUser->isResolved()) {
            // Dropped before the request, because requestUser returns m_selfUser for the owner
            // while it is set and there is no entry in m_users; the unresolved object would come
            // straight back.
            m_selfUser = nullptr;
            m_selfUser = RefObj::Ptr<ANetUserInfo>(requestUser(m_owner), true);
        }
        if (m_client->options() & kRosterBySync) {
            // On the first connection the sign-in task waits for onRosterReceived. On a later one
            // the roster is known, so the main channel puts LoginOkTask at once and the new
            // synchronisation waits for onPersonaReady.
            if (m_flags & RosterReceived) {
                m_flags |= RosterResyncDue;
                if (channel == 0) putActiveTask(new LoginOkTask());
            } else {
                startSyncRosterRequest();
            }
        } else {
            LOGF(Log::EVT, "UCC::UI drain missed roster members");
            for (auto& [uid, user] : m_users) user->flushPendingGroups(this);
            // The self user may be held outside m_users. The count test keeps it from being
            // handled twice when it is in the map too, here and in the roster methods below.
            if (m_selfUser && !m_users.count(m_owner)) m_selfUser->flushPendingGroups(this);
            putActiveTask(new LoginOkTask());
            putActiveTask(new SessionReadyTask(m_owner, m_channel));
        }
    }
    // putActiveTask posts no run while the client is signed in but not connected, so tasks put in
    // that time get theirs here. With a request or retry pending, the end of that cycle sees to
    // it.
    if (!m_activeTasks.head) return;
    const bool idle = !(m_flags & RequestInFlight) && m_retryCount == 0;
    if (idle) {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] have active task, post runTasks ...", static_cast<void*>(this));
        postRunTasks();
    } else {
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] don't post runTasks (%i,%i)", static_cast<void*>(this), 1, idle ? 1 : 0);
    }
}

// Marks the users just as startSyncRosterRequest does, but sends no request of its own.
void Resolver::prepareRosterToSync() {
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::EVT, "UCC::UI prepare roster to sync");
    for (auto& [uid, user] : m_users) user->startRosterSync();
    if (m_selfUser && !m_users.count(m_owner)) m_selfUser->startRosterSync();
}

void Resolver::startSyncRosterRequest() {
    if (!m_client || !m_client->client()) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::INF, "UCC::UI::Resolver[%p] request roster for persona %llu", static_cast<void*>(this),
         static_cast<unsigned long long>(m_owner));
    (new UCCSyncRosterRequest(this))->exec();
    for (auto& [uid, user] : m_users) user->startRosterSync();
    if (m_selfUser && !m_users.count(m_owner)) m_selfUser->startRosterSync();
}

void Resolver::onRosterReceived() {
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::INF, "UCC::UI::Resolver[%p] roster for persona %llu received", static_cast<void*>(this),
         static_cast<unsigned long long>(m_owner));
    m_flags &= ~RosterResyncDue;
    for (auto& [uid, user] : m_users) user->flushPendingGroups(this);
    if (m_selfUser && !m_users.count(m_owner)) m_selfUser->flushPendingGroups(this);
    // What follows is for the first roster only. A later synchronisation has done its work with
    // the flush above.
    if (m_flags & RosterReceived) return;
    m_flags |= RosterReceived;
    if (m_channel == 0) {
        putActiveTask(new LoginOkTask());
        // Other personas that came up before the main roster was in.
        for (size_t i = 1;; ++i) {
            // These tasks go through putTask, so they wait in the queue while this resolver is
            // locked. LoginOkTask above goes straight to the active list and thus runs ahead of
            // them.
            Resolver* other = m_client->io_resolverAt(i);
            if (!other) break;
            if (other->m_flags & SubChannelStarted)
                putTask(new SubChannelTask(other->m_owner, other->m_channel, other->m_subChannelToken));
            if ((other->m_flags & RosterReceived) && (other->m_flags & SessionReady))
                putTask(new SessionReadyTask(other->m_owner, other->m_channel));
        }
    }
    Resolver* main = mainResolver();
    // Catches up with a session that was ready before its roster came, which onSessionReady had to
    // pass over. The main resolver may be this one.
    if (main && (main->m_flags & RosterReceived) && (m_flags & SessionReady))
        main->putActiveTask(new SessionReadyTask(m_owner, m_channel));
    if (m_activeTasks.head && !(m_flags & RequestInFlight) && m_retryCount == 0) postRunTasks();
}

void Resolver::dropRosterGroup(uint64_t groupId) {
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    for (auto& [uid, user] : m_users)
        if (user->delGroup(groupId)) user->syncUI(this);
}

void Resolver::setGroupInfo(uint64_t groupId, uint64_t owner, const ContactInfo& profile) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    GroupInfo& group = m_groups[groupId];
    // The map makes the group at its first mention. Its profile object is made once and then
    // reloaded, so holders of a reference to it see the new data.
    group.owner = owner;
    if (!group.profile) group.profile = RefObj::Ptr<ContactInfo>(new ContactInfo);
    group.profile->load(profile, true);
}

// For the main persona's resolver this is the resolver itself, which is why callers compare the
// result with this.
Resolver* Resolver::mainResolver() const { return m_client ? m_client->io_resolver4chn(0) : nullptr; }

void Resolver::onSubResolverStarted(const Utils::EString& token) {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    // The token and the flag are stored even if the main roster is not in yet: the main resolver's
    // onRosterReceived then puts the task from them. If the roster is in, the task is put below.
    m_subChannelToken.assign(token.data() ? token.data() : "", token.size());
    m_flags |= SubChannelStarted;
    Resolver* main = mainResolver();
    if (main && main != this && (main->m_flags & RosterReceived))
        main->putTask(new SubChannelTask(m_owner, m_channel, m_subChannelToken));
}

void Resolver::onSessionReady() {
    if (!m_client) return;
    m_flags |= SessionReady;
    m_pcm.onChannelReady();
    Resolver* main = mainResolver();
    // Active: the main persona's session being ready is what unlocks it.
    if (main && (m_flags & RosterReceived) && (main->m_flags & RosterReceived))
        main->putActiveTask(new SessionReadyTask(m_owner, m_channel));
}

void Resolver::onPersonaReady() {
    if (!m_client) return;
    CVN_DCHECK_IO_THREAD(m_client->io());
    LOGF(Log::INF, "UCC::UI::Resolver[%p] unlock for persona %llu with %u queued tasks", static_cast<void*>(this),
         static_cast<unsigned long long>(m_owner), m_queuedTasks.size);
    // Cleared before the queue is emptied, so that a task put in the course of the loop below goes
    // to the active list and not back into the queue. The loop keeps the order in which the tasks
    // were queued.
    m_flags &= ~Locked;
    for (auto& [id, chat] : m_chats) chat->clearFlags(AObjectInfo::Stale);
    while (ResolvTask* task = m_queuedTasks.pop()) putActiveTask(task);
    m_pcm.onPersonaReady();
    // Starts the synchronisation that onClientConnected put off on a reconnect.
    if (m_flags & RosterResyncDue) startSyncRosterRequest();
}

void Resolver::onClientDisconnected() {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    m_pcm.onClientDisconnected(m_channel == 0);
    if (m_channel != 0) m_channel = kNoChannel;
    abortAllTasks();
    // Tasks put from now on wait for the next onPersonaReady. RosterReceived is kept, and it makes
    // the next connection a resynchronisation instead of a first load.
    m_flags = (m_flags & ~(SubChannelStarted | SessionReady)) | Locked;
    // Unresolved objects are dropped and not kept, as the tasks that waited for them have just
    // been aborted. The next request for one makes it anew.
    while (ANetUserInfo* user = m_unresolvedUsers.head) {
        m_unresolvedUsers.unlink(user);
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] drop unresolved user %p", static_cast<void*>(this),
             static_cast<void*>(user));
        const uint64_t uid = user->uid();
        m_users.erase(uid);
    }
    while (AChatInfo* chat = m_unresolvedChats.head) {
        m_unresolvedChats.unlink(chat);
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] drop unresolved chat %p", static_cast<void*>(this),
             static_cast<void*>(chat));
        // The id is copied, because the erase may destroy the chat that holds it.
        const UCC::UserChatID id = chat->id();
        m_chats.erase(id);
    }
    for (auto& [id, chat] : m_chats) chat->setFlags(AObjectInfo::Stale);
    // This must come before the bit and the counter are cleared, since these two tell whether a
    // cycle still holds the io count.
    if (m_client && ((m_flags & RequestInFlight) || m_retryCount != 0)) m_client->io_decIO();
    m_retryCount = 0;
    m_retryTimer->stop();
    m_answerTimer->stop();
    m_unanswered = 0;
    if (m_flags & RequestInFlight) {
        cancelRequest();
        m_flags &= ~RequestInFlight;
    }
    // Resolved chats are kept, but may have changed while offline, so they are marked for a fresh
    // look-up. Removed chats are left out.
    for (auto& [id, chat] : m_chats)
        if (chat->isResolved() && !(chat->flags() & AObjectInfo::Removed)) chat->setFlags(AObjectInfo::ReResolveDue);
}

void Resolver::dbg_shortInfo(std::string& text) const {
    Utils::strcatf(text, "Resolver for owner %llu channel %u, locked: %s, have request: %s : [%llu] [%s] [%s]\r\n",
                   static_cast<unsigned long long>(m_owner), m_channel, resolverYesNo(m_flags & Locked),
                   resolverYesNo(m_flags & RequestInFlight),
                   static_cast<unsigned long long>(m_selfUser ? m_selfUser->uid() : 0),
                   m_selfUser ? m_selfUser->info.firstName.c_str() : "N/A",
                   m_selfUser ? m_selfUser->info.lastName.c_str() : "N/A");
}

void Resolver::dbg_dumpFullInfo(std::string& text) const {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    using ULL = unsigned long long;
    // The lists are walked with a bound, as a dump must not hang on a broken link.
    constexpr size_t kDumpBound = 1u << 20;
    // Counted by walking, since unlike TaskList this list keeps no size.
    size_t unresolvedUsers = 0;
    for (const ANetUserInfo* u = m_unresolvedUsers.head; u && unresolvedUsers < kDumpBound; u = u->m_next)
        ++unresolvedUsers;
    size_t unresolvedChats = 0;
    for (const AChatInfo* c = m_unresolvedChats.head; c && unresolvedChats < kDumpBound; c = nextUnresolvedChat(c))
        ++unresolvedChats;
    dbg_shortInfo(text);
    Utils::strcatf(text,
                   "  users: %u (unresolved %u), chats: %u (unresolved: %u), active tasks: %u, queued tasks: %u\r\n",
                   unsigned(m_users.size()), unsigned(unresolvedUsers), unsigned(m_chats.size()),
                   unsigned(unresolvedChats), m_activeTasks.size, m_queuedTasks.size);
    for (const auto& [uid, user] : m_users) {
        std::string groups = "[";
        for (size_t i = 0; i < user->info.groups.size(); ++i) {
            if (i) groups += ", ";
            groups += std::to_string(user->info.groups[i]);
        }
        groups += "]";
        Utils::strcatf(text, "User %llu [%s] [%s] [%s], groups: %s, resolved: %s\r\n", ULL(uid),
                       user->info.displayName.c_str(), user->info.firstName.c_str(), user->info.lastName.c_str(),
                       groups.c_str(), resolverYesNo(user->isResolved()));
    }
    for (const auto& [id, chat] : m_chats)
        Utils::strcatf(text, "Chat %s version: %llu, resolved: %s\r\n", AChatInfo::logId(id).c_str(),
                       ULL(chat->info.version), resolverYesNo(chat->isResolved()));
    const std::pair<const char*, const TaskList*> lists[] = {{"Active tasks:\r\n", &m_activeTasks},
                                                             {"Queued tasks:\r\n", &m_queuedTasks}};
    for (const auto& [title, list] : lists) {
        if (!list->head) continue;
        text += title;
        size_t shown = 0;
        for (ResolvTask* task = list->head; task && shown < kDumpBound; task = task->m_next, ++shown)
            Utils::strcatf(text, "    Task %s\r\n", task->io_info().c_str());
    }
}

void Resolver::dbg_userInfo(std::string& text, uint64_t uid) const {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    // Looks only in m_users, so a self user held by m_selfUser alone is reported as not found.
    auto it = m_users.find(uid);
    if (it != m_users.end()) {
        it->second->dbg_fullInfo(text);
    } else {
        Utils::strcatf(text, "User %llu not found\r\n", static_cast<unsigned long long>(uid));
    }
}

void Resolver::dbg_groupInfo(std::string& text, uint64_t groupId) const {
    if (m_client) CVN_DCHECK_IO_THREAD(m_client->io());
    using ULL = unsigned long long;
    auto it = m_groups.find(groupId);
    if (it == m_groups.end()) {
        Utils::strcatf(text, "Group %llu not found\r\n", ULL(groupId));
        return;
    }
    // The text is only appended to, and a group without a profile shows zeros for the widget and
    // the social ids.
    const ContactInfo* profile = it->second.profile.get();
    Utils::strcatf(text, "Group %llu\r\nOwner %llu\r\nWidget %llu\r\nSocial id count %u\r\n", ULL(groupId),
                   ULL(it->second.owner), ULL(profile ? profile->uid : 0),
                   unsigned(profile ? profile->socialIds.size() : 0));
}

}  // namespace UCC::UI
