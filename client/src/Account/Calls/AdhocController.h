#pragma once

#include "Account/IAdhocController.h"
#include "Account/Plan/AdhocRules.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace web {
struct AdhocReferenceList;
struct Subscription;
}  // namespace web

namespace Controllers {

// The account's ad hoc meeting references: the list (index 0 is the current reference), the current reference's
// subscription, and the home screen's choice of what to host. Made and started by the account controller; always
// owned through a shared pointer. Main thread only.
class AdhocController final : public IAdhocController, public std::enable_shared_from_this<AdhocController> {
public:
    struct Signals {
        // True when the subscription request goes out, false once it has completed, with or without success.
        boost::signals2::signal<void(bool)> subscriptionStateChanged;
        // The list was replaced by a load or grown by a creation.
        boost::signals2::signal<void()> referenceListChanged;
        // Fired on every account change with isAdhocAvailable().
        boost::signals2::signal<void(bool)> availabilityChanged;
    };

    AdhocController();
    ~AdhocController();
    AdhocController(const AdhocController&) = delete;
    AdhocController& operator=(const AdhocController&) = delete;

    // Each loader starts its web call (the request is out before it returns) and returns the task; null when the
    // account is not signed in. The results arrive on the scheduler's beat.
    std::shared_ptr<ICodeTask> loadReferenceList() override;
    // With no reference loaded nothing is sent: the task finishes with NotFound on its next step.
    std::shared_ptr<ICodeTask> loadSubscription() override;
    std::shared_ptr<ICodeTask> createAdhoc() override;

    // Takes over the account subscription's client-side members into a non-null subscription.
    void setSubscription(const std::shared_ptr<web::Subscription>& subscription);
    std::shared_ptr<web::Subscription> getSubscription() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_pxSubscription;
    }

    // Follows the account's account-changed and subscription-changed signals until stop().
    void start();
    void stop();

    // The build's brand is "plenaro": available while signed in.
    static bool isAdhocAvailable();
    // True without a reference, or when the current one expired before the current UTC second.
    bool expired() const;
    bool expired() override {
        CVN_DCHECK_MAIN_THREAD();
        return static_cast<const AdhocController*>(this)->expired();
    }
    bool isAdHocMeetingId(const std::string& meetingId) const override;

    void setMeetingOption(MeetingOption option) override {
        CVN_DCHECK_MAIN_THREAD();
        m_meetingOption = option;
    }
    MeetingOption getMeetingOption() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_meetingOption;
    }
    std::shared_ptr<const std::vector<web::AdhocReference>> getReferenceList() override;
    std::shared_ptr<web::AdhocReferenceList> getReferences() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_pxRefList;
    }

    boost::signals2::connection connectReferenceListChanged(std::function<void()> slot) override;
    boost::signals2::connection connectAvailabilityChanged(std::function<void(bool)> slot) override;
    boost::signals2::connection connectSubscriptionStateChanged(std::function<void(bool)> slot) override;

    void onAccountChange();
    void onSubscriptionChange();

    Signals signals;

private:
    // True, with a log line, when the account signed out (or the controller stopped) after the request started.
    bool signedOutSince(uint64_t startedIn) const;

    MeetingOption m_meetingOption = Pmi;
    std::shared_ptr<web::AdhocReferenceList> m_pxRefList;
    std::shared_ptr<web::Subscription> m_pxSubscription;
    std::vector<boost::signals2::scoped_connection> m_connections;
    // Counts sign-outs and stops; a request carries the count it started in.
    uint64_t m_signOuts = 0;
};

}  // namespace Controllers
