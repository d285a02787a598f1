#pragma once
#include "Application/WithStateChangedSignal.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <memory>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

// The hint bubbles beside the meeting toolbar's buttons ("meeting-bubble-change"); this build raises none, so a
// bubble is only ever hidden. Main thread only.
class InMeetingBubbleController : public Controllers::WithStateChangedSignal {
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

    InMeetingBubbleController() : WithStateChangedSignal("meeting-bubble-change") {}

    void startup(bool host, std::shared_ptr<web::Subscription> subscription) {
        CVN_DCHECK_MAIN_THREAD();
        m_host = host;
        m_subscription = std::move(subscription);
        m_started = true;
    }
    void shutdown() {
        CVN_DCHECK_MAIN_THREAD();
        m_started = false;
    }
    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // A press or a close of a bubble: close hides the audio, Q&A, waiting-list and security-code bubbles, a press
    // on the waiting-list bubble opens the attendee list; every other pair does nothing.
    void action(BubbleType type, BubbleAction action);

    bool securityCodeBubbleClosed() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_securityCodeClosed;
    }

private:
    State m_state;
    bool m_host = false;
    std::shared_ptr<web::Subscription> m_subscription;
    bool m_started = false;
    bool m_securityCodeClosed = false;
};

// The current conference's bubble controller; empty when there is none.
std::shared_ptr<InMeetingBubbleController> getInMeetingBubbleController();

}  // namespace Meeting
