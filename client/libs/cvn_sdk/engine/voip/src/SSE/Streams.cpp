/*
 * Connects the screen-host, whiteboard-host and viewer streams to the application's agent. Calls
 * from the io thread either write straight to the stream's data stream or post a task to its
 * application thread, where the app_ methods run and the agent pointer is used. Events from the
 * base classes come back through the app_ overrides, which pass them to the agent or drop them
 * when there is none. The helpers in streams_detail hold the behaviour the three classes share.
 * Whiteboard-host and viewer streams use one codec thread, which must exist before they are
 * constructed because their constructors read its slot.
 */
#include "SSE/Streams.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/VZStream.h"

#include <ctime>
#include <string>

namespace vz::SSE {

namespace streams_detail {

std::string sessionName(unsigned session) { return std::to_string(session); }

// The result can be called without a check, whereas calling an empty std::function would throw.
std::function<uint64_t()> orProcessClock(std::function<uint64_t()> clock) {
    if (clock) return clock;
    return [] { return Utils::HRClock::msec64(); };
}

// The painter id of a new board: the current time in seconds.
unsigned wallSeconds(const std::function<uint64_t()>& clock) {
    // The clock counts milliseconds, so 12500 gives 12. Without one this takes calendar time, not
    // the process clock that orProcessClock falls back to.
    return unsigned(clock ? clock() / 1000 : uint64_t(::time(nullptr)));
}

// What every stream does when it is handed an agent on its application thread.
template <class Stream>
void setAgentOn(Stream& stream, ScreenSharingEngine::Agent*& stored, ScreenSharingEngine::Agent* agent,
                const char* kind, DP::VZStream* attached, bool tellStop) {
    LOGF(Log::DBG, "SSE::%s[%p] change agent from %p to %p", kind, static_cast<void*>(&stream),
         static_cast<void*>(stored), static_cast<void*>(agent));
    if (agent) {
        // The agent is stored before it is called, so a callback that reaches back into the stream
        // already finds it in place.
        stored = agent;
        // An agent that arrives after the data stream hears of the start here; one that arrives
        // earlier hears of it from app_attachVZStream. Between them the two paths cover either
        // order.
        if (attached) agent->onVZStreamStarted(stream.ownSessionId());
        // The painter can still be null at this point, for instance on a screen host that has had
        // no image yet. The agent then gets the real one through painterReady.
        RefObj::Ptr<WhiteBoard::Painter> painter = stream.painter();
        agent->onPainterReady(painter);
    } else if (stored) {
        ScreenSharingEngine::Agent* old = stored;
        // The slot is cleared before the old agent is told, so nothing that runs during the
        // callback can reach that agent through the stream. Taking away an agent when none is
        // stored does nothing.
        stored = nullptr;
        if (tellStop) old->onVZStreamStopped(stream.ownSessionId());
    }
}

// Called after the base class has created a painter, so painter() returns the new one. The local
// reference keeps it alive for the length of the call.
void painterReady(const Viziano::ADPStream& stream, ScreenSharingEngine::Agent* agent) {
    if (!agent) return;
    RefObj::Ptr<WhiteBoard::Painter> painter = stream.painter();
    agent->onPainterReady(painter);
}

void dataFrom(const void* stream, ScreenSharingEngine::Agent* agent, const char* kind, unsigned sender,
              const char* data, unsigned length) {
    // Data that comes without an agent is dropped with a warning, not queued, so an agent attached
    // later won't see it.
    if (!agent) {
        LOGF(Log::WRN, "SSE::%s[%p] ignore %u bytes from %u, agent is NULL", kind, stream, length, sender);
        return;
    }
    agent->onVZDataAvailable(data, int(length), sender);
}

bool putProperty(const void* stream, DP::VZStream* data, const char* kind, unsigned propertyId, const char* bytes,
                 int length) {
    // False means there was no data stream to write to. True means only that the bytes were handed
    // to it, not that they reached anyone.
    if (!data) {
        LOGF(Log::WRN, "SSE::%s[%p] ignore stream property %u, VZ stream is NULL", kind, stream, propertyId);
        return false;
    }
    data->putSingleRaw(bytes, unsigned(length), propertyId);
    return true;
}

bool putRaw(const void* stream, DP::VZStream* data, const char* kind, const char* bytes, int length) {
    if (!data) {
        LOGF(Log::WRN, "SSE::%s[%p] ignore application raw data %i bytes, VZ stream is NULL", kind, stream, length);
        return false;
    }
    data->putRaw(bytes, unsigned(length));
    return true;
}

}  // namespace streams_detail

using namespace streams_detail;

// The codec thread.

namespace streams_detail {

// The static objects' release stops and joins the thread and drops the slot's reference; a stream that still holds
// one keeps the object, never a running thread, until it lets go. Deleting it outright would leave those streams a
// dangling thread, and stopping in the destructor would take a reference on an object already at zero.
VZCodecThread* registerCodecThread() {
    // Registration only stores the two handlers' work with the static object manager. The first
    // handler creates the thread and fills the slot, the second empties it again.
    Utils::SOM::instance().addInitHandler(
        new Utils::FunctionSOMHandler([] { VZCodecThread::s_instance = new VZCodecThread; },
                                      [] {
                                          VZCodecThread* thread = VZCodecThread::s_instance;
                                          // The slot is emptied before the wait in stop(true), so
                                          // code that reads it during the shutdown finds null and
                                          // not a thread that is ending.
                                          VZCodecThread::s_instance = nullptr;
                                          if (!thread) return;
                                          thread->stop(true);
                                          thread->releaseRef();
                                      },
                                      75, 75));
    // This null becomes the slot's initial value; the init handler is what puts the thread there.
    // Returning a value lets the registration run as the initialiser of s_instance.
    return nullptr;
}

}  // namespace streams_detail

VZCodecThread* VZCodecThread::s_instance = registerCodecThread();

// The thread starts in its constructor, so whoever finds the slot filled can post to it without
// starting it.
VZCodecThread::VZCodecThread() : StdTaskThread("VZC") { start(); }

VZCodecThread::~VZCodecThread() = default;

// The screen host stream.

VZCStream::VZCStream(Viziano::AClient* client, unsigned broadcaster, std::function<uint64_t()> clock)
    : DesktopCaptureStream(client, "", std::move(clock)) {
    // The capture gives the painter its size with the first image.
    setPainter(nullptr);
    // The stream is named after the presenting session's id in decimal, so session 42 gives "42".
    // WBHostStream uses the same form.
    setName(sessionName(broadcaster));
}

VZCStream::~VZCStream() = default;

void VZCStream::postAgent(ScreenSharingEngine::Agent* agent, bool tellStop) {
    // The switch happens later, on the application thread. When postAgent returns, the stream may
    // still be calling the previous agent.
    post([this, agent, tellStop] { app_setAgent(agent, tellStop); });
}

bool VZCStream::setStreamProperty(unsigned propertyId, const char* data, int length) {
    // Io-thread methods take the data stream from ioStream(), while the app_ methods take it from
    // appStream(). Keep to the accessor of the thread the code runs on.
    return putProperty(this, ioStream(), "VZCStream", propertyId, data, length);
}

bool VZCStream::sendApplicationRawData(const char* data, int length) {
    return putRaw(this, ioStream(), "VZCStream", data, length);
}

void VZCStream::setCursorPos(const std::vector<std::pair<int, int>>& positions) {
    DP::VZStream* stream = ioStream();
    if (!stream) {
        LOGF(Log::WRN, "SSE::VZCStream[%p] ignore cursors, VZ stream is NULL", static_cast<void*>(this));
        return;
    }
    // Two little-endian 32-bit integers a position, x first.
    std::vector<unsigned char> flat;
    // Each position takes 8 bytes, so three cursors need 24. An empty list is still sent, with
    // size 0.
    flat.reserve(positions.size() * 8);
    for (const auto& [x, y] : positions) {
        for (const int32_t v : {int32_t(x), int32_t(y)}) {
            // The lowest byte goes first whatever the machine's own byte order: 258 becomes 02 01
            // 00 00. The unsigned cast gives negative coordinates their two's complement bytes, so
            // -1 becomes FF FF FF FF. ParticipantStream::app_onCursorPos reads the same layout
            // back.
            for (int shift = 0; shift < 32; shift += 8) flat.push_back(uint8_t(uint32_t(v) >> shift));
        }
    }
    stream->setCursors(flat.data(), unsigned(flat.size()));
}

void VZCStream::writeStatsInLog() {
    const Viziano::Encoder::Stats stats = encoder().stats();
    DP::VZStream* stream = ioStream();
    // The mask keeps the count from turning negative as an int, so -1 in the log can only mean
    // that there is no data stream.
    const int toNet = stream ? int(stream->flushedImageCount() & 0x7FFFFFFFu) : -1;
    LOGF(Log::EVT, "SSE::VZCStream[%p] encoded %u images, sent to DP %u, sent to NET %i, stats: %u/%u/%u, %u",
         static_cast<void*>(this), stats.imagesEncoded, stats.imagesSent, toNet, stats.minMs, stats.averageMs,
         stats.maxMs, stats.lastMs);
}

void VZCStream::app_setAgent(ScreenSharingEngine::Agent* agent, bool tellStop) {
    setAgentOn(*this, m_agent, agent, "VZCStream", appStream(), tellStop);
}

void VZCStream::app_attachVZStream(DP::VZStream* stream) {
    // The base class attaches first, so the stream is already set up when the agent hears of the
    // start. A null stream is passed on to the base but not reported to the agent as a start.
    DesktopCaptureStream::app_attachVZStream(stream);
    if (m_agent && stream) m_agent->onVZStreamStarted(ownSessionId());
}

void VZCStream::app_createPainter(unsigned painterId, int width, int height, unsigned background) {
    // The base call has to come first, since painterReady asks the stream for its current painter
    // and would otherwise hand over the previous one.
    DesktopCaptureStream::app_createPainter(painterId, width, height, background);
    painterReady(*this, m_agent);
}

void VZCStream::app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& info) {
    if (m_agent) m_agent->onDrawInfoReceived(info);
}

