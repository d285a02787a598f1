#pragma once

#include "Meeting/Conference/IStatisticController.h"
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
class StatisticController final : public IStatisticController,
                                  public Controllers::WithStateChangedSignal,
                                  public std::enable_shared_from_this<StatisticController> {
public:
    static constexpr size_t kIncomingStreams = 25;
    static constexpr uint32_t kRefreshPeriodMs = 1000;

    StatisticController();
    ~StatisticController();
    StatisticController(const StatisticController&) = delete;
    StatisticController& operator=(const StatisticController&) = delete;

    void startup();
    void show() override;
    void close() override;
    void shutdown();
    void setSimulateOveruse(bool on) override;
    // One refresh; nothing without an active session.
    void onUpdateTaskProc();

    const State& getState() const override {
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

}  // namespace Meeting
