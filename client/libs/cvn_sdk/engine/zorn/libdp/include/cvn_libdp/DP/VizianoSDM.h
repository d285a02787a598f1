#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"
#include "cvn_common/Utils/MMALVal.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DP {

// What a newcomer to a screen stream needs, in arrival order, with a read cursor for the application.
class VZDPList {
public:
    static constexpr size_t kCacheSize = 64;

    struct ScreenBlock {
        std::vector<uint8_t> bytes;
        uint16_t index = 0;
        uint32_t dpId = 0;
    };

    struct Entry {
        enum Kind { kPacket = 1, kBlock = 2 };
        explicit Entry(Kind k = kPacket) : kind(k) {}
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        // Drops the packet's reference.
        void setPacket(Packets::P2PStrmData* p);
        uint32_t id() const;

        Kind kind;
        Packets::P2PStrmData* packet = nullptr;  // kind 1, one reference
        ScreenBlock block;                       // kind 2
        Entry* prev = nullptr;
        Entry* next = nullptr;
        bool linked = false;
    };

    // Reusable entries for the BLOCKS packets of the current frame.
    class EntryPool {
    public:
        // Takes a reference of the packet.
        Entry* get(Packets::P2PStrmData* packet);
        // Unlinks the used entries from `list` and releases their packets.
        void clear(VZDPList& list);
        size_t used() const { return m_used; }

    private:
        std::vector<std::unique_ptr<Entry>> m_entries;
        size_t m_used = 0;
    };

    VZDPList() = default;
    VZDPList(const VZDPList&) = delete;
    VZDPList& operator=(const VZDPList&) = delete;

    void addEntry(Entry* entry);
    void delEntry(Entry* entry);
    // The RAW ring: the slot's old packet leaves the list, the new one is appended.
    void add2Cache(Packets::P2PStrmData* packet);
    void reset();

    Entry* head() const { return m_head; }
    Entry* tail() const { return m_tail; }
    Entry* cursor() const { return m_cursor; }
    void setCursor(Entry* entry) { m_cursor = entry; }
    void rewind() { m_cursor = m_head; }

private:
    Entry* m_head = nullptr;
    Entry* m_tail = nullptr;
    Entry* m_cursor = nullptr;  // null: ran off the end, the next entry appended becomes it
    std::array<Entry, kCacheSize> m_cache;
    size_t m_cachePos = 0;
};

// Process-wide counters of the screen data managers, shown by the console's "vzdm-stat". Approximate under
// contention; never reset.
struct VZDMCounters {
    std::atomic<uint64_t> rcvOldBlock{0}, rcvNewBlocks{0}, rcvBlocks{0}, rcvBlockBytes{0}, rcvEndOfFrame{0};
    std::atomic<uint64_t> sndSplit{0}, sndMerged{0}, sndOldBlock{0}, sndNewBlocks{0}, sndBlocks{0}, sndBlockBytes{0},
        sndEndOfFrame{0}, droppedFrames{0};
};

// The console plug-in of the counters, made by the static-object manager.
class VZDMStat : public Protocols::AppDebugPlugins::IPlugin {
public:
    VZDMStat();
    ~VZDMStat() override;
    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command,
                          const Protocols::AppDebugPlugins::Args& args) override;

    static VZDMCounters& counters();
    static std::string text();
    static VZDMStat* s_instance;
};

// A subscriber of a screen stream, with its frame bookkeeping.
class VZSubscriber : public StreamSubscriber {
public:
    using StreamSubscriber::StreamSubscriber;
    uint32_t lastFrame = 0;  // frames received when its last end of frame went out; 0 before the first
    uint32_t missed = 0;     // frames skipped since its last statistic
};

// The data manager of screen streams (type 2) at every node: keeps what a late viewer needs, forwards, merges
// kept blocks into BLOCKS packets, splits them for old peers and throttles each subscriber per frame. The receive
// path runs on the session's io thread; addData, nextDP and rewindData also on the application's threads.
class VizianoSDM : public AbstractSDM {
public:
    static constexpr uint32_t kOldPeerVersion = 0x00010001;

    explicit VizianoSDM(BaseStream* stream);
    ~VizianoSDM() override;