void VZCStream::app_onDataFrom(unsigned sender, const char* data, unsigned length) {
    dataFrom(this, m_agent, "VZCStream", sender, data, length);
}

void VZCStream::app_onWhiteBoardImageChanged() {
    if (m_agent) m_agent->onWhiteBoardImageChanged();
}

// The whiteboard host stream.

WBHostStream::WBHostStream(Viziano::AClient* client, unsigned broadcaster, int width, int height,
                           std::function<uint64_t()> clock)
    : AWBHostStream(client, "", wallSeconds(clock), width, height, clock) {
    // The clock is used twice in the base initialiser, once for the painter id and once as the
    // stream's own clock. It is therefore passed on as a copy; moving it could leave wallSeconds
    // with an empty function.
    setName(sessionName(broadcaster));
    setAppThread(VZCodecThread::s_instance);
}

WBHostStream::~WBHostStream() = default;

void WBHostStream::postAgent(ScreenSharingEngine::Agent* agent, bool tellStop) {
    post([this, agent, tellStop] { app_setAgent(agent, tellStop); });
}

bool WBHostStream::setStreamProperty(unsigned propertyId, const char* data, int length) {
    return putProperty(this, ioStream(), "WBHostStream", propertyId, data, length);
}

bool WBHostStream::sendApplicationRawData(const char* data, int length) {
    return putRaw(this, ioStream(), "WBHostStream", data, length);
}

