#pragma once

#include "Meeting/IPostMeetingPopupController.h"
#include "Meeting/MeetingCompleteInfo.h"

namespace Meeting {

// Decides the popups shown after a meeting; this build shows none, so it never holds a survey or a recording and
// its state stays empty.
class PostMeetingPopupController final : public IPostMeetingPopupController {
public:
    explicit PostMeetingPopupController(const MeetingCompleteInfo& info) : m_info(info) {}

    void start() {}
    const MeetingCompleteInfo& getInfo() const { return m_info; }

    void copyRecordingURL() override {}
    const State& getState() const override { return m_state; }
    void sendPositiveFeedback() override {}
    void sendNegativeFeedback(Feedback&) override {}

private:
    MeetingCompleteInfo m_info;
    State m_state;
};

}  // namespace Meeting
