/*
 * Collects video settings for one VoIP session and hands them to the media dispatcher in a single
 * step. The setters change a pending copy and mark it dirty; nothing reaches the dispatcher until
 * update() sends the whole copy. Calls about presenters and frames bypass that path and go
 * straight to the session's video channel, which is looked up on each call, while device queries
 * go to the shared video engine. Setters, update() and the agent link are bound to the service's
 * io thread, so the pending copy has no lock. Lists set for tests stand in for the engine or for
 * an absent channel.
 */
#include "cvn_voip/VideoEngine.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_vie/Channel.h"
#include "cvn_vie/Engine.h"
#include "cvn_vie/PresentersRelay.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <string>

namespace vz {

namespace {

// The setters, update() and the agent link run where the VoIP service's handlers run; null before it has any.
[[maybe_unused]] const boost::asio::io_context* serviceIo() {
    VoIPService* service = VoIPService::instance();
    return service->hasIOService() ? &service->ioService() : nullptr;
}

// The media dispatcher's engine type of a video channel.
constexpr int kVideoEngineType = 8;

// Prints the name alone, so two different devices with equal names look the same in the log.
std::string deviceText(const ViE::Device& device) { return device.name.empty() ? "NONE" : device.name; }

std::string hex(uint32_t value) {
    // A 32-bit value needs at most 8 hex digits and the terminator, so 16 characters are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string facadePointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

void logChange(const char* label, const std::string& from, const std::string& to) {
    LOGS(Log::EVT, std::string(" - ") + label + ": [" + from + "] => [" + to + "]");
}

template <class T>
void logIfChanged(const char* label, const T& from, const T& to) {
    if (from != to) logChange(label, std::to_string(from), std::to_string(to));
}

}  // namespace

// State behind the facade. The agent points back to this object and not to the VideoEngine, so the
// link holds as long as this object lives.
class VideoEngineImpl {
public:
    // The dispatcher is looked up once, here, and the member is const. A dispatcher created for
    // the session later is not picked up; without a session there is none.
    explicit VideoEngineImpl(const std::shared_ptr<VoIPSession>& s)
        : session(s), dispatcher(s ? OLCManager::instance()->mediaDispatcherBySession(s) : nullptr) {}

    std::shared_ptr<ViE::Channel> channel() const {
        if (!dispatcher) return nullptr;
        // The cast gives null when the dispatcher has no engine of this type or it is not a
        // ViE::Channel, so callers need a single null test. The returned pointer keeps the channel
        // alive during the call.
        return std::dynamic_pointer_cast<ViE::Channel>(dispatcher->engine(kVideoEngineType));
    }

    // Marks the facade changed when the stored value differs.
    template <class T>
    void store(T& field, const T& value) {
        // The comparison is with the pending value, not with what was last sent. Turning a flag on
        // and off again before update() leaves dirty set, and the unchanged settings are sent once
        // more.
        if (field == value) return;
        field = value;
        dirty = true;
    }

    void logDifferences(const ViE::VideoSettings& current) const;

    const std::shared_ptr<VoIPSession> session;
    const std::shared_ptr<MediaDispatcher> dispatcher;
    // Not owned. Each side clears the other's pointer in its destructor, so either may go first.
    VideoEngine::Agent* agent = nullptr;
    ViE::VideoSettings pending;
    bool dirty = false;