void WBHostStream::syncWBSize(unsigned width, unsigned height) {
    // The comparison and the resize run on the codec thread, where the board is also painted, so
    // the io thread doesn't read the board's size itself.
    post([this, width, height] { app_syncWBSize(width, height); });
}

void WBHostStream::app_setAgent(ScreenSharingEngine::Agent* agent, bool tellStop) {
    setAgentOn(*this, m_agent, agent, "WBHostStream", appStream(), tellStop);
}

void WBHostStream::app_syncWBSize(unsigned width, unsigned height) {
    // An unchanged size ends here, so repeated calls with the same numbers leave the current
    // painter and its drawing alone.
    if (int32_t(width) == boardWidth() && int32_t(height) == boardHeight()) return;
    LOGF(Log::DBG, "SSE::WBHostStream[%p] change image size from %ux%u to %ux%u", static_cast<void*>(this),
         unsigned(boardWidth()), unsigned(boardHeight()), width, height);
    // The new size must be in place before app_fixUpPainter runs, as that step brings the painter
    // into line with the board.
    setBoardSize(int32_t(width), int32_t(height));
    app_fixUpPainter();
}

void WBHostStream::app_attachVZStream(DP::VZStream* stream) {
    AWBHostStream::app_attachVZStream(stream);
    if (m_agent && stream) m_agent->onVZStreamStarted(ownSessionId());
}

