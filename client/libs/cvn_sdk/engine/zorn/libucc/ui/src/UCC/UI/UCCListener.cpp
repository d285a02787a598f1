#include "cvn_libucc_ui/UCC/UI/UCCListener.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCP/BlockPool.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/ChatActivateTask.h"
#include "cvn_libucc_ui/UCC/UI/ConfInviteTask.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfoTask.h"
#include "cvn_libucc_ui/UCC/UI/GroupInfoTask.h"
#include "cvn_libucc_ui/UCC/UI/GuestJoinTask.h"
#include "cvn_libucc_ui/UCC/UI/GuestLeaveTask.h"
#include "cvn_libucc_ui/UCC/UI/JoinTask.h"
#include "cvn_libucc_ui/UCC/UI/LeaveTask.h"
#include "cvn_libucc_ui/UCC/UI/MDSTask.h"
#include "cvn_libucc_ui/UCC/UI/MUDTask.h"
#include "cvn_libucc_ui/UCC/UI/MessageTask.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/NotificationTask.h"
#include "cvn_libucc_ui/UCC/UI/RecentCallsTask.h"
#include "cvn_libucc_ui/UCC/UI/RecentChatsTask.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackerTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_libucc_ui/UCC/UI/RoomUpdateTask.h"
#include "cvn_libucc_ui/UCC/UI/TouchChatTask.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/bind/bind.hpp>

#include <cstddef>

