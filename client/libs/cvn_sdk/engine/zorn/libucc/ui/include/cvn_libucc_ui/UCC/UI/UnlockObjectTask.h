#pragma once

#include "cvn_libucc_ui/UCC/UI/ObjectInfo.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

namespace UCC::UI {

// Keeps a new object from being shown before every task that arrived ahead of it has run.
class UnlockObjectTask final : public ResolvTask {
public:
    explicit UnlockObjectTask(AObjectInfo* object);

    bool isReady(Resolver* resolver) override;
    void io_exec(NetClient* netClient, Resolver* resolver) override;
    void io_abort() override;
    std::string io_info() override;

private:
    RefObj::Ptr<AObjectInfo> m_object;
};

}  // namespace UCC::UI
