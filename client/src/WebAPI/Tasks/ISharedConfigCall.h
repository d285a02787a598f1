#pragma once

#include <memory>

namespace async {
class job;
}

namespace web {
struct SharedConfig;
}

namespace WebAPI {

// The web task that resolves a shared-configuration token, as its caller sees it: the scheduler steps the job, which
// calls the service once and is done when the answer has arrived.
class ISharedConfigCall {
public:
    virtual std::shared_ptr<async::job> job() = 0;
    // 0 on success; meaningful once the job is done.
    virtual int getStatus() const = 0;
    virtual std::shared_ptr<web::SharedConfig> getResult() const = 0;

protected:
    ~ISharedConfigCall() = default;
};

}  // namespace WebAPI