    // Stand-ins for tests of the callers.
    std::optional<std::vector<std::pair<ViE::Device, std::vector<ViE::DevCapability>>>> testDevices;
    ViE::ViewLayout testStackLayout = ViE::VL_Default;
    std::vector<uint32_t> testStack;
    // Rewinds and selections are recorded on every call, whether or not a channel takes them.
    std::vector<std::pair<ViE::RewindDirection, unsigned>> rewinds;
    std::map<unsigned, unsigned> selections;
    // Counts the updates handed to a dispatcher; an update() without one is not counted.
    unsigned updates = 0;
};

// Compares what the dispatcher holds now with what is about to be sent, so it has to run before
// setVideoSettings(). It changes nothing.
void VideoEngineImpl::logDifferences(const ViE::VideoSettings& current) const {
    const ViE::VideoSettings& p = pending;
    if (!(current.captureDevice == p.captureDevice))
        logChange("capture device", deviceText(current.captureDevice), deviceText(p.captureDevice));
    if (current.captureCapability != p.captureCapability)
        logChange("capture capability", current.captureCapability.toString(), p.captureCapability.toString());
    if (current.viewLayout != p.viewLayout)
        logChange("view layout", ViE::PresentersRelay::viewLayout2str(current.viewLayout),
                  ViE::PresentersRelay::viewLayout2str(p.viewLayout));
    if (current.viewLayoutFlags != p.viewLayoutFlags)
        logChange("view layout flags", "0x" + hex(current.viewLayoutFlags), "0x" + hex(p.viewLayoutFlags));
    if (current.renderFormat != p.renderFormat)
        logChange("render format", ViE::RawFormat::toString(current.renderFormat),
                  ViE::RawFormat::toString(p.renderFormat));
    logIfChanged("number of receive streams", current.receiveStreamsNumber, p.receiveStreamsNumber);
    logIfChanged("discard primary stream", int(current.discardPrimaryStream), int(p.discardPrimaryStream));
    // A request for one update rather than a lasting setting, so it is logged when set instead of
    // being compared.
    if (p.forceRefresh) LOGS(Log::EVT, " - force refresh: 1");
    if (current.minTileSize != p.minTileSize)
        logChange("min tile size", current.minTileSize.toString(), p.minTileSize.toString());
    if (current.maxTileSize != p.maxTileSize)
        logChange("max tile size", current.maxTileSize.toString(), p.maxTileSize.toString());
    if (current.externalCapability != p.externalCapability)
        logChange("external capability", current.externalCapability.toString(), p.externalCapability.toString());
    logIfChanged("external capture", int(current.externalCapture), int(p.externalCapture));
    logIfChanged("spectator mode", int(current.spectatorMode), int(p.spectatorMode));
    logIfChanged("self view stream", int(current.selfViewStream), int(p.selfViewStream));
    logIfChanged("self mirroring", int(current.selfMirroring), int(p.selfMirroring));
    if (current.captureCallback != p.captureCallback)
        logChange("capture callback", facadePointerText(current.captureCallback), facadePointerText(p.captureCallback));
    logIfChanged("capture overuse", int(current.captureOveruse), int(p.captureOveruse));
    logIfChanged("render overuse", int(current.renderOveruse), int(p.renderOveruse));
    logIfChanged("capture overuse handling", int(current.captureOveruseHandling), int(p.captureOveruseHandling));
    logIfChanged("render overuse handling", int(current.renderOveruseHandling), int(p.renderOveruseHandling));
    logIfChanged("conference mode changed", int(current.conferenceModeChanged), int(p.conferenceModeChanged));
    if (current.sourcesQuality != p.sourcesQuality) LOGS(Log::EVT, " - sources quality changed");
    if (current.feedSuspended != p.feedSuspended)
        LOGS(Log::EVT, std::string(" - feed is ") + (p.feedSuspended ? "suspened" : "allowed"));
}

// --- agent ----------------------------------------------------------------------------------------------------------

VideoEngine::Agent::~Agent() {
    // The engine may already point to another agent; its link is cleared only if it still names
    // this one.
    if (m_engine && m_engine->agent == this) m_engine->agent = nullptr;
    m_engine = nullptr;
}

bool VideoEngine::Agent::isAttendeeAllowed(uint32_t) { return true; }

VideoEngine::VideoEngine(const std::shared_ptr<VoIPSession>& session)
    : m_impl(std::make_unique<VideoEngineImpl>(session)) {
    // Only a warning: the object stays usable, its settings are kept in the pending copy and
    // channel calls return empty results.
    if (session && !m_impl->dispatcher) LOGS(Log::WRN, "VideoEngine: the session has no media dispatcher");
}

VideoEngine::~VideoEngine() {
    if (m_impl->agent) m_impl->agent->m_engine = nullptr;
}

VideoEngine::Agent* VideoEngine::agent() const { return m_impl->agent; }

void VideoEngine::setAgent(Agent* agent) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    // The old agent is unlinked before the new one is linked. In the reverse order, setting the
    // same agent twice would leave it without its engine pointer.
    if (m_impl->agent) m_impl->agent->m_engine = nullptr;
    m_impl->agent = agent;
    if (agent) agent->m_engine = m_impl.get();
}

// --- pending settings -----------------------------------------------------------------------------------------------

void VideoEngine::setCaptureDevice(const ViE::Device& device, const ViE::DevCapability& capability) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->pending.captureDevice = device;
    m_impl->pending.captureCapability = capability;
    // Set without a comparison, unlike in store(): choosing the same device again makes the next
    // update() send the settings once more.
    m_impl->dirty = true;
}

