#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include <cstddef>

namespace UCC::UI {

// A core request's progress, delivered to its tracker on the UI thread in order with the persona's other
// events.
class RequestTrackerTask final : public ResolvTask {
public:
    RequestTrackerTask(uint32_t cookie, const UCC::ProgressStatus& status);
    ~RequestTrackerTask() override;
    // Made on the network thread and freed on the UI thread, one per answered request: the blocks are kept.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    bool isReady(Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    std::string io_info() override;

private:
    const uint32_t m_cookie;
    const UCC::ProgressStatus m_status;
};

}  // namespace UCC::UI
