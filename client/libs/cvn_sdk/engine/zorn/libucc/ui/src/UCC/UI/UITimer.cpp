/*
 * Runs a timer whose waits live on the io thread and whose ticks are delivered on the main thread.
 * start and stop set m_active and post to io_start; io_tick posts ui_tick and arms the next wait,
 * and ui_tick calls onTick. m_active belongs to the main thread, m_armed and m_timeout to the io
 * thread, so neither needs a lock.
 */
#include "cvn_libucc_ui/UCC/UI/UITimer.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace UCC::UI {

UITimer::UITimer(NetClient* netClient, uint32_t clientId)
    : m_netClient(netClient, true), m_timer(new ASIO::Timer(netClient->io())), m_clientId(clientId) {}

UITimer::~UITimer() = default;

void UITimer::start(uint32_t ms) {
    CVN_DCHECK_MAIN_THREAD();
    m_active = true;
    // The captured Ptr keeps the timer alive until the posted call has run.
    boost::asio::post(m_netClient->io(), [self = RefObj::Ptr<UITimer>(this, true), ms] { self->io_start(ms); });
}

void UITimer::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // Cleared at once, so a ui_tick already queued on the main thread does nothing.
    m_active = false;
    // A closed client's stopped io thread never runs what is posted: disarm here, or the wait keeps us alive.
    if (!m_netClient->hasUIClient() && ASIO::Processor::callerMayUse(m_netClient->io())) {
        m_timer->stop();
        return;
    }
    boost::asio::post(m_netClient->io(), [self = RefObj::Ptr<UITimer>(this, true)] { self->io_start(0); });
}

// Leaves the running wait alone: changing 1000 ms to 300 ms halfway still ticks at 1000 ms, then
// every 300 ms. Zero ends the ticking at the next io_tick.
void UITimer::setNewTimeout(uint32_t ms) {
    CVN_DCHECK_MAIN_THREAD();
    boost::asio::post(m_netClient->io(), [self = RefObj::Ptr<UITimer>(this, true), ms] { self->io_setNewTimeout(ms); });
}

void UITimer::io_start(uint32_t ms) {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    if (m_armed) {
        // The cancelled wait ends here, as an aborted wait would.
        m_armed = false;
        m_timer->stop();
        LOGF(Log::WRN, "UCC::UI timer error: %s", "Operation canceled");
    }
    if (!m_netClient->hasUIClient()) return;
    // Stored even when zero, which is how stop() makes a late io_tick return early.
    m_timeout = ms;
    if (ms == 0) return;
    m_armed = true;
    m_timer->oneShot(ms, [self = RefObj::Ptr<UITimer>(this, true)] { self->io_tick(); });
}

void UITimer::io_setNewTimeout(uint32_t ms) {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    m_timeout = ms;
}

void UITimer::io_tick() {
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    m_armed = false;
    if (!m_netClient->hasUIClient() || m_timeout == 0) return;
    if (!clientAlive()) return;
    m_netClient->io_post2ui(m_clientId, [self = RefObj::Ptr<UITimer>(this, true)] { self->ui_tick(); });
    if (m_oneShot) return;
    // Measured from this tick, so a slow UI thread delays ticks instead of piling them up.
    m_armed = true;
    m_timer->oneShot(m_timeout, [self = RefObj::Ptr<UITimer>(this, true)] { self->io_tick(); });
}

void UITimer::ui_tick() {
    CVN_DCHECK_MAIN_THREAD();
    // A tick posted before stop() or before the client closed can still arrive here.
    if (!m_active || !clientAlive()) return;
    if (onTick()) return;
    // A one-shot timer has no further wait pending, so the flag is enough; a repeating one was
    // already re-armed by io_tick and needs stop().
    if (m_oneShot)
        m_active = false;
    else
        stop();
}

bool UITimer::clientAlive() const { return m_netClient->isClientAlive(m_clientId); }

}  // namespace UCC::UI
