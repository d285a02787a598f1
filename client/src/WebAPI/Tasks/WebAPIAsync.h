#pragma once

// The facade's calls as tasks of the main-thread scheduler: the first step starts the call, a later step finishes
// once the result has been delivered, and the owner then reads `call.result`. Main thread only.
#include "WebAPI/Data/ValueStatus.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/ISharedConfigCall.h"
#include "WebAPI/WebAPI.h"
#include "async/Task.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_webservices/rz/web/Parameters.h"

#include <memory>
#include <string>
#include <type_traits>

namespace WebAPI {

namespace detail {

void logTaskLife(const char* what, const char* method, const void* task, int line);
void logSkippedResult();
void logNoService();

}  // namespace detail

template <class M>
class WebServiceCall;

// One call of a facade method `void (Service::*)(P, Callback<R>)`. The result reaches it through a handler that the
// facade's callback keeps alive; the call object may go first, and its result is then dropped.
template <class P, class R>
class WebServiceCall<void (Service::*)(P, Callback<R>)> {
public:
    using Params = std::decay_t<P>;
    using Record = R;

    class ResponseHandler : public std::enable_shared_from_this<ResponseHandler> {
    public:
        explicit ResponseHandler(WebServiceCall* owner) : owner(owner) {}

        // Holds a strong reference to this handler; std::bad_weak_ptr when it is not owned by a shared pointer.
        Callback<R> getCallback() {
            std::shared_ptr<ResponseHandler> self = this->shared_from_this();
            return [self](ValueStatus<R> result) { self->deliver(std::move(result)); };
        }

        // Cleared by the call object's destructor.
        WebServiceCall* owner;

    private:
        void deliver(ValueStatus<R> result) {
            CVN_DCHECK_MAIN_THREAD();
            if (owner == nullptr) {
                detail::logSkippedResult();
                return;
            }
            owner->done = true;
            owner->result = std::move(result);
        }
    };

    WebServiceCall() = default;
    ~WebServiceCall() { detach(); }
    WebServiceCall(const WebServiceCall&) = delete;
    WebServiceCall& operator=(const WebServiceCall&) = delete;

    template <void (Service::*Method)(P, Callback<R>)>
    void execute(const Params& params) {
        CVN_DCHECK_MAIN_THREAD();
        done = false;
        // A result still on its way to an earlier handler belongs to an earlier call.
        detach();
        handler = std::make_shared<ResponseHandler>(this);
        Service* service = getService();
        if (service == nullptr) {
            detail::logNoService();
            done = true;
            result = ValueStatus<R>{Incomplete, {}};
            return;
        }
        (service->*Method)(params, handler->getCallback());
    }

    // Status Incomplete and no record until a result has arrived.
    ValueStatus<R> result;
    bool done = false;
    std::shared_ptr<ResponseHandler> handler;

private:
    void detach() {
        if (handler) handler->owner = nullptr;
        handler.reset();
    }
};

// One task class per facade method. The waiting resume point is the line of the class's declaration, so each
// class has its own; the life lines carry that line too.
#define CVN_WEBAPI_TASK(method)                                                                              \
    class TaskWSCall_##method final : public async::task<TaskWSCall_##method> {                              \
    public:                                                                                                  \
        using Call = WebServiceCall<decltype(&Service::method)>;                                             \
        TaskWSCall_##method() { detail::logTaskLife("[task_ws] Created task: ", #method, this, __LINE__); }  \
        ~TaskWSCall_##method() { detail::logTaskLife("[task_ws] Deleted task: ", #method, this, __LINE__); } \
        TaskWSCall_##method(const TaskWSCall_##method&) = delete;                                            \
        TaskWSCall_##method& operator=(const TaskWSCall_##method&) = delete;                                 \
                                                                                                             \
        int run() {                                                                                          \
            switch (state) {                                                                                 \
                case 0:                                                                                      \
                    call.execute<&Service::method>(params);                                                  \
                    [[fallthrough]];                                                                         \
                case __LINE__:                                                                               \
                    return call.done ? -1 : __LINE__;                                                        \
                default:                                                                                     \
                    return -1;                                                                               \
            }                                                                                                \
        }                                                                                                    \
                                                                                                             \
        Call call;                                                                                           \
        Call::Params params{};                                                                               \
    };

