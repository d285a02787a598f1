#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"

#include <boost/function.hpp>

#include <atomic>
#include <cstdint>

namespace UCC::UI {

struct MessageInfo;

// Awaits the progress of one chat request, named by its cookie. UI thread only.
class RequestTracker : public RefObj {
public:
    explicit RequestTracker(uint32_t cookie);
    ~RequestTracker() override;

    virtual void onStatus(const UCC::ProgressStatus& status) = 0;
    // A chat message carrying this cookie; true when the tracker consumed it.
    virtual bool onMessage(const MessageInfo& info);
    virtual void onClientDisconnected();

    uint32_t cookie() const { return m_cookie; }

    static std::atomic<int> s_objectsCount;

protected:
    const uint32_t m_cookie;
};

class F1RequestTracker final : public RequestTracker {
public:
    using StatusFn = boost::function<void(const UCC::ProgressStatus&)>;
    // The function must not be empty.
    F1RequestTracker(uint32_t cookie, StatusFn onStatus);

    void onStatus(const UCC::ProgressStatus& status) override;

private:
    StatusFn m_onStatus;
};

class F2RequestTracker final : public RequestTracker {
public:
    using StatusFn = boost::function<void(const UCC::ProgressStatus&)>;
    using MessageFn = boost::function<void(const MessageInfo&)>;
    // Neither function may be empty.
    F2RequestTracker(uint32_t cookie, StatusFn onStatus, MessageFn onMessage);

    void onStatus(const UCC::ProgressStatus& status) override;
    bool onMessage(const MessageInfo& info) override;

private:
    StatusFn m_onStatus;
    MessageFn m_onMessage;
};

}  // namespace UCC::UI
