#include "cvn_meetingclient/rz/call/sync.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace rz::call::detail {

bool runsInThisThread(boost::asio::io_context& io) { return io.get_executor().running_in_this_thread(); }

void post(boost::asio::io_context& io, std::function<void()> handler) { boost::asio::post(io, std::move(handler)); }

}  // namespace rz::call::detail
