#pragma once

#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

// The resolver every persona uses: it asks the chat service for what is missing.
class DefaultResolver : public Resolver {
public:
    explicit DefaultResolver(NetClient* netClient);

    bool doResolve() override;
    void cancelRequest() override;

    // The id of the request in flight, 0 when none; an answer with another id is ignored.
    uint32_t pendingRequestId() const { return m_pendingRequestId; }

private:
    uint32_t m_pendingRequestId = 0;
};

}  // namespace UCC::UI