void VideoEngine::setRenderFormat(ViE::RawFormat::Type format) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->store(m_impl->pending.renderFormat, format);
}

void VideoEngine::setConferenceMode(ViE::ViewLayout layout, unsigned receiveStreams, bool discardPrimaryStream,
                                    bool forceRefresh) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    // Accepts 1 to 25 streams. The check comes before the first write, so a refused call leaves
    // the pending settings as they were.
    if (receiveStreams < 1 || receiveStreams > 25) throw VoIPException("Number of video streams is out of borders");
    ViE::VideoSettings& p = m_impl->pending;
    // A repeated call with equal values and no forceRefresh skips this block, so a refresh asked
    // for earlier and not yet sent is kept.
    if (layout != p.viewLayout || int(receiveStreams) != p.receiveStreamsNumber ||
        discardPrimaryStream != p.discardPrimaryStream || forceRefresh) {
        p.viewLayout = layout;
        p.receiveStreamsNumber = int(receiveStreams);
        p.discardPrimaryStream = discardPrimaryStream;
        p.forceRefresh = forceRefresh;
    }
    // Set even when the values are equal, so every accepted call leads to a send at the next
    // update().
    p.conferenceModeChanged = true;
    m_impl->dirty = true;
}

void VideoEngine::setViewLayoutFormat(const ViE::Size& minTile, const ViE::Size& maxTile) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    // Heights alone decide the order, and equal heights are accepted. Throwing here leaves both
    // stored sizes untouched.
    if (maxTile.height < minTile.height) throw VoIPException("Wrong tile sizes order");
    ViE::VideoSettings& p = m_impl->pending;
    if (p.minTileSize == minTile && p.maxTileSize == maxTile) return;
    p.minTileSize = minTile;
    p.maxTileSize = maxTile;
    m_impl->dirty = true;
}

void VideoEngine::setViewLayoutFlags(int flags) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    // The flags are kept unsigned, so an argument of -1 is stored as 0xffffffff, which is also how
    // the log prints it.
    m_impl->store(m_impl->pending.viewLayoutFlags, uint32_t(flags));
}

void VideoEngine::enableSelfView(bool enable) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->store(m_impl->pending.selfViewStream, enable);
}

void VideoEngine::enableSelfMirroring(bool enable) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->store(m_impl->pending.selfMirroring, enable);
}

void VideoEngine::enableExternalCapture(bool enable, const ViE::FrameBuffer& frame) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    ViE::VideoSettings& p = m_impl->pending;
    // Nothing to do only if both the switch and the frame are the same; a new frame while capture
    // is already enabled still counts as a change.
    if (enable == p.externalCapture && !(frame != p.externalFrame)) return;
    p.externalCapture = enable;
    p.externalFrame = frame;
    m_impl->dirty = true;
}

void VideoEngine::setExternalDevCapability(const ViE::DevCapability& capability) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->store(m_impl->pending.externalCapability, capability);
}

void VideoEngine::setCaptureCallback(ViE::CaptureCallback* callback) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    // Compared by address and kept as a bare pointer. Nothing here deletes the callback, so its
    // owner must keep it valid while it is set.
    m_impl->store(m_impl->pending.captureCallback, callback);
}

void VideoEngine::forceCaptureOveruse(bool force) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->store(m_impl->pending.captureOveruse, force);
}

void VideoEngine::enableRenderOveruseHandling(bool enable) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->store(m_impl->pending.renderOveruseHandling, enable);
}

void VideoEngine::suspendFeed(bool suspend) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->store(m_impl->pending.feedSuspended, suspend);
}

