#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"
#include "cvn_libdp/DP/Packets.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace DP {

// The in-order check of one sender's reliable data.
class RDataIndex {
public:
    // True when the packet is the next one (or the first this side sees); the caller then calls advance.
    bool verifyNextPacket(const Packets::P2PStrmRData& packet);
    void advance() { ++m_expected; }
    uint32_t expected() const { return m_expected; }

private:
    uint32_t m_expected = 1;
};

// The sender's store of packets not yet acknowledged, oldest first.
class RDataBuffer {
public:
    RDataBuffer();
    ~RDataBuffer();
    RDataBuffer(const RDataBuffer&) = delete;
    RDataBuffer& operator=(const RDataBuffer&) = delete;

    // Takes a reference of its own and leaves the packet as it is.
    bool addPacket(Packets::P2PStrmRData* packet);
    // Resends every buffered packet; only the newest keeps its acknowledgement request.
    void sendAll(ASIO::IOStream* connection);
    void clearTo(uint32_t index);

    uint32_t count() const;
    uint32_t released() const { return m_released; }
    const RDataIndex& index() const { return m_index; }
    Packets::P2PStrmRData* oldest() const { return m_first; }

private:
    RDataIndex m_index;
    Packets::P2PStrmRData* m_first = nullptr;
    Packets::P2PStrmRData* m_last = nullptr;
    uint32_t m_released = 0;
};

// Shared helpers of both managers.
bool updateN0Connection(const char* name, const void* manager, boost::shared_ptr<ASIO::IOStream>& destination,
                        ASIO::IOStream* oldConnection, ASIO::IOStream* newConnection);
void doSendACK(const Packets::P2PStrmRData& packet, ASIO::IOStream* connection);

// What the sender needs of the client: the conference's system proxies and whether the stream has stopped.
class RDataPaths {
public:
    virtual ~RDataPaths() = default;
    virtual bool streamStopped() const = 0;
    // A system proxy of the stream's conference other than `exclude`; null when none. `conferenceFound` false
    // when the conference is gone.
    virtual BaseNode* findSystemProxy(uint32_t exclude, bool& conferenceFound) = 0;
};

// At every node but N0: numbers the messages, keeps them until acknowledged and sends them to N0 directly or
// through a system proxy, again whenever that path changes. Runs on the stream's io thread.
class RDataSender : public RDataManager {
public:
    RDataSender(BaseStream* stream, uint32_t myDid, RDataPaths* paths);

    void sendNewData(Packets::P2PStrmRData* packet, bool askAck) override;
    void onDataAckReceived(const Packets::P2PStrmRDataAck& ack) override;
    void onN0ConnectionChanged(ASIO::IOStream* oldConnection, ASIO::IOStream* newConnection) override;
    void onSystemProxyConnectionChanged(uint32_t proxyDid, ASIO::IOStream* oldConnection,
                                        ASIO::IOStream* newConnection);
    void setSystemProxyDst(uint32_t exclude);
    void dbgInfo(std::string& text) override;

    ASIO::IOStream* destination() const { return m_destination.get(); }
    const RDataBuffer& buffer() const { return m_buffer; }

private:
    BaseStream* m_stream;
    const uint32_t m_myDid;
    RDataPaths* m_paths;
    boost::shared_ptr<ASIO::IOStream> m_destination;
    RDataBuffer m_buffer;
    uint32_t m_nextIndex = 1;
};

// At N0: accepts, orders and queues every sender's messages and acknowledges them.
class RDataReceiver : public RDataManager {
public:
    // `onRData` raises the session's event (conference id, stream id).
    explicit RDataReceiver(std::function<void(uint32_t, uint32_t)> onRData);
    ~RDataReceiver() override;

    void onNewDataReceived(Packets::P2PStrmRData* packet, ASIO::IOStream* connection) override;
    // Any thread: the oldest queued packet with its reference, or null.
    Packets::P2PStrmRData* popPacket();

private:
    std::function<void(uint32_t, uint32_t)> m_onRData;
    std::map<uint32_t, RDataIndex> m_senders;
    Utils::Mutex m_lock;
    std::deque<Packets::P2PStrmRData*> m_queue GUARDED_BY(m_lock);
};

}  // namespace DP
