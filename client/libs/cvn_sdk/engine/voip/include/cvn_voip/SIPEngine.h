#pragma once

#include "cvn_voip/SIPNotice.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vz {

// The process-wide signalling engine. Until its thread and channels exist, notices are kept in order for a
// test-only reader.
class SIPEngine : public std::enable_shared_from_this<SIPEngine> {
public:
    static std::shared_ptr<SIPEngine> s_instance;
    // Creates the engine on first use.
    static std::shared_ptr<SIPEngine> instance();
    static void release();

    SIPEngine();
    SIPEngine(const SIPEngine&) = delete;
    SIPEngine& operator=(const SIPEngine&) = delete;
    virtual ~SIPEngine();

    // Any thread; queues a copy and returns at once. The engine must be held by a shared pointer.
    void notify(const SIPNotice& notice);

    std::vector<SIPNotice> takeNoticesForTesting();

private:
    std::mutex m_queueLock;
    std::deque<SIPNotice> m_queue;
};

}  // namespace vz
