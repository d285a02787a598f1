#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"

#include <cstdint>
#include <memory>

namespace Meeting {

struct MeetingCompleteInfo;

// One popup shown after a meeting. Main thread only.
class IPostMeetingPopup {
public:
    // Whether the popup applies to the ended meeting; it may keep what it found for display().
    virtual bool calcShouldDisplay(const MeetingCompleteInfo& info) = 0;
    // Shows the popup's box. The popup must be owned by a shared pointer (std::bad_weak_ptr otherwise).
    virtual void display() = 0;
    virtual ~IPostMeetingPopup() = default;
};

// What a popup may ask of the controller that shows it. Main thread only.
class IPostMeetingPopupControl {
public:
    // The popup on screen is finished: the next one follows, or the session ends.
    virtual void displayNext() = 0;
    virtual void setState(const IPostMeetingPopupController::State& state) = 0;
    virtual void toContributionPage(uint32_t subscriptionId, uint64_t conferenceNumber) = 0;
    virtual void addPopup(std::shared_ptr<IPostMeetingPopup> popup) = 0;
    virtual bool hasPopup() const = 0;
    virtual void setRecordingPopup(std::shared_ptr<IPostMeetingPopup> popup) = 0;
    virtual void setSurveyPopup(std::shared_ptr<IPostMeetingPopup> popup) = 0;

protected:
    ~IPostMeetingPopupControl() = default;
};

}  // namespace Meeting
