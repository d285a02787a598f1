#pragma once

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace async {
class job;
}
namespace web {
struct AdhocReference;
}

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
    enum MeetingOption : int32_t { pmi = 0, new_adhoc = 1, existing_adhoc = 2 };

    // True when there is no current reference or it has passed its expiration time.
    virtual bool expired() = 0;
    // The creation task, already scheduled; code 0 is success.
    virtual std::shared_ptr<ICodeTask> createAdhoc() = 0;
    // Fetches the references again while signed in; the answer arrives through the reference-list signal.
    virtual void loadReferenceList() = 0;
    virtual void setMeetingOption(MeetingOption option) = 0;
    virtual MeetingOption getMeetingOption() = 0;
    // Null until loaded.
    virtual std::shared_ptr<const std::vector<web::AdhocReference>> getReferenceList() = 0;
    virtual boost::signals2::connection connectReferenceListChanged(std::function<void()> slot) = 0;
    virtual boost::signals2::connection connectAvailabilityChanged(std::function<void(bool)> slot) = 0;

protected:
    ~IAdhocController() = default;
};

}  // namespace Controllers
