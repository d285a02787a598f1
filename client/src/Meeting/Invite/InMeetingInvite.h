#pragma once

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Dialout/IDialoutController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace web {
struct ConferenceInvite;
struct Subscription;
}  // namespace web
namespace WebAPI {
class TaskWSCall_getInvitation;
}

namespace Meeting {

class IMeetingController;
namespace Attendee {
class IDialOutAttendeeManager;
}

// What the invitation reaches of the rest of the application; the composition root fills it. An empty function
// stands for a part that is not there (nothing happens, or none is returned).
struct InMeetingInviteServices {
    std::function<std::shared_ptr<IMeetingController>()> meetingController;
    // The meeting controller's current dial-out controller.
    std::function<std::shared_ptr<IDialoutController>()> dialout;
    // The dial-out manager of the current conference's attendee manager; null when either is missing.
    std::function<std::shared_ptr<Attendee::IDialOutAttendeeManager>()> dialOutManager;
    // The invitation box (modal box kind 4): shown, replacing any box; closed only while it is the box shown.
    std::function<void()> showBox;
    std::function<void()> closeBox;
    std::function<void(const std::string&)> copyToClipboard;
    std::function<void(const std::string&)> openURL;
    // A desktop notification with the default title.
    std::function<void(const std::string&)> notify;
    // An analytics event of the category "in_meeting".
    std::function<void(const std::string& action, const std::string& label)> trackInMeetingEvent;
    // The video controller's view mode, as the number of its Video::ViewMode.
    std::function<int()> viewMode;
    // The script event "phone-dialer-change" with the number.
    std::function<void(const std::string&)> notifyDialerChange;
    // The user-interface language.
    std::function<std::string()> language;
    // A team-chat user id written as text.
    std::function<unsigned long long(const std::string&)> userId;
    // The product's display name, the start of the mail subject.
    std::string displayName = "Corvana";
};

// The invitation box of a running conference: the text to copy or mail, loaded from the web service and kept for
// 30 s, the dial-in details, the invite-by-phone page and team-chat invitations. Made by the conference on first
// use. Main thread only.
class InMeetingInvite final : public IInMeetingInvite, public std::enable_shared_from_this<InMeetingInvite> {
public:
    // How long a loaded text serves copies and mails.
    static constexpr uint64_t kTextLifetimeMs = 30000;

    InMeetingInvite(std::shared_ptr<web::Subscription> subscription, InMeetingInviteServices services);
    ~InMeetingInvite();
    InMeetingInvite(const InMeetingInvite&) = delete;
    InMeetingInvite& operator=(const InMeetingInvite&) = delete;

    // A default record when there is no subscription.
    State getState() const override;

    void show(bool visible) override;
    // Hides the box at the end of the session; the text and pending actions stay.
    void stop();
    void onDialoutChanged(bool invite, DialoutCallStatus status);
    void trackShow(const std::string& source) override;
    bool showDialout(const std::string& number) override;
    void copyToClipboard() override;
    void inviteByEmail() override;
    void openEmailClientWithInvitation();
    // The running load, or a new one.
    std::shared_ptr<WebAPI::TaskWSCall_getInvitation> loadInvitation();
    void copyNumberToClipboard(const std::string& number) override;
    void copyAccessCodeToClipboard() override;
    void inviteToMeeting(const std::vector<std::string>& userIds) override;

    // The team-chat invitation's payload for the meeting address, a JSON object with "meeting_url".
    static std::string invitationPayload(const std::string& meetingUrl);

    bool hasText() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_invite != nullptr;
    }

private:
    bool hasFreshText() const;
    void onInvitationLoaded(const std::shared_ptr<WebAPI::TaskWSCall_getInvitation>& task);

    std::shared_ptr<web::Subscription> m_subscription;
    InMeetingInviteServices m_services;
    std::shared_ptr<WebAPI::TaskWSCall_getInvitation> m_loadTask;
    std::shared_ptr<web::ConferenceInvite> m_invite;
    std::string m_text;
    // The main loop's clock when the text was loaded.
    uint64_t m_loadTimeMs = 0;
    boost::signals2::connection m_dialoutConnection;
    bool m_pendingCopy = false;
    bool m_pendingEmail = false;
};

}  // namespace Meeting