void VideoEngine::selectSourceQuality(unsigned sourceId, SourceQuality quality) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    // Both tables are indexed by the quality value, so their order has to follow the enum. Value
    // 2, for instance, stores Q360p and logs "360p".
    static const char* const names[] = {"default", "180p", "360p", "720p"};
    static const ViE::FlowQuality::Type layers[] = {ViE::FlowQuality::Q720p, ViE::FlowQuality::Q180p,
                                                    ViE::FlowQuality::Q360p, ViE::FlowQuality::Q720p};
    // The unsigned cast turns a negative value into a very large one, so this one test guards both
    // ends of the tables.
    if (uint32_t(quality) > 3) Exception::raise("Unknown source quality [" + std::to_string(int(quality)) + "]");
    auto& qualities = m_impl->pending.sourcesQuality;
    const auto it = qualities.find(sourceId);
    if (it == qualities.end()) {
        // A default is expressed by having no entry. Asking for it on a source without one changes
        // nothing and returns before the log line and the dirty mark.
        if (quality == SQ_Default) return;
        qualities.emplace(sourceId, layers[quality]);
    } else if (quality == SQ_Default) {
        // Erased rather than stored as a layer, so the map holds explicit choices only.
        qualities.erase(it);
    } else if (it->second == layers[quality]) {
        return;
    } else {
        it->second = layers[quality];
    }
    LOGS(Log::EVT,
         std::string("Selecting ") + names[quality] + " quality for source(" + std::to_string(sourceId) + ")");
    m_impl->dirty = true;
}

void VideoEngine::resetSourcesQuality() {
    CVN_DCHECK_IO_THREAD(serviceIo());
    LOGS(Log::EVT, "Discarding all sources quality presets");
    m_impl->pending.sourcesQuality.clear();
    // Marked even if the map was already empty, so the next update() sends the settings again.
    m_impl->dirty = true;
}

void VideoEngine::update() {
    CVN_DCHECK_IO_THREAD(serviceIo());
    VideoEngineImpl& d = *m_impl;
    if (!d.dirty) return;
    LOGS(Log::EVT, "Updating video settings:");
    // Log::enabled() is asked first to avoid formatting every difference when the text would be
    // dropped.
    if (d.dispatcher && Log::enabled(Log::EVT)) d.logDifferences(d.dispatcher->videoSettings());
    // Cleared before the settings are handed over, so a setter called from within
    // setVideoSettings() marks the object dirty again and its change is not lost. Without a
    // dispatcher the mark is cleared too, and the values just stay in pending.
    d.dirty = false;
    if (d.dispatcher) {
        d.dispatcher->setVideoSettings(d.pending);
        ++d.updates;
    }
    // A refresh is good for one update. Left set, it would go out again with the next unrelated
    // change.
    d.pending.forceRefresh = false;
}

// The getters read the pending copy, so they show a value as soon as it is set, before update()
// has sent it. The references point into this object and follow later setter calls.
const ViE::Device& VideoEngine::captureDevice() const { return m_impl->pending.captureDevice; }

const ViE::DevCapability& VideoEngine::captureCapability() const { return m_impl->pending.captureCapability; }

ViE::DevCapability VideoEngine::externalDevCapability() const { return m_impl->pending.externalCapability; }

const ViE::VideoSettings& VideoEngine::pendingSettings() const { return m_impl->pending; }

bool VideoEngine::isChanged() const { return m_impl->dirty; }

// --- the video engine -----------------------------------------------------------------------------------------------

std::vector<ViE::Device> VideoEngine::captureDevices() const {
    // A test list hides the real engine even when it is empty, because the optional is tested and
    // not its size.
    if (m_impl->testDevices) {
        std::vector<ViE::Device> devices;
        for (const auto& entry : *m_impl->testDevices) devices.push_back(entry.first);
        return devices;
    }
    const std::shared_ptr<ViE::Engine> engine = ViE::Engine::instance();
    return engine ? engine->devices() : std::vector<ViE::Device>();
}

std::vector<ViE::DevCapability> VideoEngine::captureCapabilities(const ViE::Device& device) const {
    if (m_impl->testDevices) {
        for (const auto& [known, capabilities] : *m_impl->testDevices)
            if (known == device) return capabilities;
        // A device missing from the test list has no capabilities; the real engine is not asked
        // about it.
        return {};
    }
    const std::shared_ptr<ViE::Engine> engine = ViE::Engine::instance();
    return engine ? engine->devCapabilities(device) : std::vector<ViE::DevCapability>();
}

bool VideoEngine::isStarted() const {
    const std::shared_ptr<ViE::Engine> engine = ViE::Engine::instance();
    // Tells about the shared engine, not about this session's channel.
    return engine && engine->isStarted();
}

