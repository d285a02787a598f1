#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/QueuedWork.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/Transport.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace UCP::PKT {
class BasePacket;
class KVPacket;
}  // namespace UCP::PKT

namespace UCC {

class ChatManagerImpl;
class QueueHandlerState;

// The chat client's work. Io thread unless marked; the mutex guards myInfo, serverTime and channelUids.
class ClientImpl : public RefObj {
public:
    ClientImpl(boost::asio::io_context& io, Client::Listener* listener, std::string clientText);
    ~ClientImpl() override;

    void connect(const ConnectionInfo& info);
    // Any thread; takes over the packet's reference.
    void postPacket(UCP::PKT::BasePacket* packet, uint64_t uid);
    void sendPacket(UCP::PKT::BasePacket* packet, uint64_t uid);
    void setState(ConnectionState state);
    void onTransportDisconnected() { setState(Disconnected); }
    void setServerTime(uint64_t time);
    void setMyInfo(RosterContactInfo* info);
    void setOnlineStatusI(int code, const std::string& text);
    void sendStatus();
    void requestUserData(uint32_t kind);
    void addUserDataRequest(UCP::PKT::KVPacket* packet);
    void storeUserData(uint32_t kind, uint64_t value);
    void onSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token);
    void onSubChannelClosed(uint32_t channel, uint64_t uid);
    // The facade is gone: drop the connection and the chats, whose references would keep us alive.
    void shutdown();
    // Any thread; runs fn on the io thread with the client alive, in the order of what was handed in.
    void post(std::function<void()> fn);
    // Any thread; takes over the work and runs it on the io thread in that order. A burst of it costs one handler
    // on the io context.
    void postExec(QueuedWork* work);
    // Any thread but the io thread, one at a time: until endHold, the work this thread hands in waits, in order, and
    // goes over to the io thread kWorkPerHandOver at a time or at endHold, so a burst wakes the io thread once, not
    // for each piece. Other threads' work goes over as ever.
    void beginHold();
    void endHold();
    static constexpr size_t kWorkPerHandOver = 64;

    // Any thread.
    uint32_t uid2ChannelId(uint64_t uid) const;
    uint64_t channel2uid(uint32_t channel) const;
    RefObj::Ptr<RosterContactInfo> myInfo() const;
    uint64_t myUID() const;
    uint64_t serverTime() const;
    uint32_t nextCookie() { return m_transport.nextCookie(); }
    // The own user id without the lock: io thread only.
    uint64_t ioMyUID() const;

    ConnectionState state() const { return m_state; }
    boost::asio::io_context& io() const { return m_io; }
    Client::Listener* listener() const { return m_listener; }
    Transport& transport() { return m_transport; }
    ChatManagerImpl& chatManager() { return *m_chatManager; }
    const std::string& clientText() const { return m_clientText; }
    uint32_t rosterType = 1;
    const uint32_t instanceNumber;

private:
    friend class QueueHandlerState;
    void runQueue();
    // Drops the work queued without running it.
    void dropQueue();
    // Appends a chain of work to the queue, posting the handler when it was empty.
    void handOver(QueuedWork* head, QueuedWork* tail);
    // Takes the whole queue, oldest first.
    QueuedWork* takeQueue();
    void handOverHeld();
    static void dropChain(QueuedWork* work);

    boost::asio::io_context& m_io;
    // The queue of work for the io thread, newest first, linked through the work: a hand-over is one locked step,
    // not a mutex taken and let go per piece. A handler to empty it is posted while it is not empty.
    std::atomic<QueuedWork*> m_queueTop{nullptr};
    // The holding thread's work not handed over yet; that thread only.
    std::atomic<std::thread::id> m_holder{};
    QueuedWork* m_heldHead = nullptr;
    QueuedWork* m_heldTail = nullptr;
    size_t m_heldCount = 0;
    Client::Listener* m_listener;  // Handed back through destroyUCCListener at our end.
    Transport m_transport;
    std::unique_ptr<ChatManagerImpl> m_chatManager;
    std::atomic<ConnectionState> m_state{Disconnected};
    RefObj::Ptr<RosterContactInfo> m_myInfo GUARDED_BY(m_mutex);
    ContactStatus m_myStatus{Available, std::string()};
    uint64_t m_serverTime GUARDED_BY(m_mutex) = 0;
    std::map<uint32_t, uint64_t> m_userDataRequests;
    std::vector<uint64_t> m_channelUids GUARDED_BY(m_mutex);
    mutable Utils::Mutex m_mutex;
    std::string m_clientText;
};

}  // namespace UCC
