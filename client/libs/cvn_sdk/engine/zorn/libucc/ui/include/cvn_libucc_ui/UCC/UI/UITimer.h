#pragma once

#include "cvn_common/RefObj.h"

#include <atomic>
#include <cstdint>

namespace ASIO {
class Timer;
}

namespace UCC::UI {

class NetClient;

// A timer whose clock runs on the chat io thread and whose ticks are delivered on the UI thread. Every posted
// call and the pending wait hold a reference, so the timer outlives what is in flight. A subclass sets m_oneShot
// in its constructor for a timer that fires once per start.
class UITimer : public RefObj {
public:
    // clientId 0 names the network client's own UI client.
    UITimer(NetClient* netClient, uint32_t clientId);
    ~UITimer() override;

    // UI thread; true keeps the timer going.
    virtual bool onTick() = 0;

    // UI thread: each posts to the io thread, in order.
    void start(uint32_t ms);
    void stop();
    // The running wait keeps its expiry; the period applies from the next re-arm.
    void setNewTimeout(uint32_t ms);
    bool isActive() const { return m_active; }

    // Io thread.
    void io_start(uint32_t ms);
    void io_setNewTimeout(uint32_t ms);
    void io_tick();

    // UI thread.
    void ui_tick();

protected:
    // The current period; 0 when stopped. Written on the io thread.
    uint32_t timeout() const { return m_timeout.load(); }

    RefObj::Ptr<NetClient> m_netClient;
    bool m_oneShot = false;

private:
    bool clientAlive() const;

    RefObj::Ptr<ASIO::Timer> m_timer;
    const uint32_t m_clientId;
    std::atomic<uint32_t> m_timeout{0};
    // Io thread only.
    bool m_armed = false;
    // UI thread only.
    bool m_active = false;
};

}  // namespace UCC::UI
