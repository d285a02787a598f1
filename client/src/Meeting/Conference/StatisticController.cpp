/*
 * Turns the video engine's counters into the texts of the call statistics window. While the window
 * is open, a periodic task takes a snapshot from the active session, rewrites the shared state and
 * signals the change; the page reads that state and does no arithmetic of its own. Startup sizes
 * the incoming slots, show and close start and end the task, and shutdown has to run while the
 * session is still active if simulated overuse is to be switched off in the engine.
 */
#include "Meeting/Conference/StatisticController.h"

#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"

#include <cmath>
#include <cstdio>

namespace Meeting {

namespace {

// Null covers both no session and an inactive one. Callers hold the result in a local, which keeps
// the session alive while they use the raw pointer from video().
boost::shared_ptr<rz::meeting::MeetingSession> activeStatisticSession() {
    auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return nullptr;
    return session;
}

// Divides while above the step and a larger unit remains, then writes the number cut to two decimals.
template <size_t N>
std::string humanReadable(uint64_t value, double step, const char* const (&units)[N]) {
    // Zero gives an empty text, as the state promises for every figure.
    if (value == 0) return {};
    double scaled = static_cast<double>(value);
    size_t unit = 0;
    // The comparison is strict, so 1024 bytes stay "1024B" while 1536 become "1.5KB". At the last
    // unit the number simply grows, as in "5000TB".
    while (scaled > step && unit + 1 < N) {
        scaled /= step;
        ++unit;
    }
    const double rounded = std::trunc(scaled * 100 + 0.5) / 100;
    char text[255];
    // Whole numbers lose the decimal part: 2048 bytes read "2KB". Others show one digit: 1234567
    // with step 1000 scales to 1.234567, rounds to 1.23 and reads "1.2M".
    std::snprintf(text, sizeof text, std::ceil(rounded) == rounded ? "%.0f%s" : "%.1f%s", rounded, units[unit]);
    return text;
}

std::string frameText(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return {};
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string positiveText(int32_t value) { return value > 0 ? std::to_string(value) : std::string(); }

void writeStream(const vz::ViE::StreamStats& in, StatisticController::State::VideoStreamStats& out) {
    // The shift divides by 1024 and drops the rest, always in Kb/s: 512000 reads "500Kb/s", and a
    // nonzero rate under 1024 reads "0Kb/s". The totals use steps of 1000 instead, where 512000
    // reads "512Kb/s".
    out.bitrate = in.bitrate == 0 ? std::string() : std::to_string(in.bitrate >> 10) + "Kb/s";
    out.txBytes = sizeToHRString(in.txBytes);
    out.txPackets = numberToHRString(in.txPackets);
    out.rtxBytes = sizeToHRString(in.rtxBytes);
    out.rtxPackets = numberToHRString(in.rtxPackets);
    // Negative sizes become 0 before the unsigned conversion; otherwise they would turn into huge
    // numbers and pass the zero test in frameText.
    out.resolution = frameText(in.width > 0 ? uint64_t(in.width) : 0, in.height > 0 ? uint64_t(in.height) : 0);
    out.framesDecoded = numberToHRString(in.codecRate);
    out.fps = numberToHRString(in.frameRate);
    out.keyFrames = numberToHRString(in.keyFrames);
    out.deltaFrames = numberToHRString(in.deltaFrames);
    out.fractionLost = numberToHRString(in.fractionLost);
    out.cumulativeLost = numberToHRString(in.cumulativeLost);
    // Written without a unit prefix, so 1500 stays "1500" and does not become "1.5K".
    out.jitter = in.jitter == 0 ? std::string() : std::to_string(in.jitter);
    out.nackPackets = numberToHRString(in.nackPackets);
    out.nackRequests = numberToHRString(in.nackRequests);
    out.blackStream = in.blackStream;
}

}  // namespace

std::string sizeToHRString(uint64_t value) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    return humanReadable(value, 1024, units);
}

std::string rateToHRString(uint64_t value) {
    static const char* const units[] = {"b/s", "Kb/s", "Mb/s", "Gb/s", "Tb/s"};
    return humanReadable(value, 1000, units);
}

// The first unit is empty, so small counts print bare: 950 reads "950" and 12500 reads "12.5K".
std::string numberToHRString(uint64_t value) {
    static const char* const units[] = {"", "K", "M", "G", "T"};
    return humanReadable(value, 1000, units);
}

std::shared_ptr<IStatisticController> getStatisticController() {
    const auto controller = getMeetingController();
    IConference* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getStatisticController() : nullptr;
}

StatisticController::StatisticController() : WithStateChangedSignal("meeting-statistic-change") {}

StatisticController::~StatisticController() = default;

void StatisticController::startup() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.statsIn.resize(kIncomingStreams);
    m_started = true;
}

