#pragma once

namespace Meeting {

// The call statistics of the meeting; this build collects none. Main thread only.
class StatisticController {
public:
    void startup() { m_started = true; }
    void shutdown() { m_started = false; }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

}  // namespace Meeting
