#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/Start/MeetingCompleteInfo.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace Meeting {

// The popups after one meeting: start() has the selection decide which apply, then they are shown one at a time,
// the first at the end of the selection and each next one when the one on screen asks for it. While the session
// runs the screen holds the controller; it goes when the queue is empty or a new meeting starts. Always owned by a
// shared pointer (start() throws std::bad_weak_ptr otherwise). Main thread only.
class PostMeetingPopupController final : public IPostMeetingPopupController,
                                         public std::enable_shared_from_this<PostMeetingPopupController>,
                                         public IPostMeetingPopupControl {
public:
    // services: the process's record unless given; a given record is kept by the controller.
    explicit PostMeetingPopupController(const MeetingCompleteInfo& info,
                                        std::optional<PostMeetingPopupServices> services = std::nullopt);
    ~PostMeetingPopupController();
    PostMeetingPopupController(const PostMeetingPopupController&) = delete;
    PostMeetingPopupController& operator=(const PostMeetingPopupController&) = delete;

    void start();
    const MeetingCompleteInfo& getInfo() const { return m_info; }
    const PostMeetingPopupServices& services() const { return *m_services; }

    // IPostMeetingPopupController
    void copyRecordingURL() override;
    const State& getState() const override;
    void sendPositiveFeedback() override;
    void sendNegativeFeedback(Feedback& feedback) override;

    // IPostMeetingPopupControl
    void displayNext() override;
    void setState(const State& state) override;
    void toContributionPage(uint32_t subscriptionId, uint64_t conferenceNumber) override;
    void addPopup(std::shared_ptr<IPostMeetingPopup> popup) override;
    bool hasPopup() const override;
    void setRecordingPopup(std::shared_ptr<IPostMeetingPopup> popup) override;
    void setSurveyPopup(std::shared_ptr<IPostMeetingPopup> popup) override;

private:
    void onSelectionDone();
    void release();

    MeetingCompleteInfo m_info;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
    State m_state;
    std::deque<std::shared_ptr<IPostMeetingPopup>> m_queue;
    std::shared_ptr<IPostMeetingPopup> m_recordingPopup;
    std::shared_ptr<IPostMeetingPopup> m_surveyPopup;
};

}  // namespace Meeting
