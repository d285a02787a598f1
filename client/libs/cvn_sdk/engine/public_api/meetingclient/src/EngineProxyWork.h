#pragma once

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/call/sync.h"

#include <boost/chrono/duration.hpp>
#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace rz::detail {

// What the two engine proxies share: work against the meeting client on its io thread.

// Runs at once on the io thread, is queued elsewhere and is dropped without a client or an io context; `keep` holds
// the proxy until the work has run.
inline void queueEngineWork(const boost::shared_ptr<MeetingClient>& client, boost::shared_ptr<const void> keep,
                            std::function<void(MeetingClient&)> work) {
    if (!client) return;
    boost::asio::io_context* const io = client->ioService();
    if (io == nullptr) return;
    auto unit = [client, keep = std::move(keep), work = std::move(work)] { work(*client); };
    if (call::detail::runsInThisThread(*io)) {
        unit();
        return;
    }
    call::detail::post(*io, std::move(unit));
}

// Waits at most `limit` for the work's value; the fallback without a client, after the limit or without an io
// context. The work holds the client, not the caller: a value that arrives after the limit is dropped with it.
template <class T>
T waitEngineWork(const boost::shared_ptr<MeetingClient>& client, std::function<T(MeetingClient&)> work,
                 boost::chrono::seconds limit, T fallback) {
    if (!client) return fallback;
    call::sync<T> call(
        client->ioService(), [client, work = std::move(work)] { return work(*client); }, limit);
    return call.done ? std::move(call.result) : fallback;
}

}  // namespace rz::detail
