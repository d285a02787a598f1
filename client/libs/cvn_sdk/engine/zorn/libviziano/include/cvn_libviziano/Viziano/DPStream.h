#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace ASIO {
class Timer;
}
namespace DP {
class VZStream;
}

namespace Viziano {

class AClient;
class ATaskThread;

// The base of every application stream (screen host, whiteboard host, viewer): binds it to at most one data
// stream at a time, moves the io thread's notifications onto its task thread and drives the painter flush. The
// last release does not delete: the stream goes back to its client, which decides on the io thread. Operations
// named app_ run on the task thread (inline without one); the others on the client's io thread.
class ADPStream : public CustomRefObj {
public:
    static constexpr uint32_t kScreenStreamType = 2;
    static constexpr uint32_t kFlushPeriodMs = 40;

    explicit ADPStream(AClient* client);
    void onLastRefReleased() override;
    ~ADPStream() override;

    virtual void app_processData();
    virtual void app_processRData();
    virtual void app_fixUpPainter() {}
    virtual void app_requestPainter(unsigned /*painterId*/) {}
    virtual void app_attachVZStream(DP::VZStream* stream);
    virtual void app_createPainter(unsigned painterId, int width, int height, unsigned background);
    virtual void app_flushPaint();
    virtual void app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& /*info*/) {}
    virtual void app_onDataFrom(unsigned sender, const char* data, unsigned length);
    // Null detaches.
    virtual void attachVZStream(DP::VZStream* stream);
    virtual void onData();
    virtual void onRData();

    // Takes a reference to the thread; null runs the app_ operations inline.
    void setAppThread(ATaskThread* thread);
    void post_onDataFrom(unsigned sender, const char* data, unsigned length);
    void post_requestPainter(unsigned painterId);
    // The flush timer's tick.
    void flushPaint();

    AClient* client() const { return m_client; }
    bool isHost() const { return m_host; }
    const std::string& name() const { return m_name; }
    uint32_t streamType() const { return m_streamType; }
    uint32_t dataStreamId() const { return m_dataStreamId; }
    uint32_t ownSessionId() const { return m_ownSessionId; }
    RefObj::Ptr<WhiteBoard::Painter> painter() const EXCLUDES(m_painterLock);
    // Whether the flush timer is running (io thread).
    bool isFlushing() const { return m_flushing; }

    // The client's list links and its start request mark; io thread.
    ADPStream* prev = nullptr;
    ADPStream* next = nullptr;
    bool startRequested = false;

protected:
    // The client decides after the last release and lists, attaches and deletes streams.
    friend class AClient;

    void setHost(bool host) { m_host = host; }
    void setName(std::string name) { m_name = std::move(name); }
    void setPainter(RefObj::Ptr<WhiteBoard::Painter> painter) EXCLUDES(m_painterLock);
    // The application side's data stream; task thread.
    DP::VZStream* appStream() const { return m_appStream; }
    // The data stream as the io thread knows it; io thread.
    DP::VZStream* ioStream() const { return m_ioStream; }
    // Runs f on the task thread with a stream reference held, or at once without a thread.
    void post(std::function<void()> f);

    uint32_t requestedPainterId = 0;
    // The painter's change count at the last flush; the host streams keep it.
    std::atomic<int32_t> painterFlushMark{0};
    std::atomic<bool> flushPosted{false};

private:
    // Io thread.
    void startFlushTimer();
    void stopFlushTimer();
    void handBackIfUnused();

    AClient* const m_client;  // one reference held for the stream's whole life
    bool m_holdsClient = true;
    bool m_host = false;
    std::string m_name;
    const uint32_t m_streamType = kScreenStreamType;
    uint32_t m_dataStreamId = 0;
    RefObj::Ptr<ATaskThread> m_appThread;
    DP::VZStream* m_appStream = nullptr;  // owned; task thread
    DP::VZStream* m_ioStream = nullptr;   // the same object as the io thread knows it; not owned
    std::atomic<bool> m_dataPending{false};
    std::atomic<bool> m_rdataPending{false};
    const uint32_t m_ownSessionId;
    // Set on the task thread, read by the io thread's flush.
    mutable Utils::Mutex m_painterLock;
    RefObj::Ptr<WhiteBoard::Painter> m_painter GUARDED_BY(m_painterLock);
    RefObj::Ptr<ASIO::Timer> m_flushTimer;
    bool m_flushing = false;  // io thread
};

}  // namespace Viziano