void StatisticController::show() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.shown) return;
    m_state.shown = true;
    // The task's strong reference keeps the controller alive, and the controller holds the task;
    // close() breaks this cycle, so an opened window must be closed before the controller can be
    // destroyed.
    m_refresh = std::make_shared<async::cancellablePeriodicTask>(
        kRefreshPeriodMs, [self = shared_from_this()] { self->onUpdateTaskProc(); });
    async::add_task(m_refresh);
    notifyStateChanged(true);
}

void StatisticController::close() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.shown) return;
    // Cleared before the signal so that listeners already see the closed state. The figures stay,
    // and a reopened window shows them until its first refresh.
    m_state.shown = false;
    if (m_refresh) m_refresh->cancel();
    m_refresh.reset();
    notifyStateChanged(true);
}

void StatisticController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    close();
    // Comes after close(), and needs the active session to reach the engine.
    setSimulateOveruse(false);
    m_started = false;
}

void StatisticController::setSimulateOveruse(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (on == m_state.simulateOveruse) return;
    const auto session = activeStatisticSession();
    auto* video = session ? session->video() : nullptr;
    // Leaves before the flag changes, so the state never claims a setting that was not passed to
    // the engine.
    if (!video) return;
    m_state.simulateOveruse = on;
    video->forceCaptureOveruse(on);
    notifyStateChanged(true);
}

void StatisticController::onUpdateTaskProc() {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeStatisticSession();
    auto* video = session ? session->video() : nullptr;
    // Without video the previous figures stay and no change is signalled; the task keeps running
    // and tries again next period.
    if (!video) return;
    const vz::VideoEngine::Statistics stats = video->getVideoStatistics();
    const ScreenSharingStats screen = video->getScreenSharingStatistics();

    // The engine's outgoing streams are matched by position: index 0 fills the 720 entry, 1 the
    // 360 and 2 the 180.
    StatisticController::State::VideoStreamStats* const out[] = {&m_state.statsOut720, &m_state.statsOut360,
                                                                 &m_state.statsOut180};
    // Totals start from screen sharing and add each stream: 1000 shared bytes plus streams of 500
    // and 300 make 1800, shown as "1.8KB".
    uint64_t outBytes = screen.sentBytes;
    uint64_t outBitrate = screen.sendBitrate;
    for (size_t i = 0; i < stats.outStreams.size(); ++i) {
        writeStream(stats.outStreams[i], *out[i]);
        outBytes += stats.outStreams[i].txBytes;
        outBitrate += stats.outStreams[i].bitrate;
    }
    m_state.statsIn.resize(kIncomingStreams);
    uint64_t inBytes = screen.receivedBytes;
    uint64_t inBitrate = screen.receiveBitrate;
    // Streams beyond the slot count are neither shown nor added to the totals.
    for (size_t i = 0; i < stats.inStreams.size() && i < kIncomingStreams; ++i) {
        writeStream(stats.inStreams[i], m_state.statsIn[i]);
        inBytes += stats.inStreams[i].txBytes;
        inBitrate += stats.inStreams[i].bitrate;
    }

    m_state.statsSS.inBytes = sizeToHRString(screen.receivedBytes);
    m_state.statsSS.outBytes = sizeToHRString(screen.sentBytes);
    m_state.statsSS.inBitrate = rateToHRString(screen.receiveBitrate);
    m_state.statsSS.outBitrate = rateToHRString(screen.sendBitrate);
    m_state.totalInBitrate = rateToHRString(inBitrate);
    m_state.totalOutBitrate = rateToHRString(outBitrate);
    m_state.totalInBytes = sizeToHRString(inBytes);
    m_state.totalOutBytes = sizeToHRString(outBytes);

    const vz::ViE::Size& source = stats.capture.srcFrame;
    const vz::ViE::Size& scaled = stats.capture.scaledFrame;
    m_state.sourceFrame = frameText(source.width, source.height);
    m_state.scaledFrame = frameText(scaled.width, scaled.height);
    m_state.sourceRate = positiveText(stats.capture.srcRate);
    m_state.preEncodedRate = positiveText(stats.capture.preRate);
    m_state.postEncodedRate = positiveText(stats.capture.postRate);
    // Both sides must differ from the source: 1280x720 scaled to 640x360 sets the flag, 960x720
    // does not, and neither does a scaled frame with a zero side.
    m_state.overuseEnabled =
        scaled.width != 0 && scaled.height != 0 && scaled.width != source.width && scaled.height != source.height;
    m_state.p2pEnabled = stats.p2pConnected;
    notifyStateChanged(true);
}

}  // namespace Meeting
