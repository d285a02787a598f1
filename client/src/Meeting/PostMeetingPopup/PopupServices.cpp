#include "Meeting/PostMeetingPopup/PopupServices.h"

#include <utility>

namespace Meeting {

namespace {

PostMeetingPopupServices& processPopupServices() {
    static PostMeetingPopupServices services;
    return services;
}

}  // namespace

const PostMeetingPopupServices& getPostMeetingPopupServices() { return processPopupServices(); }

void setPostMeetingPopupServices(PostMeetingPopupServices services) { processPopupServices() = std::move(services); }

}  // namespace Meeting