void WBHostStream::app_createPainter(unsigned painterId, int width, int height, unsigned background) {
    AWBHostStream::app_createPainter(painterId, width, height, background);
    painterReady(*this, m_agent);
}

void WBHostStream::app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& info) {
    if (m_agent) m_agent->onDrawInfoReceived(info);
}

void WBHostStream::app_onDataFrom(unsigned sender, const char* data, unsigned length) {
    dataFrom(this, m_agent, "WBHostStream", sender, data, length);
}

void WBHostStream::app_onWhiteBoardImageChanged() {
    if (m_agent) m_agent->onWhiteBoardImageChanged();
}

// The viewer stream.

ParticipantStream::ParticipantStream(Viziano::AClient* client, const char* name, unsigned broadcaster,
                                     std::function<uint64_t()> clock)
    : AParticipantStream(client),
      m_clock(orProcessClock(std::move(clock))),
      m_lastImageMs(uint32_t(m_clock())),
      m_broadcaster(broadcaster) {
    // A null name is accepted and becomes an empty one. The member initialisers above depend on
    // declaration order: m_clock comes before m_lastImageMs, which is read from it.
    setName(name ? name : "");
    setAppThread(VZCodecThread::s_instance);
}

ParticipantStream::~ParticipantStream() = default;

void ParticipantStream::postAgent(ScreenSharingEngine::Agent* agent, bool tellStop) {
    post([this, agent, tellStop] { app_setAgent(agent, tellStop); });
}

void ParticipantStream::postImageRefresh() {
    // Posted because the decoder's image, the agent and the time of the last image belong to the
    // codec thread.
    post([this] { app_imageRefresh(); });
}

void ParticipantStream::app_setAgent(ScreenSharingEngine::Agent* agent, bool tellStop) {
    setAgentOn(*this, m_agent, agent, "ParticipantStream", appStream(), tellStop);
}

// The caller must have checked m_agent, which is used here without a test; app_imageRefresh and
// app_onNewImageReceived both do so.
void ParticipantStream::handImage() {
    // The agent may not keep the decoder's own record.
    Viziano::Decoder::Image image = decoder().image();
    m_agent->onNewScreenDecoded(image);
    ++m_imagesToAgent;
    // A repeated image resets the time as a new one does, so the next refresh has to wait for
    // another full quiet period.
    m_lastImageMs = uint32_t(m_clock());
}

void ParticipantStream::app_imageRefresh() {
    // Only a complete image is repeated, and exactly 1000 ms is not yet enough. The 32-bit
    // subtraction survives the counter's wrap: from 0xFFFFFF00 to 0x00000400 it gives 0x500, or
    // 1280 ms, and the image is sent.
    if (m_agent && decoder().image().complete && uint32_t(uint32_t(m_clock()) - m_lastImageMs) > kRefreshAfterMs) {
        LOGF(Log::DBG, "SSE::ParticipantStream[%p] refresh deceded image for agent %p", static_cast<void*>(this),
             static_cast<void*>(m_agent));
        handImage();
    }
    // Logged on every refresh, even when no image was due. The count includes repeated images as
    // well as new ones.
    LOGF(Log::EVT, "SSE::ParticipantStream[%p] sent %u images to agent", static_cast<void*>(this), m_imagesToAgent);
}

