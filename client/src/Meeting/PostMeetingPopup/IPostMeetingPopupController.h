#pragma once

#include "WebAPI/Data/WebData.h"

#include <cstdint>
#include <string>

namespace Meeting {

// A survey answer or the feedback form, sent to the service as a JSON object with the data's keys.
struct Feedback {
    struct Data {
        // "up" or "down".
        std::string thumb;
        std::string missing_features;
        std::string additional_comment;
        bool issue_audio_not_hear_me = false;
        bool issue_audio_not_hear_others = false;
        bool issue_audio_poor_quality = false;
        bool issue_video_not_see_me = false;
        bool issue_video_not_see_others = false;
        bool issue_video_poor_quality = false;
    };

    Data data;
    // The meeting's numbers, filled by the survey popup; zero where the record is made.
    uint64_t conferenceNumber = 0;
    uint64_t callNumber = 0;
};

// The popups shown after a meeting, as their pages reach them ("pmp-state-change"). Main thread only.
class IPostMeetingPopupController {
public:
    struct State {
        struct Recording {
            std::string recordingUrl;
            bool recordingUrlError = false;
        };

        Recording recording;
        // What the decision service answered.
        web::PopupWebData::Content content;
        // A feedback is being sent.
        bool busy = false;
    };

    // Puts the recording-ready popup's URL on the clipboard, when there is one.
    virtual void copyRecordingURL() = 0;
    virtual const State& getState() const = 0;
    virtual void sendPositiveFeedback() = 0;
    // Sends the form with "down" in place of its thumb.
    virtual void sendNegativeFeedback(Feedback& feedback) = 0;

protected:
    ~IPostMeetingPopupController() = default;
};

}  // namespace Meeting
