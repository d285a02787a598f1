#pragma once

#include "Meeting/MeetingCompleteInfo.h"

namespace Meeting {

// Decides the popups shown after a meeting; this build shows none.
class PostMeetingPopupController {
public:
    explicit PostMeetingPopupController(const MeetingCompleteInfo& info) : m_info(info) {}

    void start() {}
    const MeetingCompleteInfo& getInfo() const { return m_info; }

private:
    MeetingCompleteInfo m_info;
};

}  // namespace Meeting
