#pragma once

#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace async {
class cancellablePeriodicTask;
}

namespace Meeting {

// The call statistics window's figures ("meeting-statistic-change"): while the window is open, the session's video
// and screen-sharing statistics are read once a second and written as display text. Always held by a shared
// pointer (the refresh task holds it while the window is open). Main thread only.
class StatisticController final : public Controllers::WithStateChangedSignal,
                                  public std::enable_shared_from_this<StatisticController> {
public:
    // Every text is empty when its figure is 0.
    struct State {
        struct VideoStreamStats {
            std::string bitrate;
            std::string txBytes;
            std::string txPackets;
            std::string rtxBytes;
            std::string rtxPackets;
            std::string resolution;
            std::string framesDecoded;
            std::string fps;
            std::string keyFrames;
            std::string deltaFrames;
            std::string fractionLost;
            std::string cumulativeLost;
            std::string jitter;
            std::string nackPackets;
            std::string nackRequests;
            bool blackStream = false;
        };
        struct ScreenSharingStats {
            std::string inBytes;
            std::string outBytes;
            std::string inBitrate;
            std::string outBitrate;
        };

        bool shown = false;
        VideoStreamStats statsOut720;
        VideoStreamStats statsOut360;
        VideoStreamStats statsOut180;
        // One entry per incoming stream slot once the session has started.
        std::vector<VideoStreamStats> statsIn;
        ScreenSharingStats statsSS;
        std::string totalInBitrate;
        std::string totalOutBitrate;
        std::string totalInBytes;
        std::string totalOutBytes;
        std::string sourceFrame;
        std::string scaledFrame;
        std::string sourceRate;
        std::string preEncodedRate;
        std::string postEncodedRate;
        bool overuseEnabled = false;
        bool simulateOveruse = false;
        bool p2pEnabled = false;
    };

    static constexpr size_t kIncomingStreams = 25;
    static constexpr uint32_t kRefreshPeriodMs = 1000;

    StatisticController();
    ~StatisticController();
    StatisticController(const StatisticController&) = delete;
    StatisticController& operator=(const StatisticController&) = delete;

    void startup();
    // Opens the window's feed: the first refresh comes one period later. Nothing when it is open already.
    void show();
    // Nothing (and no event) when it is closed.
    void close();
    void shutdown();
    // Nothing without an active session, or when the value is the current one.
    void setSimulateOveruse(bool on);
    // One refresh; nothing without an active session.
    void onUpdateTaskProc();

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // Between startup and shutdown.
    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }
    // The running refresh, empty while the window is closed.
    const std::shared_ptr<async::cancellablePeriodicTask>& refreshTask() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_refresh;
    }

private:
    State m_state;
    std::shared_ptr<async::cancellablePeriodicTask> m_refresh;
    bool m_started = false;
};

// The display texts of the statistics; 0 gives the empty text. Sizes step by 1024 ("B" to "TB"), rates by 1000
// ("b/s" to "Tb/s"), counts by 1000 (no unit to "T"); beyond the largest unit the number grows in that unit.
std::string sizeToHRString(uint64_t value);
std::string rateToHRString(uint64_t value);
std::string numberToHRString(uint64_t value);

// The current conference's controller; empty outside a conference.
std::shared_ptr<StatisticController> getStatisticController();

}  // namespace Meeting