void ParticipantStream::app_attachVZStream(DP::VZStream* stream) {
    AParticipantStream::app_attachVZStream(stream);
    if (m_agent && stream) m_agent->onVZStreamStarted(ownSessionId());
}

void ParticipantStream::app_createPainter(unsigned painterId, int width, int height, unsigned background) {
    // The viewer's drawing colour outlives its painters.
    uint32_t colour = kDefaultColour;
    // The colour is read from the old painter before the base class replaces it; the first painter
    // gets the default. The lock ends with this block, so it isn't held while the base class
    // creates the new painter.
    if (RefObj::Ptr<WhiteBoard::Painter> before = painter()) {
        Utils::LockGuard lock(before->image.lock);
        colour = before->penColour;
    }
    AParticipantStream::app_createPainter(painterId, width, height, background);
    // The colour is restored under the new painter's own lock and before painterReady, so the
    // agent doesn't see the painter with another colour first. If no painter came of it, there is
    // nothing to restore.
    if (RefObj::Ptr<WhiteBoard::Painter> after = painter()) {
        Utils::LockGuard lock(after->image.lock);
        after->penColour = colour;
    }
    painterReady(*this, m_agent);
}

void ParticipantStream::app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& info) {
    if (m_agent) m_agent->onDrawInfoReceived(info);
}

void ParticipantStream::app_onDataFrom(unsigned sender, const char* data, unsigned length) {
    dataFrom(this, m_agent, "ParticipantStream", sender, data, length);
}

void ParticipantStream::app_onRemotePainterID(unsigned painterId) {
    // The base class handles the id first, so the agent is called once the stream has dealt with
    // the change.
    AParticipantStream::app_onRemotePainterID(painterId);
    if (m_agent) m_agent->onRemotePainterID(painterId);
}

void ParticipantStream::app_onNewImageReceived() {
    // The image isn't handed over, and neither the count nor the time changes. A later
    // app_imageRefresh can still deliver it from the decoder once an agent is set.
    if (!m_agent) {
        LOGF(Log::WRN, "SSE::ParticipantStream[%p] screen decoded, but agent is NULL", static_cast<void*>(this));
        return;
    }
    handImage();
}

void ParticipantStream::app_onCursorPos(const void* data, unsigned size) {
    if (!m_agent) {
        LOGF(Log::WRN, "SSE::ParticipantStream[%p] drop new cursror position, agent is NULL", static_cast<void*>(this));
        return;
    }
    // Whole 8-byte positions only: 20 bytes give two, and the last four are ignored. This also
    // keeps the reads below within size.
    std::vector<std::pair<int, int>> positions(size / 8);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto le32 = [](const unsigned char* p) {
        // The bytes are joined as unsigned values, because shifting a set top bit into a signed
        // int is not portable. The final cast restores the sign, so FF FF FF FF gives -1.
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    };
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = {le32(bytes + i * 8), le32(bytes + i * 8 + 4)};
    m_agent->onCursor(positions);
}

void ParticipantStream::app_onStreamAppData(const char* data, unsigned size) {
    if (!m_agent) {
        LOGF(Log::WRN, "SSE::ParticipantStream[%p] ignore stream app data %u bytes, agent is NULL",
             static_cast<void*>(this), size);
        return;
    }
    // This callback brings no sender with it, so the agent gets 0 in that place, unlike data that
    // arrives through app_onDataFrom.
    m_agent->onVZDataAvailable(data, int(size), 0);
}

void ParticipantStream::app_onStreamProperty(unsigned key, const void* data, unsigned size) {
    if (!m_agent) {
        LOGF(Log::WRN, "SSE::ParticipantStream[%p] ignore stream property %u, agent is NULL", static_cast<void*>(this),
             key);
        return;
    }
    // The agent gets the stream's own buffer, not a copy made here, along with the key and the
    // size in bytes.
    m_agent->onVZPropertyChanged(key, static_cast<const char*>(data), int(size));
}

void ParticipantStream::app_onWhiteBoardImageChanged() {
    if (m_agent) m_agent->onWhiteBoardImageChanged();
}

}  // namespace vz::SSE
