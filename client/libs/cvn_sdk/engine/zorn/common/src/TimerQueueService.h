#pragma once

#include <boost/asio/ts/netfwd.hpp>

namespace ASIO {

class ITimerQueue;

// The queue installed on io for its timers, or null for the steady clock.
ITimerQueue* installedTimerQueue(boost::asio::io_context& io);

}  // namespace ASIO