// --- the video channel ----------------------------------------------------------------------------------------------

VideoEngine::Statistics VideoEngine::statistics() const {
    if (const auto channel = m_impl->channel()) return channel->statistics();
    return {};
}

std::vector<uint32_t> VideoEngine::presentersStack(int first, unsigned count) const {
    if (const auto channel = m_impl->channel()) return channel->stackSnapshot(first, count);
    // Without a channel the test stack is cut to the requested range. With 5 entries, first 3 and
    // count 10, end is min(5, 13) = 5 and entries 3 and 4 are returned.
    const std::vector<uint32_t>& stack = m_impl->testStack;
    // The sign is tested before the cast to size_t; a start at or past the end gives an empty
    // result.
    if (first < 0 || size_t(first) >= stack.size()) return {};
    const size_t end = std::min(stack.size(), size_t(first) + count);
    return std::vector<uint32_t>(stack.begin() + first, stack.begin() + long(end));
}

// Returns the size and writes the layout on both paths, so the caller's variable is set with or
// without a channel.
unsigned VideoEngine::presentersStackSize(ViE::ViewLayout& layout) const {
    if (const auto channel = m_impl->channel()) {
        layout = channel->getViewLayout();
        return unsigned(channel->getStackSize());
    }
    layout = m_impl->testStackLayout;
    return unsigned(m_impl->testStack.size());
}

void VideoEngine::rewind(ViE::RewindDirection direction, unsigned count) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    m_impl->rewinds.emplace_back(direction, count);
    if (const auto channel = m_impl->channel()) channel->rewindPresentersChain(direction, count);
}

// Session 0 clears the position: its recorded entry is erased, and the channel still receives the
// call with 0.
void VideoEngine::selectPresenter(unsigned position, unsigned sessionId) {
    CVN_DCHECK_IO_THREAD(serviceIo());
    if (sessionId == 0)
        m_impl->selections.erase(position);
    else
        m_impl->selections[position] = sessionId;
    if (const auto channel = m_impl->channel()) channel->selectPresenter(position, sessionId);
}

// Returns false when there is no channel or the channel refuses the frame. Unlike the setters, the
// frame calls do not check the thread.
bool VideoEngine::onExternalCaptureFrame(unsigned char* data, unsigned size, ViE::RawFormat::Type format,
                                         unsigned width, unsigned height) {
    const auto channel = m_impl->channel();
    return channel && channel->onExternalCaptureFrame(data, size, format, width, height);
}

std::shared_ptr<ViE::Frame> VideoEngine::lockRenderFrame(unsigned id) {
    const auto channel = m_impl->channel();
    return channel ? channel->lockRenderFrame(id) : nullptr;
}

// The channel is looked up again rather than remembered from the lock; if it has gone by then, the
// call does nothing.
void VideoEngine::unlockRenderFrame(const std::shared_ptr<ViE::Frame>& frame) {
    if (const auto channel = m_impl->channel()) channel->unlockRenderFrame(frame);
}

// --- tests ----------------------------------------------------------------------------------------------------------

void VideoEngine::setCaptureDevicesForTesting(
    std::vector<std::pair<ViE::Device, std::vector<ViE::DevCapability>>> devices) {
    // From here on the optional holds a value, and no method empties it: this object answers
    // device queries from the list for the rest of its life.
    m_impl->testDevices = std::move(devices);
}

void VideoEngine::setPresentersStackForTesting(ViE::ViewLayout layout, std::vector<uint32_t> stack) {
    m_impl->testStackLayout = layout;
    m_impl->testStack = std::move(stack);
}

const std::vector<std::pair<ViE::RewindDirection, unsigned>>& VideoEngine::rewindsForTesting() const {
    return m_impl->rewinds;
}

const std::map<unsigned, unsigned>& VideoEngine::selectedPresentersForTesting() const { return m_impl->selections; }

// Without a dispatcher there is no applied copy, so the pending one is returned, including changes
// for which update() has not run yet.
const ViE::VideoSettings& VideoEngine::appliedForTesting() const {
    return m_impl->dispatcher ? m_impl->dispatcher->videoSettings() : m_impl->pending;
}

unsigned VideoEngine::updatesForTesting() const { return m_impl->updates; }

}  // namespace vz
