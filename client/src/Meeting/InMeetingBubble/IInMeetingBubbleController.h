#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Meeting {

// The hint bubbles beside the meeting toolbar's buttons as their page reads and presses them. Main thread only.
class IInMeetingBubbleController {
public:
    enum class BubbleType : int32_t {
        None = 0,
        Audio = 1,
        QA = 2,
        WaitingList = 3,
        SecurityCode = 4,
        UploadStatus = 5
    };
    enum class BubbleAction : int32_t { None = 0, Press = 1, Close = 2, AdditionalPress = 3 };

    struct State {
        struct AudioBubble {
            bool muteShown = false;
            bool videoShown = false;
        };
        struct UploadBubble {
            bool uploadSuccess = false;
            bool uploadProgress = false;
        };

        AudioBubble audioBubble;
        UploadBubble uploadBubble;
        bool qaBubbleShown = false;
        bool waitingListBubbleShown = false;
        // Who waits in the lobby.
        std::string waitingListBubbleMessage;
        bool securityCodeBubbleShown = false;
    };

    virtual const State& getState() const = 0;
    // A press or a close of a bubble: close hides the audio, Q&A, waiting-list and security-code bubbles, a press
    // on the waiting-list bubble opens the attendee list; every other pair does nothing.
    virtual void action(BubbleType type, BubbleAction action) = 0;

protected:
    ~IInMeetingBubbleController() = default;
};

// The current conference's bubble controller; empty when there is none.
std::shared_ptr<IInMeetingBubbleController> getInMeetingBubbleController();

}  // namespace Meeting