    StreamSubscriber* createSubscriber(ASIO::IOStream* connection, uint32_t peerVersion) override;
    bool sendBrodcastDataTo(StreamSubscriber* subscriber, Packets::P2PStrmData* packet) override;
    void onDataLost(uint32_t, uint32_t) override {}
    void onAllBuffersWriten(StreamSubscriber* subscriber) override;
    void fixUpSubscribedPacket(Packets::P2PStrmSubscribed& packet) override;
    void onNewSubscriber(StreamSubscriber* subscriber, uint32_t peerIndex) override;
    void onStrmZeroData(Packets::P2PStrmData* packet) override;
    void onStrmData(Packets::P2PStrmData* packet) override;
    void fixUpStatPacket(StreamSubscriber* subscriber, Packets::P2PStrmStat& stat) override;
    void onSeederStat(const Packets::P2PStrmStat& stat) override;
    void onDataAck(StreamSubscriber* subscriber, const Packets::P2PStrmDataAck& ack) override;
    void dbgInfo(std::string& text) override;

    // Any thread. Keeps what the packet means for a newcomer; the caller keeps its reference.
    void addData(Packets::P2PStrmData* packet);
    // Any thread. The next packet after the read cursor whose index is above `after`, with a reference for the
    // caller; false at the end.
    bool nextDP(Packets::P2PStrmData*& out, uint32_t after);
    void rewindData();

    // Any thread.
    bool hasMeta() const;
    int width() const;
    int height() const;
    uint32_t blockCount() const;
    uint32_t framesReceived() const { return m_framesReceived.load(); }
    // Ends of frame forwarded to subscribers.
    uint32_t framesSent() const { return m_framesSent.load(); }

private:
    void setMetaPacket(Packets::P2PStrmData* packet);
    void addBlock(Packets::P2PStrmData* packet);
    void addBlocks(Packets::P2PStrmData* packet);
    void addSingleRaw(Packets::P2PStrmData* packet);
    void startFrameIfComplete() REQUIRES(m_lock);
    void updateScreenBlock(uint32_t dpId, uint32_t index, uint32_t length, const uint8_t* data) REQUIRES(m_lock);
    void endOfFrame(uint32_t dpId) REQUIRES(m_lock);
    void endOfFrameSent(VZSubscriber* subscriber, const Packets::P2PStrmData& packet);
    void splitTo(VZSubscriber* subscriber, Packets::P2PStrmData* packet);
    // A BLOCKS packet of the kept blocks from `first`; `last` is the last entry joined. One reference for the
    // caller.
    Packets::P2PStrmData* buildBlocksPacket(VZDPList::Entry* first, VZDPList::Entry*& last) REQUIRES(m_lock);
    void syncSubscriber(VZSubscriber* subscriber, VZDPList::Entry* from) REQUIRES(m_lock);

    mutable Utils::Mutex m_lock;
    VZDPList::Entry m_meta GUARDED_BY(m_lock);
    int m_width GUARDED_BY(m_lock) = 0;
    int m_height GUARDED_BY(m_lock) = 0;
    int m_blockSize GUARDED_BY(m_lock) = 0;
    VZDPList m_list GUARDED_BY(m_lock);
    std::vector<std::unique_ptr<VZDPList::Entry>> m_blocks GUARDED_BY(m_lock);  // null until first content
    VZDPList::EntryPool m_pool GUARDED_BY(m_lock);
    bool m_frameComplete GUARDED_BY(m_lock) = false;
    uint32_t m_lastEofId GUARDED_BY(m_lock) = 0;
    std::atomic<uint32_t> m_framesReceived{0};
    const uint64_t m_created;
    uint32_t m_frameBytes GUARDED_BY(m_lock) = 0;
    uint32_t m_frameBlocks GUARDED_BY(m_lock) = 0;
    Utils::MMALVal<unsigned int> m_bytesStat GUARDED_BY(m_lock){25};
    Utils::MMALVal<unsigned int> m_blocksStat GUARDED_BY(m_lock){25};
    std::atomic<uint32_t> m_framesSent{0};
    VZDPList::Entry m_cursors GUARDED_BY(m_lock);
    std::map<uint32_t, std::unique_ptr<VZDPList::Entry>> m_singleRaw GUARDED_BY(m_lock);
    Packets::P2PStrmData* m_lastMerged GUARDED_BY(m_lock) = nullptr;
};

}  // namespace DP
