#pragma once

#include "cvn_platform_uikit/Om.h"

#include <functional>
#include <memory>

namespace Meeting {
class IPostMeetingPopupController;
}

namespace OM {

// `screen.postMeetingPopup`: the popups after a meeting. It keeps no controller: every call asks the screen
// controller for the popups it holds now, and without them does nothing (getState: undefined). Main thread only.
class PostMeetingPopup : public sciter::om::asset<PostMeetingPopup> {
public:
    // popups: the screen controller's current popup controller, or none.
    explicit PostMeetingPopup(std::function<std::shared_ptr<::Meeting::IPostMeetingPopupController>()> popups);

    sciter::value getState();
    void copyRecordingURL();
    void sendPositiveFeedback();
    void sendNegativeFeedback(sciter::value form);

    som_passport_t* asset_get_passport() const override;

private:
    std::function<std::shared_ptr<::Meeting::IPostMeetingPopupController>()> m_popups;
};

}  // namespace OM