namespace UCC::UI {

namespace {

constexpr uint32_t kFavoritesUserData = 1;
constexpr uint32_t kHistorySync = 3;
constexpr uint32_t kHistoryDrop = 5;
constexpr uint64_t kWholeGroup = 0xFFFFFFFFFFFFFFFFull;

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
unsigned hi(uint64_t time) { return unsigned(time >> 32); }
unsigned lo(uint64_t time) { return unsigned(time); }

// The chat id without its owner, as the trace lines show it.
std::string chatIdText(const UCP::ChatID& chatId) {
    std::string text = AChatInfo::logId(UCC::UserChatID{chatId, 0});
    return text.substr(0, text.rfind('@'));
}

// Blocks for the queued ends of requests: a burst's answers end thousands at once, more than the io thread's own
// recycling of handler memory keeps, and each would take a heap block. Taken and given back on the io thread.
template <typename T>
struct RequestEndAllocator {
    using value_type = T;
    RequestEndAllocator() = default;
    template <typename U>
    RequestEndAllocator(const RequestEndAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(UCP::BlockPool<sizeof(T), 4096>::take(sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        if (n != 1) return ::operator delete(p);
        UCP::BlockPool<sizeof(T), 4096>::give(p, sizeof(T));
    }
    template <typename U>
    bool operator==(const RequestEndAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const RequestEndAllocator<U>&) const {
        return false;
    }
};

// Lowers the busy count once the io thread gets to it.
struct RequestEnd {
    RefObj::Ptr<NetClient> net;
    using allocator_type = RequestEndAllocator<void>;
    allocator_type get_allocator() const noexcept { return {}; }
    void operator()() const {
        if (net->hasUIClient()) net->io_holdIOChange(false);
    }
};

// Every call comes on the io thread.
class UCCListener final : public UCC::Client::Listener {
public:
    explicit UCCListener(NetClient* netClient) : m_netClient(netClient, true) {}

    void destroyUCCListener() override { delete this; }
    // A burst of requests changes the busy count twice each: the changes go over in the hand-overs of the tasks'
    // UI parts rather than in calls of their own.
    void onRequestStarted(uint32_t) override {
        if (alive()) m_netClient->io_holdIOChange(true);
    }
    // The busy count drops only once the io thread has run what was queued before the request ended. Deferred,
    // it waits behind what this handler queues too, and takes no lock: a burst's answers end many requests each.
    void onRequestFinished(uint32_t) override {
        if (!alive()) return;
        boost::asio::defer(m_netClient->io(), RequestEnd{m_netClient});
    }
    void onServerTime(uint64_t timeStamp) override {
        if (alive()) m_netClient->io_onServerTime(timeStamp, static_cast<uint32_t>(Utils::HRClock::msec64()));
    }
    void uccStateChanged(UCC::ConnectionState state) override {
        LOGF(Log::EVT, "UCC::Listener::uccStateChanged(%u)", unsigned(state));
        if (alive()) m_netClient->io_connectionChanged(state);
    }
    void uccError(UCC::Error* error) override {
        if (error) LOGF(Log::EVT, "UCC::Listener::uccError(%i, %s)", int(error->code), error->details.c_str());
        if (alive()) m_netClient->io_onError(error);
    }
    void uccOnStorageInfo(const CVN4D::StorageInfo& info) override {
        if (!alive()) return;
        // Attachments are built with it on the UI thread; the token is never logged.
        m_netClient->io_post2ui(0, [net = m_netClient, info] {
            AClient* client = net->uiClient();
            if (!client) return;
            LOGF(Log::DBG, "UCC:: accept storage info [%s] from server", info.baseAddress.c_str());
            client->storageInfo() = info;
        });
    }
    void uccOnSubscriptionUpdated(uint64_t subscriptionId, uint64_t version) override {
        if (!alive()) return;
        LOGF(Log::EVT, "UCC::UI:: receive subscription %llu update to version %llu", ull(subscriptionId), ull(version));
        m_netClient->io_post2ui(0, [net = m_netClient, subscriptionId, version] {
            if (AClient* client = net->uiClient()) client->onSubscriptionUpdated(subscriptionId, version);
        });
    }
    void uccOnPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse& response) override {
        LOGF(Log::EVT, "UCC::Listener::uccOnPhoneNumberLookupResponse(%s, %s, %s, %s, %llu)",
             response.phoneNumber.c_str(), response.text72.c_str(), response.text73.c_str(), response.text74.c_str(),
             ull(response.value));
        if (!alive()) return;
        m_netClient->io_post2ui(0, [net = m_netClient, response] { net->ui_onPhoneNumberLookupResponse(response); });
    }

    void uccUserData(uint32_t kind, uint64_t version, const uint8_t* data, uint32_t length) override {
        if (!alive()) return;
        if (kind != kFavoritesUserData) {
            LOGF(Log::WRN, "UCC:: Ignore user data %u", kind);
            return;
        }
        m_netClient->favorites().onNewUserData(version, data, length);
    }
    void uccUserDataProgress(uint32_t requestId, UCC::ProgressStatus& status) override {
        if (!alive()) return;
        // The status's value holds the kind of the record written.
        if (status.value != kFavoritesUserData) {
            LOGF(Log::PNC, "UCC:: Skip user data progress for key %u", unsigned(status.value));
            return;
        }
        m_netClient->favorites().onProgress(requestId, status);
    }
    void uccOnPersonalInvite(const UCC::PersonalInviteInfo& info) override {
        LOGF(Log::EVT, "UCC::Listener::uccOnPersonalInvite(%s)", info.uuid.c_str());
        if (!alive()) return;
        m_netClient->io_post2ui(0, [net = m_netClient, info] {
            if (AClient* client = net->uiClient()) client->onPersonalInvite(info);
        });
    }
    void uccOnSelfInfo(uint64_t vip, bool ott) override {
        LOGF(Log::EVT, "UCC::Listener::uccOnSelfInfo(%llu, %i)", static_cast<unsigned long long>(vip), int(ott));
        if (!alive()) return;
        m_netClient->io_post2ui(0, [net = m_netClient, vip, ott] {
            if (AClient* client = net->uiClient()) client->onSelfInfo(vip, ott);
        });
    }
    void uccOnCloseChat(uint32_t, uint64_t uid, const UCP::ChatID& chatId) override {
        LOGF(Log::EVT, "UCC::Listener::uccOnCloseChat(%llu, %s)", static_cast<unsigned long long>(uid),
             chatIdText(chatId).c_str());
        if (!alive()) return;
        m_netClient->io_post2ui(0, [net = m_netClient, id = UCC::UserChatID{chatId, uid}] {
            AClient* client = net->uiClient();
            if (!client) return;
            if (RefObj::Ptr<AChat> chat{client->findByUserChatID(id), true})
                chat->onCloseReceived();
            else
                LOGF(Log::WRN, "UCC:: chat %s not found for close", AChatInfo::logId(id).c_str());
        });
    }
    // Fresh details of a user the persona knows; the resolver publishes the change itself.
    void uccOnUserInfo(uint32_t channel, uint64_t uid, UCP::PKT::KVPacket::Iterator& it) override {
        if (!alive()) return;
        LOGF(Log::EVT, "UCC::UI:: receive user info for %llu", static_cast<unsigned long long>(uid));
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->onUserInfo(uid, it, false, true);
    }
    void loadChatProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::loadChatProgress(%u)", cookie);
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        UCC::Client* client = m_netClient->client();
        if (resolver && client && status.status == UCC::ProgressStatus::Done) {
            if (auto chat = client->impl()->chatManager().findChat(status.object)) {
                AChatInfo* info = resolver->requestChat(status.object, 0, false);
                if (info && info->syncWithUCCChat(chat.get(), resolver)) info->syncUI(resolver);
            }
        }
        track(channel, cookie, status);
    }
    void uccStartRoomProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccStartRoomProgress(%u)", cookie);
        track(channel, cookie, status);
    }
    void uccRoomJoinProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccRoomJoinProgress()");
        track(channel, cookie, status);
    }
    void uccRoomKickProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccRoomKickProgress()");
        track(channel, cookie, status);
    }
    void uccRoomLeaveProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccRoomLeaveProgress()");
        track(channel, cookie, status);
    }
    void uccRoomSubjectProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccRoomSubjectProgress()");
        track(channel, cookie, status);
    }
    void uccRoomUpdated(uint32_t channel, const UCC::RoomUpdateInfo& info) override {
        LOGF(Log::EVT, "UCC::Listener::uccRoomUpdated(%s, %u.%u, %s, %s)", AChatInfo::logId(info.chat).c_str(),
             hi(info.version), lo(info.version), info.title.c_str(), info.appMeta.c_str());
        if (!alive()) return;
        if (!m_netClient->isConnected()) {
            LOGF(Log::WRN, "UCC:: Skip room update for not connected client");
            return;
        }
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        UCC::Client* client = m_netClient->client();
        if (auto room = client ? client->impl()->chatManager().findGroupChat(info.chat) : nullptr)
            if (AChatInfo* known = resolver->findChat(info.chat))
                if (known->syncWithUCCChat(room.get(), resolver)) known->syncUI(resolver);
        resolver->putTask(new RoomUpdateTask(info));
    }
    void uccRoomJoined(uint32_t channel, const UCC::RoomJoinInfo& info) override {
        LOGF(Log::EVT, "UCC::Listener::uccRoomJoined(%u.%u, %s, %llu, %llu)", hi(info.version), lo(info.version),
             AChatInfo::logId(info.chat).c_str(), ull(info.actor), ull(info.member));
        if (!alive()) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) put(resolver, new JoinTask(info), info.sync);
    }
    void uccRoomKick(uint32_t channel, const UCC::RoomKickInfo& info) override {
        LOGF(Log::EVT, "UCC::Listener::uccRoomKick(%u.%u, %s, %llu by %llu)", hi(info.version), lo(info.version),
             AChatInfo::logId(info.chat).c_str(), ull(info.member), ull(info.actor));
        if (!alive()) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) put(resolver, new LeaveTask(info), info.sync);
    }
    // A guest's coming and going from a history page is old news: the chat's record tells who is there.
    void uccChatGuestJoined(uint32_t channel, const UCC::GuestJoinLeaveInfo& info) override {
        LOGF(Log::EVT, "UCC::Listener::uccChatGuestJoined(%llu, %s, %s) - %s", ull(info.guestId),
             info.guest.identifier.c_str(), info.guest.name.c_str(), info.loaded ? "LOAD" : "LIVE");
        if (!alive() || info.loaded) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->putTask(new GuestJoinTask(info));
    }
    void uccChatGuestLeave(uint32_t channel, const UCC::GuestJoinLeaveInfo& info) override {
        LOGF(Log::EVT, "UCC::Listener::uccChatGuestLeave(%llu, %s, %s) %s", ull(info.guestId),
             info.guest.identifier.c_str(), info.guest.name.c_str(), info.loaded ? "LOAD" : "LIVE");
        if (!alive() || info.loaded) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->putTask(new GuestLeaveTask(info));
    }
    void uccChatMessageProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccChatMessageProgress(%u, %u, %u.%u)", cookie, status.status, hi(status.time),
             lo(status.time));
        track(channel, cookie, status);
    }
    void uccConfInviteProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccConfInvProgress(%u)", cookie);
        track(channel, cookie, status);
    }
    void uccMessageUserDataProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccMessageUserDataProgress(%u)", cookie);
        track(channel, cookie, status);
    }
    void uccNotification(uint32_t channel, RefObj::Ptr<UCC::ChatNotification> notification) override {
        if (notification)
            LOGF(Log::EVT, "UCC::Listener::uccNotification from %llu to %s at %u.%u [%s]", ull(notification->sender),
                 AChatInfo::logId(notification->chat).c_str(), hi(notification->timeStamp), lo(notification->timeStamp),
                 notification->text.c_str());
        if (!alive() || !notification) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel))
            resolver->putTask(new NotificationTask(notification));
    }
    void uccChatMessage(uint32_t channel, RefObj::Ptr<UCC::ChatMessage> message) override {
        if (message)
            LOGF(Log::EVT, "UCC::Listener::uccChatMessage(%u.%u : %u.%u, req: %u)", hi(message->timeStamp),
                 lo(message->timeStamp), hi(message->modTimeStamp), lo(message->modTimeStamp), message->historyCookie);
        if (!alive() || !message) return;
        const bool sync = message->sync;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        // A history page's messages one after another share a task: one run and one hand-over for many.
        if (message->historyCookie != 0)
            if (auto* last = dynamic_cast<MessageTask*>(resolver->lastActiveTask(sync)))
                if (last->takeNext(message, resolver)) return;
        put(resolver, new MessageTask(message), sync);
    }
    void uccOnPhoneCallPacket(uint32_t channel, UCP::PKT::PhoneCall* packet) override {
        if (!alive() || !packet) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->pcm().onPacket(packet);
    }
    void uccOnPhoneHistoryItem(uint32_t channel, UCP::PKT::CallMessage* packet) override {
        if (!alive() || !packet) return;
        RefObj::Ptr<RecentCallsTask> task(new RecentCallsTask);
        try {
            task->loadRealTimeItem(packet, m_netClient.get());
        } catch (const Exception& e) {
            LOGF(Log::PNC, "UCC::UI bad call record: %s", e.what());
            return;
        }
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->putTask(task.detach());
    }
    void uccMessageUserData(uint32_t channel, RefObj::Ptr<UCC::MessageUserData> userData) override {
        if (userData)
            LOGF(Log::EVT, "UCC::Listener::uccMessageUserData(%u.%u)", hi(userData->timeStamp),
                 lo(userData->timeStamp));
        if (!alive() || !userData) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->putTask(new MUDTask(userData));
    }
    void uccMRS(uint32_t channel, UCC::MRSNotification& notification) override {
        LOGF(Log::EVT, "UCC::Listener::uccMRS(%s, %llu, %u.%u, %u.%u)", AChatInfo::logId(notification.chat).c_str(),
             ull(notification.reader), hi(notification.mrs.value), lo(notification.mrs.value), hi(notification.mrs.ts),
             lo(notification.mrs.ts));
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        AChatInfo* chat = resolver ? resolver->findChat(notification.chat) : nullptr;
        if (!chat) {
            LOGF(Log::DBG, "UCC::UI ignore MRS for not loaded chat %s", AChatInfo::logId(notification.chat).c_str());
            return;
        }
        chat->updateMRS(notification, resolver);
    }
    void uccMDS(uint32_t channel, UCC::MDSNotification& notification) override {
        LOGF(Log::EVT, "UCC::Listener::uccMDS(%s, %u.%u, %u.%u)", AChatInfo::logId(notification.chat).c_str(),
             hi(notification.messageTime), lo(notification.messageTime), hi(notification.statusTime),
             lo(notification.statusTime));
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver || !resolver->findChat(notification.chat)) {
            LOGF(Log::DBG, "UCC::UI ignore MDS for not loaded chat %s", AChatInfo::logId(notification.chat).c_str());
            return;
        }
        resolver->putTask(new MDSTask(notification));
    }
    void uccChatConfig(uint32_t channel, const UCC::UserChatID& chat, uint32_t flags) override {
        LOGF(Log::EVT, "UCC::Listener::uccChatConfig(%s, %08X)", AChatInfo::logId(chat).c_str(), flags);
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        AChatInfo* info = resolver ? resolver->findChat(chat) : nullptr;
        if (!info) {
            LOGF(Log::DBG, "UCC::UI ignore ChatConfig for not loaded chat %s", AChatInfo::logId(chat).c_str());
            return;
        }
        info->updateFlags(flags, resolver);
    }
    void uccChatInfo(uint32_t channel, const UCC::UserChatID& chat, uint32_t type) override {
        LOGF(Log::EVT, "UCC::Listener::uccChatInfo(%s, %u)", AChatInfo::logId(chat).c_str(), type);
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        switch (type) {
            case 1:
                // A guest sees a chat it was let into anew.
                if (m_netClient->isGuest())
                    if (AChatInfo* info = resolver->requestChat(chat, 0, false)) resolver->invalidateChat(info);
                resolver->putTask(new ChatActivateTask(chat, true));
                break;
            case 2:
                resolver->putTask(new ChatActivateTask(chat, false));
                break;
            case 3:
                resolver->putTask(new TouchChatTask(chat));
                break;
            default:
                LOGF(Log::PNC, "UCC::UI unsupported chat info type %u", type);
        }
    }
    void uccConfInvite(uint32_t channel, RefObj::Ptr<UCC::ConfInvite> invite) override {
        if (invite)
            LOGF(Log::EVT, "UCC::Listener::uccConfInvite(%llu, %llu)", ull(invite->callId), ull(invite->messageId));
        if (!alive() || !invite) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->putTask(new ConfInviteTask(invite));
    }
    void uccOnSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token) override {
        LOGF(Log::EVT, "UCC::Listener::uccOnSubChannelReady(%u, %llu)", channel, static_cast<unsigned long long>(uid));
        if (!alive()) return;
        // Channel 0 is a closed sub-channel; it gives the persona no channel to connect on.
        if (channel == 0) {
            m_netClient->io_closeSubChannel(uid);
            return;
        }
        if (Resolver* resolver = m_netClient->io_startResolver(uid, channel))
            resolver->onSubResolverStarted(Utils::EString(token.data(), uint32_t(token.size())));
    }
    void uccOnSessionReady(uint32_t channel, uint64_t uid) override {
        LOGF(Log::EVT, "UCC::Listener::uccOnSessionReady(%llu) for nc %p : %llu", ull(uid),
             static_cast<void*>(m_netClient.get()), ull(m_netClient->myUID()));
        if (!alive()) return;
        if (Resolver* resolver = m_netClient->io_resolver4chn(channel)) resolver->onSessionReady();
    }
    void uccOnRosterItemUpdated(uint32_t channel, RefObj::Ptr<UCC::RosterContactInfo> item, bool fromSync) override {
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        // Items that come before the session is up belong to the sign-in's roster.
        if (!(m_netClient->options() & 0x2) && !m_netClient->isConnected()) fromSync = true;
        ANetUserInfo* user = resolver->requestUser(item->uid);
        if (user && user->syncRosterItem(*item, item->uid == resolver->owner(), fromSync)) user->syncUI(resolver);
    }
    void uccOnRosterItemRemoved(uint32_t channel, RefObj::Ptr<UCC::RosterContactInfo> item) override {
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        if (item->uid == kWholeGroup) {
            LOGF(Log::DBG, "UCC::UI:: drop roster group %llu ...", static_cast<unsigned long long>(item->groupId));
            resolver->dropRosterGroup(item->groupId);
            return;
        }
        ANetUserInfo* user = resolver->findUser(item->uid);
        LOGF(Log::DBG, "UCC::UI:: try remove UserInfo[%p] %llu from group %llu ...", static_cast<void*>(user),
             static_cast<unsigned long long>(item->uid), static_cast<unsigned long long>(item->groupId));
        if (user && user->delGroup(item->groupId)) user->syncUI(resolver);
    }
    void uccOnContactStatus(uint32_t channel, uint64_t uid, uint32_t location,
                            RefObj::Ptr<UCC::ContactStatus> status) override {
        if (!alive() || !status) return;
        LOGF(Log::EVT, "UCC::UI:: receive contact status %u for user %llu location %u", status->code,
             static_cast<unsigned long long>(uid), location);
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        ANetUserInfo* user = resolver ? resolver->findUser(uid) : nullptr;
        if (user && user->updateStatus(location, std::move(status)) && m_netClient->isConnected())
            user->syncUI(resolver);
    }
    void uccOnContactOff(uint32_t channel, uint64_t uid, uint32_t location) override {
        if (!alive()) return;
        LOGF(Log::EVT, "UCC::UI:: receive contact offline for user %llu location %u",
             static_cast<unsigned long long>(uid), location);
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        ANetUserInfo* user = resolver ? resolver->findUser(uid) : nullptr;
        if (user && user->delStatus(location) && m_netClient->isConnected()) user->syncUI(resolver);
    }
    bool uccOnRosterGroupInfo(uint32_t channel, uint64_t groupId, UCP::PKT::KVPacket::Iterator& it) override {
        if (!alive() || groupId == 0) return false;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return false;
        uint64_t owner = 0;
        if (it.isValid() && it.key() == 83) {
            owner = it.u64();
            it.next();
        }
        LOGF(Log::EVT, "UCC::UI:: receive roster group info %llu, owner %llu", static_cast<unsigned long long>(groupId),
             static_cast<unsigned long long>(owner));
        RefObj::Ptr<ContactInfo> contact(new ContactInfo);
        contact->load(it, true);
        contact->groupId = groupId;
        resolver->putActiveTask(new GroupInfoTask(groupId, owner, contact.get()));
        return true;
    }
    void uccOnContactInfo(uint32_t channel, UCP::PKT::KVPacket* packet) override {
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        LOGF(Log::EVT, "UCC::UI:: receive conact info packet");
        RefObj::Ptr<ContactInfoTask> task(new ContactInfoTask(false, 0, false));
        task->loadPacket(packet);
        resolver->putTask(task.detach());
    }
    void uccHistoryProgress(uint32_t channel, uint32_t cookie, uint32_t type, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccHistoryProgress(%u, %u)", cookie, type);
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        // The service's word on a drop completes the chat's removal; nothing tracks it.
        if (type == kHistoryDrop) {
            if (AChatInfo* info = resolver->findChat(status.object))
                info->onRemoveConfiremed(m_netClient.get());
            else
                AChatInfo::onRemoveConfirmed4ZeroChat(m_netClient.get(), status.object);
            return;
        }
        auto* task = new RequestTrackerTask(cookie, status);
        if (type == kHistorySync)
            resolver->putActiveTask(task);
        else
            resolver->putTask(task);
    }
    void uccRecentChatsProgress(uint32_t channel, uint32_t cookie, UCC::ProgressStatus& status,
                                uint32_t recentType) override {
        if (!alive()) return;
        LOGF(Log::EVT, "UCC::Listener::uccRecentChatsProgress %u", cookie);
        RecentChatsTask::onStatus(channel, cookie, status, recentType, m_netClient.get());
    }

private:
    bool alive() const { return m_netClient->hasUIClient(); }
    // Events of a history sync run at once, also while the persona's resolver holds back live ones.
    static void put(Resolver* resolver, ResolvTask* task, bool fromSync) {
        if (fromSync)
            resolver->putActiveTask(task);
        else
            resolver->putTask(task);
    }
    // The progress reaches the request's tracker in order with that persona's other events.
    // Answers one after another share a task.
    void track(uint32_t channel, uint32_t cookie, const UCC::ProgressStatus& status) {
        if (!alive()) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        if (auto* last = dynamic_cast<RequestTrackerTask*>(resolver->lastActiveTask(false)))
            if (last->takeNext(cookie, status)) return;
        resolver->putTask(new RequestTrackerTask(cookie, status));
    }

    // Released when the chat client lets go of its listener, after the network client has closed.
    RefObj::Ptr<NetClient> m_netClient;
};

}  // namespace

UCC::Client::Listener* createUccClientListener(NetClient* netClient) { return new UCCListener(netClient); }

}  // namespace UCC::UI
