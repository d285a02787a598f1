#pragma once

#include "cvn_common/RefObj.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace UCC::UI {

class NetClient;
class Resolver;

// One event of a persona, run by its resolver in arrival order once the objects it names are known. Every
// slot runs on the chat io thread except ui_exec, which runs on the UI thread after io_exec has posted it.
class ResolvTask : public RefObj {
public:
    ResolvTask();
    ~ResolvTask() override;

    // Asks the resolver for the objects the task needs.
    virtual void requestObjects(Resolver* resolver);
    virtual bool checkObjects(Resolver* resolver);
    virtual bool isReady(Resolver* resolver) = 0;
    virtual void ui_exec(NetClient* netClient, uint64_t uid);
    // Posts ui_safeExec to the UI thread.
    virtual void io_exec(NetClient* netClient, Resolver* resolver);
    // The task is dropped without running.
    virtual void io_abort();
    virtual std::string io_info() = 0;

    // UI thread: ui_exec, only while the network client still has its UI client.
    void ui_safeExec(const RefObj::Ptr<NetClient>& netClient, uint64_t uid);

    static std::atomic<int> s_objectsCount;

private:
    friend class Resolver;
    // The resolver's task lists link through it; the list that holds the task owns one reference.
    ResolvTask* m_next = nullptr;
};

}  // namespace UCC::UI
