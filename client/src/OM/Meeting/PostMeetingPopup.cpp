/*
 * Forwards script calls about the popups after a meeting to the popup controller that the stored
 * callback returns at that moment. State goes out through popupStateValue, and the feedback form
 * comes in through feedbackFrom; the other calls pass no data.
 */
#include "OM/Meeting/PostMeetingPopup.h"

#include "OM/Meeting/MeetingRecords.h"

#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

using sciter::value;

PostMeetingPopup::PostMeetingPopup(std::function<std::shared_ptr<::Meeting::IPostMeetingPopupController>()> popups)
    : m_popups(std::move(popups)) {}

value PostMeetingPopup::getState() {
    CVN_DCHECK_MAIN_THREAD();
    // The callback itself is tested first because calling an empty std::function throws. An empty
    // callback and one that returns null end the same way, as undefined.
    const auto popups = m_popups ? m_popups() : nullptr;
    return popups ? popupStateValue(popups->getState()) : value();
}

void PostMeetingPopup::copyRecordingURL() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto popups = m_popups ? m_popups() : nullptr) popups->copyRecordingURL();
}

void PostMeetingPopup::sendPositiveFeedback() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto popups = m_popups ? m_popups() : nullptr) popups->sendPositiveFeedback();
}

void PostMeetingPopup::sendNegativeFeedback(value form) {
    CVN_DCHECK_MAIN_THREAD();
    const auto popups = m_popups ? m_popups() : nullptr;
    // The form is converted only once there is a controller to receive it; otherwise the call
    // returns without reading it.
    if (!popups) return;
    ::Meeting::Feedback feedback = feedbackFrom(form);
    popups->sendNegativeFeedback(feedback);
}

som_passport_t* PostMeetingPopup::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // One passport serves all instances and lives as long as the program. The empty last list
    // means that script gets methods but no properties.
    static sciter::om::passport_def def("PostMeetingPopup",
                                        {
                                            method<&PostMeetingPopup::getState>("getState"),
                                            method<&PostMeetingPopup::copyRecordingURL>("copyRecordingURL"),
                                            method<&PostMeetingPopup::sendPositiveFeedback>("sendPositiveFeedback"),
                                            method<&PostMeetingPopup::sendNegativeFeedback>("sendNegativeFeedback"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
