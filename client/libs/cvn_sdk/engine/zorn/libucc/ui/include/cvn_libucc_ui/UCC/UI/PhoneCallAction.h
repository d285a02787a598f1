#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>

namespace UCC::UI {

class NetClient;
class PhoneCall;

// A request a phone call sends back to the service, held until the client is ready.
class PhoneCallAction : public RefObj {
public:
    explicit PhoneCallAction(const char* name);
    ~PhoneCallAction() override;

    // Io thread.
    virtual void io_run(NetClient* netClient) = 0;
    // Main thread: takes the call's ids and posts io_run.
    virtual void ui_run(PhoneCall* call, NetClient* netClient);

protected:
    const char* m_name;
    uint64_t m_callId = 0;
    uint64_t m_personaId = 0;
};

}  // namespace UCC::UI
