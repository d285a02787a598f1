#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "WebAPI/Data/WebData.h"

#include <memory>
#include <string>
#include <vector>

namespace Meeting {

struct PostMeetingPopupServices;

// The decision service's first ad, published to the page for its box. Picture addresses other than http and https
// are dropped here, so the page never loads them.
web::PopupWebData::Content shownContent(const web::PopupWebData::Content& content);

// The decision service's picture ad. Main thread only.
class AdsPopup final : public IPostMeetingPopup, public std::enable_shared_from_this<AdsPopup> {
public:
    AdsPopup(IPostMeetingPopupControl* control, std::shared_ptr<const PostMeetingPopupServices> services);

    void setData(const web::PopupWebData& data);
    bool calcShouldDisplay(const MeetingCompleteInfo&) override { return true; }
    // The ads list must not be empty.
    void display() override;

    std::vector<web::PopupWebData::Ads> ads;

private:
    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
};

// The decision service's sign-up offer, with the user's e-mail address from the meeting. Main thread only.
class SignupPopup final : public IPostMeetingPopup, public std::enable_shared_from_this<SignupPopup> {
public:
    SignupPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                std::shared_ptr<const PostMeetingPopupServices> services);

    void setData(const web::PopupWebData& data);
    bool calcShouldDisplay(const MeetingCompleteInfo&) override { return true; }
    // The ads list must not be empty.
    void display() override;

    std::vector<web::PopupWebData::Ads> ads;
    std::string email;

private:
    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
};

}  // namespace Meeting
