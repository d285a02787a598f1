#include "cvn_common/ASIO/TimerQueue.h"

#include "TimerQueueService.h"

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>

namespace ASIO {
namespace {

// Keyed by the io context and destroyed with it.
class TimerQueueService : public boost::asio::execution_context::service {
public:
    using key_type = TimerQueueService;
    static inline boost::asio::execution_context::id id;

    explicit TimerQueueService(boost::asio::execution_context& context) : service(context) {}
    void shutdown() override {}

    std::atomic<ITimerQueue*> queue{nullptr};
};

}  // namespace

ITimerQueue::~ITimerQueue() = default;

void setTimerQueueForTesting(boost::asio::io_context& io, ITimerQueue* queue) {
    boost::asio::use_service<TimerQueueService>(static_cast<boost::asio::execution_context&>(io)).queue = queue;
}

ITimerQueue* installedTimerQueue(boost::asio::io_context& io) {
    auto& context = static_cast<boost::asio::execution_context&>(io);
    if (!boost::asio::has_service<TimerQueueService>(context)) return nullptr;
    return boost::asio::use_service<TimerQueueService>(context).queue.load();
}

}  // namespace ASIO
