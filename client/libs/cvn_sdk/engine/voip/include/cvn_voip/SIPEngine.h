#pragma once

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_voip/SIPNotice.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace vz {

class VoIPSession;
class WSChannel;

// The process-wide signalling engine: its thread "WSSIP" runs every call's signalling channel. Requests arrive as
// notices from any thread and are carried over to that thread; one channel per session. While any channel exists
// the process holds its background activity. Notices sent before the thread starts wait, in order, and are handed
// over when it starts (tests that never start it may take them instead).
class SIPEngine : public ASIO::Processor, public std::enable_shared_from_this<SIPEngine> {
public:
    static std::shared_ptr<SIPEngine> s_instance;
    // Creates the engine on first use.
    static std::shared_ptr<SIPEngine> instance();
    static void release();

    SIPEngine();
    SIPEngine(const SIPEngine&) = delete;
    SIPEngine& operator=(const SIPEngine&) = delete;
    ~SIPEngine() override;

    // Any thread; queues a copy and returns at once. The engine must be held by a shared pointer.
    void notify(const SIPNotice& notice);
    // On the engine's thread, from a channel that ends.
    void onWSChannelClosed(VoIPSession* session, WSChannel* channel);

    std::vector<SIPNotice> takeNoticesForTesting();
    // On the engine's thread.
    std::shared_ptr<WSChannel> channelForTesting(VoIPSession* session) const;
    size_t channelCountForTesting() const { return channels.size(); }

protected:
    void onStart() override;
    void onStop() override;

private:
    void doNotify(const SIPNotice& notice);
    void doStartCall(const SIPNotice& notice);
    void post(const SIPNotice& notice);

    std::map<VoIPSession*, std::shared_ptr<WSChannel>> channels;
    void* processActivity = nullptr;

    Utils::Mutex m_queueLock;
    bool m_threadStarted GUARDED_BY(m_queueLock) = false;
    std::deque<SIPNotice> m_beforeStart GUARDED_BY(m_queueLock);
};

}  // namespace vz
