#pragma once

#include <cstdint>
#include <string>

namespace rz {

// What a bridge timer does when it runs; to_string gives the words that follow the command id in "SET-TIMER".
class TimerAction {
public:
    explicit TimerAction(uint32_t delay) : m_delay(delay) {}
    virtual ~TimerAction() = default;
    virtual std::string to_string() const;
    uint32_t delay() const { return m_delay; }

private:
    uint32_t m_delay;
};

class DropCallTimerAction : public TimerAction {
public:
    DropCallTimerAction(uint32_t delay, uint32_t sessionId) : TimerAction(delay), m_sessionId(sessionId) {}
    std::string to_string() const override;

private:
    uint32_t m_sessionId;
};

class DropConferenceTimerAction : public TimerAction {
public:
    explicit DropConferenceTimerAction(uint32_t delay) : TimerAction(delay) {}
    std::string to_string() const override;
};

class SubconfStopTimerAction : public TimerAction {
public:
    SubconfStopTimerAction(uint32_t delay, int32_t number) : TimerAction(delay), m_number(number) {}
    std::string to_string() const override;

private:
    int32_t m_number;
};

class SubconfCloseTimerAction : public TimerAction {
public:
    SubconfCloseTimerAction(uint32_t delay, int32_t number) : TimerAction(delay), m_number(number) {}
    std::string to_string() const override;

private:
    int32_t m_number;
};

}  // namespace rz
