#include "cvn_libucc_ui/UCC/UI/UCCListener.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackerTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include <boost/bind/bind.hpp>

namespace UCC::UI {

namespace {

constexpr uint32_t kFavoritesUserData = 1;
constexpr uint32_t kHistorySync = 3;
constexpr uint32_t kHistoryDrop = 5;

// Every call comes on the io thread. Reports the UI model does not take yet are dropped here.
class UCCListener final : public UCC::Client::Listener {
public:
    explicit UCCListener(NetClient* netClient) : m_netClient(netClient, true) {}

    void destroyUCCListener() override { delete this; }
    void onServerTime(uint64_t timeStamp) override {
        if (alive()) m_netClient->io_onServerTime(timeStamp, static_cast<uint32_t>(Utils::HRClock::msec64()));
    }
    void uccStateChanged(UCC::ConnectionState state) override {
        if (alive()) m_netClient->io_connectionChanged(state);
    }
    void uccError(UCC::Error* error) override {
        if (alive()) m_netClient->io_onError(error);
    }
    void uccOnStorageInfo(const CVN4D::StorageInfo& info) override {
        if (!alive()) return;
        // Attachments are built with it on the UI thread; the token is never logged.
        m_netClient->io_post2ui(0, [net = m_netClient, info] {
            if (AClient* client = net->uiClient()) client->storageInfo() = info;
        });
    }
    void uccOnPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse& response) override {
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
    void uccOnPersonalInvite(const UCC::PersonalInviteInfo&) override {}
    void loadChatProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccStartRoomProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomJoinProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomKickProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomLeaveProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomSubjectProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomUpdated(uint32_t, const UCC::RoomUpdateInfo&) override {}
    void uccRoomJoined(uint32_t, const UCC::RoomJoinInfo&) override {}
    void uccRoomKick(uint32_t, const UCC::RoomKickInfo&) override {}
    void uccChatGuestJoined(uint32_t, const UCC::GuestJoinLeaveInfo&) override {}
    void uccChatGuestLeave(uint32_t, const UCC::GuestJoinLeaveInfo&) override {}
    void uccChatMessageProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccConfInviteProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccMessageUserDataProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccNotification(uint32_t, RefObj::Ptr<UCC::ChatNotification>) override {}
    void uccChatMessage(uint32_t, RefObj::Ptr<UCC::ChatMessage>) override {}
    void uccMessageUserData(uint32_t, RefObj::Ptr<UCC::MessageUserData>) override {}
    void uccMRS(uint32_t, UCC::MRSNotification&) override {}
    void uccMDS(uint32_t, UCC::MDSNotification&) override {}
    void uccChatConfig(uint32_t, const UCC::UserChatID&, uint32_t) override {}
    void uccChatInfo(uint32_t, const UCC::UserChatID&, uint32_t) override {}
    void uccConfInvite(uint32_t, RefObj::Ptr<UCC::ConfInvite>) override {}
    void uccHistoryProgress(uint32_t channel, uint32_t cookie, uint32_t type, UCC::ProgressStatus& status) override {
        LOGF(Log::EVT, "UCC::Listener::uccHistoryProgress(%u, %u)", cookie, type);
        if (!alive()) return;
        // Drops complete a chat's removal, which the chats lists do; nothing tracks them.
        if (type == kHistoryDrop) return;
        Resolver* resolver = m_netClient->io_resolver4chn(channel);
        if (!resolver) return;
        auto* task = new RequestTrackerTask(cookie, status);
        if (type == kHistorySync)
            resolver->putActiveTask(task);
        else
            resolver->putTask(task);
    }
    void uccRecentChatsProgress(uint32_t, uint32_t, UCC::ProgressStatus&, uint32_t) override {}

private:
    bool alive() const { return m_netClient->hasUIClient(); }

    // Released when the chat client lets go of its listener, after the network client has closed.
    RefObj::Ptr<NetClient> m_netClient;
};

}  // namespace

UCC::Client::Listener* createUccClientListener(NetClient* netClient) { return new UCCListener(netClient); }

}  // namespace UCC::UI