CVN_WEBAPI_TASK(authorize)
CVN_WEBAPI_TASK(signup)
CVN_WEBAPI_TASK(getSubscription)
CVN_WEBAPI_TASK(bindPhoneNumber)
CVN_WEBAPI_TASK(getUser)
CVN_WEBAPI_TASK(getEquipment)
CVN_WEBAPI_TASK(getCountryCode)
CVN_WEBAPI_TASK(updateSubscription)
CVN_WEBAPI_TASK(getInvitation)
CVN_WEBAPI_TASK(getSharedConfig)
CVN_WEBAPI_TASK(checkMeetingPassword)
CVN_WEBAPI_TASK(getSoftphoneCountries)
CVN_WEBAPI_TASK(getRecording)
CVN_WEBAPI_TASK(getShortURL)
CVN_WEBAPI_TASK(sendInvitation)
CVN_WEBAPI_TASK(createAdhocReference)
CVN_WEBAPI_TASK(getAdhocReferencesList)
CVN_WEBAPI_TASK(getAdhocSubscription)
CVN_WEBAPI_TASK(getAvailableRates)
CVN_WEBAPI_TASK(getEnabledRates)
CVN_WEBAPI_TASK(sendValidationEmail)
CVN_WEBAPI_TASK(filesList)
CVN_WEBAPI_TASK(deleteFile)
CVN_WEBAPI_TASK(getFile)
CVN_WEBAPI_TASK(updateFile)

#undef CVN_WEBAPI_TASK

// An upload to the account's storage. It reports progress through its function and may be cancelled: a cancelled
// task ends at its next step; the request itself goes on until its owner aborts it through the request handed to
// the progress function. A result for a task already destroyed is dropped. No log lines.
class TaskWSCall_uploadFile final : public async::task<TaskWSCall_uploadFile> {
public:
    TaskWSCall_uploadFile() : m_received(std::make_shared<Received>()) {}
    virtual ~TaskWSCall_uploadFile() { m_received->task = nullptr; }
    TaskWSCall_uploadFile(const TaskWSCall_uploadFile&) = delete;
    TaskWSCall_uploadFile& operator=(const TaskWSCall_uploadFile&) = delete;

    int run() {
        switch (state) {
            case 0: {
                Service* service = getService();
                if (service == nullptr) {
                    detail::logNoService();
                    received = true;
                    return -1;
                }
                std::shared_ptr<Received> holder = m_received;
                holder->task = this;
                service->uploadFile(
                    params,
                    [holder](ValueStatus<web::FileResource> answer) {
                        if (holder->task == nullptr) return;
                        holder->task->status = answer.status;
                        holder->task->result = std::move(answer.value);
                        holder->task->received = true;
                    },
                    progress);
                [[fallthrough]];
            }
            case 1:
                return received || cancelled ? -1 : 1;
            default:
                return -1;
        }
    }

    rz::web::FileResourceUploadParameters params{};
    ProgressFunction progress;
    bool received = false;
    QueryResponseCode status = Incomplete;
    std::shared_ptr<web::FileResource> result;
    bool cancelled = false;

private:
    // The result function's way back to the task: cleared when the task goes.
    struct Received {
        TaskWSCall_uploadFile* task = nullptr;
    };
    std::shared_ptr<Received> m_received;
};

// The command line's shared-configuration lookup: a TaskWSCall_getSharedConfig for the token, not yet scheduled.
std::shared_ptr<ISharedConfigCall> createSharedConfigCall(const std::string& token);

}  // namespace WebAPI
