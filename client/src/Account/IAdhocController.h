#pragma once

#include "Utils/Signals/SignalConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace async {
class job;
}
namespace web {
struct AdhocReference;
struct Subscription;
}  // namespace web

namespace Controllers {

// A task of the account whose outcome is a response code (a WebAPI::QueryResponseCode).
class ICodeTask {
public:
    // The same task as the scheduler holds it.
    virtual std::shared_ptr<async::job> job() = 0;
    // Meaningful once the job is done.
    virtual int resultCode() const = 0;

protected:
    ~ICodeTask() = default;
};

// The account's ad hoc meeting IDs, as the home screen uses them. Main thread only.
class IAdhocController {
public:
    enum MeetingOption : int32_t { Pmi = 0, NewAdhoc = 1, ExistingAdhoc = 2 };

    // True when there is no current reference or it has passed its expiration time.
    virtual bool expired() = 0;
    // The creation task, already scheduled; code 0 is success.
    virtual std::shared_ptr<ICodeTask> createAdhoc() = 0;
    // Fetches the references again while signed in; the answer arrives through the reference-list signal. Null
    // when signed out.
    virtual std::shared_ptr<ICodeTask> loadReferenceList() = 0;
    virtual void setMeetingOption(MeetingOption option) = 0;
    virtual MeetingOption getMeetingOption() = 0;
    // Null until loaded.
    virtual std::shared_ptr<const std::vector<web::AdhocReference>> getReferenceList() = 0;
    virtual boost::signals2::connection connectReferenceListChanged(std::function<void()> slot) = 0;
    virtual boost::signals2::connection connectAvailabilityChanged(std::function<void(bool)> slot) = 0;

    // Loads the subscription of the current reference; null when signed out.
    virtual std::shared_ptr<ICodeTask> loadSubscription() { return nullptr; }
    // The current reference's subscription; null until loaded.
    virtual std::shared_ptr<web::Subscription> getSubscription() const { return nullptr; }
    // The meeting ID is one of the references' meeting addresses, compared whole and case-sensitively.
    virtual bool isAdHocMeetingId(const std::string& meetingId) const {
        (void)meetingId;
        return false;
    }
    // True when the subscription request goes out, false when it has completed.
    virtual boost::signals2::connection connectSubscriptionStateChanged(std::function<void(bool)> slot) = 0;

protected:
    ~IAdhocController() = default;
};

// The account's ad hoc controller; null without an account. Main thread only.
std::shared_ptr<IAdhocController> getAdhoc();

}  // namespace Controllers
