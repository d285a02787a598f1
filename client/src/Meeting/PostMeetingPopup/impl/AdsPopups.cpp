/*
 * Turns the first ad of a decision-service answer into a box and a page state, either as a picture
 * ad or as a sign-up offer. The ads list has to be filled, as setData() does, before display()
 * reads its front. Each display() sets the state on the control first and then hands over the box,
 * so the content is in place when the box opens. Whatever the answer to the box says, it moves the
 * control on to the next popup.
 */
#include "Meeting/PostMeetingPopup/impl/AdsPopups.h"

#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/Start/MeetingCompleteInfo.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

bool isWebAddress(const std::string& url) {
    const auto startsWith = [&url](const char* prefix) {
        const std::string p(prefix);
        if (url.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i) {
            const char c = url[i];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != p[i]) return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

void keepWebAddress(std::string& url) {
    if (!isWebAddress(url)) url.clear();
}

void keepWebPictures(web::PopupWebData::PlatformData& data) {
    keepWebAddress(data.impression_pixel);
    keepWebAddress(data.media_file.url);
    keepWebAddress(data.media_file_x2.url);
    keepWebAddress(data.media_file_x4.url);
}

// Fields other than content keep their defaults. The controller's setState() replaces its whole
// state, so nothing from an earlier popup stays beside the ad.
IPostMeetingPopupController::State stateWith(const web::PopupWebData::Content& content) {
    IPostMeetingPopupController::State state;
    state.content = shownContent(content);
    return state;
}

}  // namespace

web::PopupWebData::Content shownContent(const web::PopupWebData::Content& content) {
    // Works on a copy, so the ads list keeps the addresses as they were received.
    web::PopupWebData::Content shown = content;
    keepWebPictures(shown.image.desktop_vertical);
    keepWebPictures(shown.image.desktop_horizontal);
    return shown;
}

AdsPopup::AdsPopup(IPostMeetingPopupControl* control, std::shared_ptr<const PostMeetingPopupServices> services)
    : m_control(control), m_services(std::move(services)) {}

void AdsPopup::setData(const web::PopupWebData& data) { ads = data.ads; }

void AdsPopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    PopupBox box;
    box.type = PopupBoxType::ads_popup;
    box.answer = [self](const std::string&) { self->m_control->displayNext(); };
    m_control->setState(stateWith(ads.front().content));
    if (m_services->showBox) m_services->showBox(std::move(box));
}

SignupPopup::SignupPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                         std::shared_ptr<const PostMeetingPopupServices> services)
    : email(info.selfEmail), m_control(control), m_services(std::move(services)) {}

void SignupPopup::setData(const web::PopupWebData& data) { ads = data.ads; }

void SignupPopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    const auto& s = *m_services;
    const auto translated = [&s](const char* text) { return s.translate ? s.translate(text) : std::string(text); };
    const auto& content = ads.front().content;
    PopupBox box;
    box.type = PopupBoxType::signup_popup;
    box.answer = [self](const std::string&) { self->m_control->displayNext(); };
    // Title and text fall back separately: an ad with a title but no text keeps its title above
    // the default message.
    box.title = !content.title.empty() ? content.title : translated("Sign Up & Do Some Good When You Conference");
    box.message = !content.text.empty() ? content.text
                                        : translated(
                                              "Create your FREE account and help schools and nonprofits around "
                                              "the world keep their conferencing free.");
    box.signupData = PopupBox::Signup{email, 0};
    m_control->setState(stateWith(content));
    if (s.showBox) s.showBox(std::move(box));
}

}  // namespace Meeting
